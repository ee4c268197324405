// The one path by which the tabs' controls send values to the host: a complete gesture, or nothing
// when the value is approximately the parameter's own.
#include "support/EditorTestSupport.h"
#include "support/StubProcessor.h"

#include "editor/CompleteGesture.h"

#include <cmath>

namespace
{
using Kind = test::ParameterRecorder::Kind;

/** A processor with one continuous parameter (no step, so no snapping hides a tiny difference). */
class OneParameter : public test::StubProcessor<juce::AudioProcessor>
{
public:
    OneParameter()
    {
        addParameter (level = new juce::AudioParameterFloat (juce::ParameterID { "level", 1 }, "Level",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 0.3f));
    }

    const juce::String getName() const override { return "OneParameter"; }
    bool acceptsMidi() const override { return false; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;

    juce::AudioParameterFloat* level = nullptr;
};

class CompleteGesture : public test::GuiTest
{
protected:
    OneParameter processor;
    float shown = -1.0f;
    juce::ParameterAttachment attachment { *processor.level, [this] (float v) { shown = v; }, nullptr };
    test::ParameterRecorder rec { processor };
};

TEST_F (CompleteGesture, ANewValueIsOneGestureOfBeginValueEnd)
{
    sendAsCompleteGesture (attachment, *processor.level, 0.75f);

    ASSERT_EQ (rec.entries.size(), 3u);
    EXPECT_EQ (rec.entries[0].kind, Kind::beginGesture);
    EXPECT_EQ (rec.entries[1].kind, Kind::value);
    EXPECT_EQ (rec.entries[1].normalisedValue, 0.75f);
    EXPECT_EQ (rec.entries[2].kind, Kind::endGesture);
    EXPECT_EQ (shown, 0.75f);
}

TEST_F (CompleteGesture, AValueApproximatelyEqualToTheCurrentOneSendsNothing)
{
    const float current = processor.level->get();
    for (float v : { current, std::nextafter (current, 1.0f), std::nextafter (current, 0.0f) })
        sendAsCompleteGesture (attachment, *processor.level, v);
    EXPECT_TRUE (rec.entries.empty());

    // JUCE's own call compares exactly and would have sent the last bit's difference.
    attachment.setValueAsCompleteGesture (std::nextafter (current, 1.0f));
    EXPECT_EQ (rec.count (Kind::beginGesture), 1);

    rec.clear();
    sendAsCompleteGesture (attachment, *processor.level, processor.level->get() + 0.001f);
    EXPECT_EQ (rec.count (Kind::value), 1);
}
} // namespace
