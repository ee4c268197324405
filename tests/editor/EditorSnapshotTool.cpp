// Renders the real editor, one picture per tab, into PNG files: the README's pictures and a quick
// look at the editor while working on it. Usage: EditorSnapshotTool <output folder>
//
// Before the pictures are taken, a few lanes and the phrase shaping are switched on and twelve
// seconds of a played phrase (notes, a long note that the lanes shape, the mod wheel and the
// expression pedal moving) run through the processor while the Monitor tab is shown, so that the
// Monitor has strips and notes to draw. The rack holds the project's test instrument in two slots,
// with zam-plugins effects as their inserts, when those are installed.
#include "editor/TessavoHostEditor.h"
#include "processor/Parameters.h"
#include "processor/TessavoHostProcessor.h"
#include "rack/RackTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int monitorTab = 3;

void setParameter (TessavoHostProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** A phrase as a player would send it: a keyswitch, a run of short notes, a long held note, a
    pause, and again; the mod wheel, the expression pedal and the breath controller move all the
    while. */
std::multimap<int64_t, juce::MidiMessage> playedPhrase (double seconds)
{
    std::multimap<int64_t, juce::MidiMessage> events;
    auto at = [] (double s) { return (int64_t) std::llround (s * sampleRate); };

    const int run[] = { 62, 64, 65, 67, 69, 67, 65, 64 };
    events.insert ({ 0, juce::MidiMessage::noteOn (1, 5, (juce::uint8) 100) });   // keyswitch, hidden
    events.insert ({ at (0.1), juce::MidiMessage::noteOff (1, 5) });

    for (double start = 0.2; start < seconds - 3.0; start += 4.5)
    {
        double t = start;
        for (int note : run)
        {
            events.insert ({ at (t), juce::MidiMessage::noteOn (1, note, (juce::uint8) 90) });
            events.insert ({ at (t + 0.2), juce::MidiMessage::noteOff (1, note) });
            t += 0.22;
        }

        events.insert ({ at (t), juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100) });
        events.insert ({ at (t + 2.0), juce::MidiMessage::noteOff (1, 72) });
    }

    for (double t = 0.0; t < seconds; t += 0.02)
    {
        const auto wheel = (int) std::lround (70.0 + 40.0 * std::sin (t * 1.3));
        const auto pedal = (int) std::lround (80.0 + 30.0 * std::sin (t * 0.7 + 1.0));
        const auto breath = (int) std::lround (75.0 + 25.0 * std::sin (t * 2.1 + 2.0));
        events.insert ({ at (t), juce::MidiMessage::controllerEvent (1, 1, wheel) });
        events.insert ({ at (t + 0.01), juce::MidiMessage::controllerEvent (1, 11, pedal) });
        events.insert ({ at (t + 0.015), juce::MidiMessage::controllerEvent (1, 2, breath) });
    }

    return events;
}

/** Plays the phrase through the processor block by block, firing the Monitor's tick every 33 ms of
    audio as its timer would. */
void playThrough (TessavoHostProcessor& processor, MonitorPanel& monitor, double seconds)
{
    const auto events = playedPhrase (seconds);
    const auto total = (int64_t) (seconds * sampleRate);
    const auto samplesPerTick = (int64_t) (sampleRate * 0.033);

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    auto next = events.begin();
    int64_t nextTick = samplesPerTick;

    for (int64_t start = 0; start < total; start += blockSize)
    {
        midi.clear();
        for (; next != events.end() && next->first < start + blockSize; ++next)
            midi.addEvent (next->second, (int) (next->first - start));

        processor.processBlock (audio, midi);

        if (start + blockSize >= nextTick)
        {
            ((juce::Timer&) monitor).timerCallback();   // the panel's private 33 ms tick
            nextTick += samplesPerTick;
        }
    }
}

/** Fills two rack slots through the rack's own loading path, as the Instrument tab's picker does. */
void loadRack (InstrumentRack& rack)
{
    using racktest::Role;
    const auto synth = racktest::fixtureBundle ("RackSynth");

    const struct { int slot; Role role; juce::File bundle; } loads[] = {
        { 0, Role::instrument, synth },
        { 0, Role::insert, racktest::zamBundle ("ZamComp") },
        { 1, Role::instrument, synth },
        { 1, Role::insert, racktest::zamBundle ("ZamVerb") },
    };

    int pending = 0;
    for (const auto& load : loads)
    {
        const auto description = racktest::describeBundle (load.bundle);
        if (description.name.isEmpty())
            continue;

        ++pending;
        rack.loadPlugin (load.slot, load.role, description, [&pending] (const juce::String&) { --pending; });
    }

    test::pumpUntil ([&pending] { return pending == 0; }, 30000);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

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
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Lanes on the mod wheel (the default), the expression pedal and the volume; the phrase
    // shaping on the breath controller.
    setParameter (processor, laneParamId (1, "on"), 1.0f);
    setParameter (processor, laneParamId (2, "on"), 1.0f);
    setParameter (processor, "phrase_on", 1.0f);
    setParameter (processor, "phrase_cc", 2.0f);

    loadRack (processor.rack);

    std::unique_ptr<TessavoHostEditor> editor (dynamic_cast<TessavoHostEditor*> (processor.createEditorIfNeeded()));
    auto& tabs = editor->getTabs();

    tabs.setCurrentTabIndex (monitorTab);
    playThrough (processor, editor->getMonitorPanel(), 12.0);

    for (int i = 0; i < tabs.getNumTabs(); ++i)
    {
        tabs.setCurrentTabIndex (i);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile ("editor-" + tabs.getTabNames()[i].toLowerCase() + ".png");

        if (! writePng (image, file))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }

    processor.editorBeingDeleted (editor.get());
    return 0;
}
