/*
 * Builds the parameter set the host sees, and the identifier helpers the processor uses to find
 * those parameters again. Global settings are added first, then a master volume and one volume per
 * rack slot, then seven parameters for each lane. Every identifier carries the same version
 * number. laneParamId and slotVolumeParamId make the strings used both here and in the processor's
 * constructor, so a change to either must be made in both places. All volumes share one range, and
 * its floor is also the silence floor of volumeDbToGain.
 */
#include "Parameters.h"
#include "TessavoHostProcessor.h"

#include "engine/NoteNames.h"

namespace
{
// Passed by pid as the version of every ParameterID, so all parameters carry the same version.
constexpr int parameterVersion = 1;

// The CC number each lane draws by default.
constexpr int defaultLaneCcs[] = { 1, 11, 7, 74, 2, 71, 91, 93 };

// Volumes at or below this many decibels are silent.
constexpr float silenceDb = -60.0f;

juce::ParameterID pid (const juce::String& identifier)
{
    return { identifier, parameterVersion };
}

// The range fields are start, end, step and skew. A skew below 1 gives more of the control's
// travel to low values, and a skew above 1 gives more of it to high values.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& identifier, const juce::String& name,
                                                      juce::NormalisableRange<float> range, float defaultValue,
                                                      const juce::String& label)
{
    return std::make_unique<juce::AudioParameterFloat> (pid (identifier), name, range, defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}

std::unique_ptr<juce::AudioParameterFloat> makeVolume (const juce::String& identifier, const juce::String& name)
{
    // -60 to +6 dB in 0.1 dB steps with skew 2.5, so most of the travel lies near unity. The
    // default of 0 dB is gain 1. The floor equals silenceDb, so the lowest setting gives gain 0.
    return makeFloat (identifier, name, { silenceDb, 6.0f, 0.1f, 2.5f }, 0.0f, "dB");
}
} // namespace

juce::String laneParamId (int laneIndex, const char* suffix)
{
    // Lane indices start at zero here, while the names shown to the user count from 1.
    return "lane" + juce::String (laneIndex) + "_" + suffix;
}

juce::String slotVolumeParamId (int slotIndex)
{
    return "slot" + juce::String (slotIndex) + "_vol";
}

float volumeDbToGain (float decibels)
{
    // Any value at or below the floor passed in gives gain 0; for example, -20 dB gives 0.1 and 0
    // dB gives 1.
    return juce::Decibels::decibelsToGain (decibels, silenceDb);
}

juce::AudioProcessorValueTreeState::ParameterLayout TessavoHostProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Window from 0.5 to 10 s with linear travel, default 5 s; the engine turns it into a delay in
    // samples each block.
    layout.add (makeFloat ("window", "Window", { 0.5f, 10.0f, 0.01f, 1.0f }, 5.0f, "s"));
    // Skew 0.4 spreads the short thresholds over more travel; for example, 10 to 500 ms takes a
    // large share of the slider.
    layout.add (makeFloat ("threshold", "Long-note threshold", { 10.0f, 5000.0f, 1.0f, 0.4f }, 500.0f, "ms"));
    // Defaults to on, so humanizing pauses while a transport that reports its state is stopped,
    // except when rendering offline.
    layout.add (std::make_unique<juce::AudioParameterBool> (pid ("playback_only"), "Playback only", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (pid ("phrase_on"), "Phrase humanize", false));
    layout.add (std::make_unique<juce::AudioParameterInt> (pid ("phrase_cc"), "Phrase CC", 0, 127, 1));
    layout.add (makeFloat ("phrase_gap", "Phrase note gap", { 10.0f, 1000.0f, 1.0f, 0.5f }, 100.0f, "ms"));
    layout.add (makeFloat ("phrase_silence", "Phrase silence", { 100.0f, 5000.0f, 10.0f, 0.5f }, 1000.0f, "ms"));
    layout.add (std::make_unique<juce::AudioParameterInt> (pid ("phrase_octave"), "Phrase scale per octave", 0, 100, 70));

    // The keyswitch threshold is shown and typed as a note name; text that is no note name in
    // 0..127 falls back to the default, C0.
    constexpr int defaultLowNote = 12;
    layout.add (std::make_unique<juce::AudioParameterInt> (
        pid ("phrase_low"), "Keyswitch threshold", 0, 127, defaultLowNote,
        juce::AudioParameterIntAttributes()
            .withStringFromValueFunction ([] (int value, int) { return noteNameFromNumber (value); })
            .withValueFromStringFunction ([] (const juce::String& text)
                                          {
                                              const auto note = noteNumberFromName (text);
                                              return note >= 0 ? note : defaultLowNote;
                                          })));

    layout.add (makeVolume ("master_vol", "Master volume"));
    // Slot names count from 1, while the identifiers count from 0, so slot 0 is shown as "Slot 1
    // volume".
    for (int slot = 0; slot < InstrumentRack::numSlots; ++slot)
        layout.add (makeVolume (slotVolumeParamId (slot), "Slot " + juce::String (slot + 1) + " volume"));

    for (int lane = 0; lane < PerformanceEngine::numLanes; ++lane)
    {
        const auto prefix = "Lane " + juce::String (lane + 1) + " ";
        // Only the first lane is switched on by default; each lane draws its own default CC from
        // defaultLaneCcs.
        layout.add (std::make_unique<juce::AudioParameterBool> (pid (laneParamId (lane, "on")), prefix + "On", lane == 0));
        layout.add (std::make_unique<juce::AudioParameterInt> (pid (laneParamId (lane, "cc")), prefix + "CC", 0, 127,
                                                               defaultLaneCcs[lane]));
        // The choice index is stored as a number: 0 is Replace and 1 is Scale.
        layout.add (std::make_unique<juce::AudioParameterChoice> (pid (laneParamId (lane, "mode")), prefix + "Mode",
                                                                  juce::StringArray { "Replace", "Scale" }, 0));
        layout.add (std::make_unique<juce::AudioParameterInt> (pid (laneParamId (lane, "min")), prefix + "Min", 0, 127, 0));
        layout.add (std::make_unique<juce::AudioParameterInt> (pid (laneParamId (lane, "max")), prefix + "Max", 0, 127, 127));
        layout.add (std::make_unique<juce::AudioParameterInt> (pid (laneParamId (lane, "glide")), prefix + "Glide", 0, 500, 30));
        layout.add (std::make_unique<juce::AudioParameterInt> (pid (laneParamId (lane, "variation")), prefix + "Variation",
                                                               0, 100, 25));
    }

    return layout;
}
