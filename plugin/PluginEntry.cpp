#include "processor/TessavoHostProcessor.h"

// JUCE's plug-in wrappers call this once for every instance that a host creates.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessavoHostProcessor();
}
