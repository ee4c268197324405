#include "MonitorPanel.h"

#include "processor/TessavoHostProcessor.h"

MonitorPanel::MonitorPanel (TessavoHostProcessor& p)
    : processor (p)
{
}

MonitorPanel::~MonitorPanel() = default;
