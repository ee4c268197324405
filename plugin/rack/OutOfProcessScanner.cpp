#include "OutOfProcessScanner.h"

std::unique_ptr<juce::KnownPluginList::CustomScanner> createOutOfProcessScanner()
{
    return nullptr;
}
