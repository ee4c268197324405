#include "InstrumentPanel.h"

#include "processor/TessavoHostProcessor.h"

InstrumentPanel::InstrumentPanel (TessavoHostProcessor& p)
    : processor (p)
{
}

InstrumentPanel::~InstrumentPanel() = default;
