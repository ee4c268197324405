// The message thread that JUCE's Linux plug-in wrapper runs is declared in a header of the
// wrapper's own, which needs JUCE's X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "JuceKeepAlive.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#endif

namespace
{
struct RunningJuce
{
    // Released in reverse, as the wrapper does: the message thread stops before JUCE shuts down.
    juce::ScopedJuceInitialiser_GUI juce;
   #if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
   #endif
};
} // namespace

std::shared_ptr<void> keepJuceRunning()
{
    return std::make_shared<RunningJuce>();
}
