// Prints JUCE's "PLUGIN" description of the first plug-in type in a VST3 bundle on one line. The
// bundle tests describe third-party plug-ins through it, in a process of their own, so that the
// test process never loads a library that the hosted TessavoHost loads as well.
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::String::fromUTF8 (argv[1]));

    if (found.isEmpty())
        return 1;

    std::cout << found.getFirst()->createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
              << std::endl;
    return 0;
}
