/*
 * Keeps the user's curve presets as one XML string under a single settings key, and loads, stores,
 * renames and deletes them. Each change goes through changeStoredList, which rereads the stored
 * list, applies the change and writes it back. When the settings are a SharedSettingsFile this
 * happens under the file's lock; without settings only the in-memory list changes.
 */
#include "UserCurvePresetStore.h"

#include "CurvePresets.h"
#include "rack/SharedSettingsFile.h"

#include <cmath>

namespace
{
const juce::Identifier rootTag ("USER_CURVE_PRESETS");
const juce::Identifier presetTag ("PRESET");
const juce::Identifier pointTag ("POINT");
const juce::Identifier nameAttribute ("name");
const juce::Identifier xAttribute ("t");
const juce::Identifier yAttribute ("v");
const juce::Identifier curvatureAttribute ("curvature");

// A preset is found only when its name, case significant, and its points both match, so a preset
// renamed or changed elsewhere since it was read is not found.
int indexOfPreset (const std::vector<UserCurvePreset>& list, const UserCurvePreset& preset)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == preset.name && curvesMatch (list[i].points, preset.points))
            return (int) i;
    return -1;
}
} // namespace

juce::String UserCurvePresetStore::toSettingsValue (const std::vector<UserCurvePreset>& list)
{
    // One PRESET child per preset carries its name and holds one POINT child per point, with x, y
    // and curvature in the t, v and curvature attributes.
    juce::XmlElement root (rootTag);

    for (const auto& preset : list)
    {
        auto* presetElement = root.createNewChildElement (presetTag.toString());
        presetElement->setAttribute (nameAttribute, preset.name);

        for (const auto& p : preset.points)
        {
            auto* point = presetElement->createNewChildElement (pointTag.toString());
            point->setAttribute (xAttribute, (double) p.x);
            point->setAttribute (yAttribute, (double) p.y);
            point->setAttribute (curvatureAttribute, (double) p.curvature);
        }
    }

    // The same text that juce::PropertySet::setValue stores for an element.
    return root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

std::vector<UserCurvePreset> UserCurvePresetStore::fromSettingsValue (const juce::String& value)
{
    std::vector<UserCurvePreset> list;

    // Text that does not parse, such as an empty value, gives an empty list. Any root tag is
    // accepted; only its PRESET children are read.
    const auto root = juce::parseXML (value);
    if (root == nullptr)
        return list;

    for (auto* presetElement : root->getChildWithTagNameIterator (presetTag.toString()))
    {
        UserCurvePreset preset { presetElement->getStringAttribute (nameAttribute), {} };

        for (auto* point : presetElement->getChildWithTagNameIterator (pointTag.toString()))
        {
            // A missing attribute reads as 0.
            const auto x = (float) point->getDoubleAttribute (xAttribute);
            const auto y = (float) point->getDoubleAttribute (yAttribute);
            const auto curvature = (float) point->getDoubleAttribute (curvatureAttribute);

            // "nan" or "inf" in a hand-edited or damaged file must never reach a lane.
            if (std::isfinite (x) && std::isfinite (y) && std::isfinite (curvature))
                preset.points.push_back ({ x, y, curvature });
        }

        // Presets with no name or no usable point are dropped.
        if (preset.name.isNotEmpty() && ! preset.points.empty())
            list.push_back (std::move (preset));
    }

    return list;
}

void UserCurvePresetStore::loadUserCurvePresets()
{
    // Cleared first, so with no settings the list stays empty.
    presets.clear();

    if (settings == nullptr)
        return;

    // Another instance may have changed the list since this copy of the file was read.
    if (auto* shared = dynamic_cast<SharedSettingsFile*> (settings))
        presets = fromSettingsValue (shared->readStoredValue (settingsKey));
    else
        presets = fromSettingsValue (settings->getValue (settingsKey));
}

void UserCurvePresetStore::writeUserCurvePresets()
{
    if (settings == nullptr)
        return;

    settings->setValue (settingsKey, toSettingsValue (presets));
    settings->saveIfNeeded();
}

int UserCurvePresetStore::findUserCurvePreset (const std::vector<CurvePoint>& points) const
{
    // Matches on points alone and ignores the name; the first match wins, and the result is -1
    // when nothing matches.
    for (size_t i = 0; i < presets.size(); ++i)
        if (curvesMatch (presets[i].points, points))
            return (int) i;
    return -1;
}

int UserCurvePresetStore::storeUserCurvePreset (const juce::String& name, const std::vector<CurvePoint>& points)
{
    int index = -1;

    changeStoredList ([&] (std::vector<UserCurvePreset>& list)
    {
        for (size_t i = 0; i < list.size(); ++i)
        {
            // Names match ignoring case, and the stored name is kept: storing Soft when soft
            // exists replaces the points of soft and returns its index.
            if (list[i].name.equalsIgnoreCase (name))
            {
                list[i].points = points;
                index = (int) i;
                return;
            }
        }

        list.push_back ({ name, points });
        index = (int) list.size() - 1;
    });

    return index;
}

bool UserCurvePresetStore::renameUserCurvePreset (const UserCurvePreset& preset, const juce::String& newName)
{
    bool found = false;

    changeStoredList ([&] (std::vector<UserCurvePreset>& list)
    {
        const auto i = indexOfPreset (list, preset);
        // found is set inside the change from the list as reread, so a preset that another
        // instance removed gives false.
        if ((found = i >= 0))
            list[(size_t) i].name = newName;
    });

    return found;
}

bool UserCurvePresetStore::deleteUserCurvePreset (const UserCurvePreset& preset)
{
    bool found = false;

    changeStoredList ([&] (std::vector<UserCurvePreset>& list)
    {
        const auto i = indexOfPreset (list, preset);
        if ((found = i >= 0))
            list.erase (list.begin() + i);
    });

    return found;
}

void UserCurvePresetStore::changeStoredList (const std::function<void (std::vector<UserCurvePreset>&)>& change)
{
    if (settings == nullptr)
    {
        change (presets);
        return;
    }

    if (auto* shared = dynamic_cast<SharedSettingsFile*> (settings))
    {
        // Read, change and write in one step under the file's lock.
        shared->updateValue (settingsKey, [&] (const juce::String& stored)
        {
            presets = fromSettingsValue (stored);
            change (presets);
            return toSettingsValue (presets);
        });
        return;
    }

    // Without a shared file the list is reread from the settings before the change and saved after
    // it.
    presets = fromSettingsValue (settings->getValue (settingsKey));
    change (presets);
    writeUserCurvePresets();
}
