#pragma once

// Helpers for the Instrument tab's tests: the tab of a real editor over a real processor, fixture
// and zam-plugins types in the rack's known-plug-in list, and picking through the picker.

#include "editor/InstrumentPanel.h"
#include "editor/PluginPicker.h"
#include "editor/PluginWindow.h"
#include "editor/SlotStrip.h"
#include "rack/RackTestSupport.h"
#include "support/EditorTestSupport.h"

namespace tabtest
{
using Role = InstrumentRack::PluginRole;
using racktest::describeFixture;
using racktest::fixtureBundle;
using racktest::probeOf;
using racktest::zamBundle;

inline juce::PluginDescription describeZam (const juce::String& name)
{
    return racktest::describeBundle (zamBundle (name));
}

class InstrumentTabTest : public test::EditorTest
{
protected:
    void SetUp() override
    {
        test::EditorTest::SetUp();

        // The settings file keeps the list of the test before in the same process.
        rack().knownPluginList.clear();
    }

    InstrumentPanel& tab() { return editor->getInstrumentPanel(); }
    InstrumentPanel::SlotStrip& strip (int slot) { return tab().getStrip (slot); }
    InstrumentRack& rack() { return processor.rack; }

    /** Puts a type into the rack's known-plug-in list, as a scan would. */
    juce::PluginDescription know (const juce::PluginDescription& description)
    {
        rack().knownPluginList.addType (description);
        return description;
    }

    juce::AudioPluginInstance* pluginAt (int slot, Role role) { return racktest::pluginAt (rack(), slot, role); }

    /** Types into the picker's filter box; the box announces the change through the message queue. */
    void typeFilter (const juce::String& text)
    {
        tab().getPicker().getFilterEditor().setText (text, true);
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    /** Opens the picker through the strip's button, types the filter and presses Return in the
        filter box, as a user would; the load then runs on its own. */
    void pickThroughPicker (int slot, Role role, const juce::String& filter)
    {
        auto& s = strip (slot);
        (role == Role::instrument ? s.instrumentButton : s.insertButton).onClick();
        typeFilter (filter);
        tab().getPicker().getFilterEditor().onReturnKey();
    }

    /** Waits until the slot role holds a plug-in of that name. */
    bool waitForPlugin (int slot, Role role, const juce::String& name, int timeoutMs = 15000)
    {
        return test::pumpUntil ([&]
        {
            auto* plugin = pluginAt (slot, role);
            return plugin != nullptr && plugin->getName() == name;
        }, timeoutMs);
    }

    bool loadDirectly (int slot, Role role, const juce::PluginDescription& description)
    {
        return racktest::loadAndWait (rack(), slot, role, description).isEmpty();
    }
};
} // namespace tabtest
