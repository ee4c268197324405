#include "PhrasePanel.h"

#include "processor/TessavoHostProcessor.h"

PhrasePanel::PhrasePanel (TessavoHostProcessor& p)
    : processor (p)
{
}

PhrasePanel::~PhrasePanel() = default;
