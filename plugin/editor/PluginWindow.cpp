#include "PluginWindow.h"

#include <algorithm>

namespace
{
const juce::Colour windowBackground (0xFF14171C);
constexpr int minWindowWidth = 300;
constexpr int minWindowHeight = 200;

/** The plug-in's own editor when it can give one that nobody else holds. JUCE hands out an editor
    that is already open instead of a new one, and a window must not own an editor that another
    owner will delete, so an open editor counts as none. */
juce::AudioProcessorEditor* createOwnEditor (juce::AudioPluginInstance& plugin)
{
    if (plugin.getActiveEditor() != nullptr)
        return nullptr;

    return plugin.createEditorIfNeeded();
}
} // namespace

InstrumentPanel::PluginWindow::PluginWindow (juce::AudioPluginInstance& pluginIn,
                                             std::function<void (PluginWindow*)> onCloseIn)
    : juce::DocumentWindow (pluginIn.getName(), windowBackground, juce::DocumentWindow::closeButton, true),
      plugin (pluginIn),
      onClose (std::move (onCloseIn))
{
    setUsingNativeTitleBar (true);

    juce::AudioProcessorEditor* editor = createOwnEditor (plugin);
    genericEditor = editor == nullptr;
    if (genericEditor)
        editor = new juce::GenericAudioProcessorEditor (plugin);

    setContentOwned (editor, true);

    // Only the generic editor is made for any size; a plug-in's own editor sets its size itself,
    // and the window follows it.
    setResizable (genericEditor, false);

    centreWithSize (std::max (getWidth(), minWindowWidth), std::max (getHeight(), minWindowHeight));
    setVisible (true);
    toFront (true);
}

InstrumentPanel::PluginWindow::~PluginWindow()
{
    // A hosted editor embeds its own native window in ours: it has to go while ours still exists.
    clearContentComponent();
}

void InstrumentPanel::PluginWindow::closeButtonPressed()
{
    if (onClose != nullptr)
        onClose (this);
}
