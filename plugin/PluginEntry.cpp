#include "JuceKeepAlive.h"
#include "processor/TessavoHostProcessor.h"
#include "rack/PluginCreationQueue.h"

// JUCE's plug-in wrappers call this once for every instance that a host creates.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A hosted plug-in's creation may outlast the instance that asked for it; JUCE must keep
    // running in this library until that creation's result has been dealt with.
    PluginCreationQueue::setKeepAliveSource (keepJuceRunning);

    return new TessavoHostProcessor();
}
