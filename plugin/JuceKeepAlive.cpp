// The message thread that JUCE's Linux plug-in wrapper runs is declared in a header of the
// wrapper's own, which needs JUCE's X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "JuceKeepAlive.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#endif

PluginCreationQueue::KeepAlive keepJuceRunning()
{
    // Taken in this order and let go in the reverse, as JUCE's wrapper does: the message thread
    // stops before JUCE shuts down.
    PluginCreationQueue::KeepAlive kept;
    kept.juce = std::make_shared<juce::ScopedJuceInitialiser_GUI>();
   #if JUCE_LINUX || JUCE_BSD
    kept.messageThread = std::make_shared<juce::SharedResourcePointer<juce::MessageThread>>();
   #endif
    return kept;
}
