// Renders the real editor, one picture per tab, into PNG files: the README's pictures and a quick
// look at the editor while working on it. Usage: EditorSnapshotTool <output folder>
#include "editor/TessavoHostEditor.h"
#include "processor/TessavoHostProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: EditorSnapshotTool <output folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    TessavoHostProcessor processor;
    std::unique_ptr<TessavoHostEditor> editor (dynamic_cast<TessavoHostEditor*> (processor.createEditorIfNeeded()));

    auto& tabs = editor->getTabs();
    for (int i = 0; i < tabs.getNumTabs(); ++i)
    {
        tabs.setCurrentTabIndex (i);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile ("editor-" + tabs.getTabNames()[i].toLowerCase() + ".png");
        file.deleteFile();

        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }

    return 0;
}
