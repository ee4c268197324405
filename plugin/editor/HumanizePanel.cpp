#include "HumanizePanel.h"

#include "processor/TessavoHostProcessor.h"

HumanizePanel::HumanizePanel (TessavoHostProcessor& p)
    : processor (p)
{
}

HumanizePanel::~HumanizePanel() = default;
