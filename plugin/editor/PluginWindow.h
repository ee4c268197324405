#pragma once

#include "InstrumentPanel.h"

#include <functional>

/** A top-level window of its own showing a hosted plug-in's editor, or JUCE's generic parameter
    editor when the plug-in has none to give. The window owns that editor and deletes it before
    it leaves the desktop, always before the plug-in goes (the tab closes every window first). */
class InstrumentPanel::PluginWindow : public juce::DocumentWindow
{
public:
    PluginWindow (juce::AudioPluginInstance& plugin, std::function<void (PluginWindow*)> onClose);
    ~PluginWindow() override;

    /** Tells the owner, which destroys the window inside this call. */
    void closeButtonPressed() override;

    /** Whether the content is JUCE's generic editor rather than the plug-in's own. */
    bool showsGenericEditor() const noexcept { return genericEditor; }

    juce::AudioPluginInstance& plugin;
    std::function<void (PluginWindow*)> onClose;

private:
    bool genericEditor = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
