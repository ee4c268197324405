#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The strip across the top of the editor: gradient, accent waves and line, the logo, the
    two-colour title, the subtitle and the version line. Everything is drawn from the current size. */
class HeaderComponent : public juce::Component
{
public:
    HeaderComponent();

    void paint (juce::Graphics& g) override;

    /** The text of the version line: the version, then the vendor line fixed at build time. */
    static juce::String versionText();
};
