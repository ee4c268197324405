// Out-of-process scanning against in-process scanning of the same plug-in files (Debian's
// zam-plugins), side by side in one run, both through the known-plug-in list as the plug-in
// manager drives it. Goal: out of process at most 3 times the in-process time.
#include <rack/OutOfProcessScanner.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
juce::StringArray zamBundles()
{
    juce::StringArray paths;
    for (auto& bundle : juce::File ("/usr/lib/vst3").findChildFiles (juce::File::findDirectories, false, "Zam*.vst3"))
        paths.add (bundle.getFullPathName());
    paths.sort (false);
    return paths;
}

juce::File bundledScanner()
{
    return juce::File (TESSAVO_BUNDLE_PATH).getChildFile ("Contents/x86_64-linux/TessavoHostScanner");
}

/** Scans every file into a fresh list; returns the number of types found. */
int scanAll (const juce::StringArray& files, std::unique_ptr<juce::KnownPluginList::CustomScanner> scanner)
{
    juce::VST3PluginFormat format;
    juce::KnownPluginList list;
    if (scanner != nullptr)
        list.setCustomScanner (std::move (scanner));

    for (auto& file : files)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        list.scanAndAddFile (file, true, found, format);
    }

    return list.getNumTypes();
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Each iteration scans all bundles in process, then all bundles out of process, and reports both
// times and their ratio. JUCE keeps plug-in libraries loaded once it has scanned them, so only the
// first in-process pass pays for loading them; "in_first_ms" keeps that cold figure apart.
void BM_ZamScanOutOfProcessVsInProcess (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto files = zamBundles();

    if (files.isEmpty() || ! bundledScanner().existsAsFile())
    {
        state.SkipWithError ("zam-plugins or the built scanner missing");
        return;
    }

    double inTotal = 0, outTotal = 0, inFirst = -1;
    int types = 0;

    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        types = scanAll (files, nullptr);
        const auto inMs = millisecondsSince (start);

        start = std::chrono::steady_clock::now();
        const auto outTypes = scanAll (files, createOutOfProcessScanner (bundledScanner(), scannerTimeoutMs));
        const auto outMs = millisecondsSince (start);

        if (outTypes != types)
        {
            state.SkipWithError ("the two scans found different types");
            return;
        }

        if (inFirst < 0)
            inFirst = inMs;

        inTotal += inMs;
        outTotal += outMs;
    }

    const auto n = (double) state.iterations();
    state.counters["files"] = files.size();
    state.counters["types"] = types;
    state.counters["in_first_ms"] = inFirst;
    state.counters["in_ms"] = inTotal / n;
    state.counters["out_ms"] = outTotal / n;
    state.counters["out_vs_in_first"] = outTotal / n / inFirst;
    state.counters["out_vs_in"] = outTotal / inTotal;
}

BENCHMARK (BM_ZamScanOutOfProcessVsInProcess)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
