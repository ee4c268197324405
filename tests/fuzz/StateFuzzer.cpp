// libFuzzer target for the saved-state reader: any bytes a host may hand back must neither crash,
// nor leave a curve with a number that is not finite, nor produce a state that cannot be read back.
#include "processor/StateSerialiser.h"
#include "processor/TessavoHostProcessor.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // JUCE stays initialised until the process ends: shutting it down from a static destructor
    // would run after JUCE's own statics are gone.
    static const bool initialised = [] { juce::initialiseJuce_GUI(); return true; }();
    juce::ignoreUnused (initialised);
    TessavoHostProcessor processor;
    processor.setStateInformation (data, (int) size);

    for (auto& lane : processor.engine.lanes)
    {
        const juce::SpinLock::ScopedLockType sl (lane.lock);
        if (lane.points.size() < 2 || lane.points.front().x != 0.0f || lane.points.back().x != 1.0f)
            std::abort();
        for (const auto& p : lane.points)
            if (! (std::isfinite (p.x) && std::isfinite (p.y) && std::isfinite (p.curvature)))
                std::abort();
    }

    // Whatever was restored must save to a state that reads back.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (readStateXml (saved.getData(), (int) saved.getSize()) == nullptr)
        std::abort();

    return 0;
}
