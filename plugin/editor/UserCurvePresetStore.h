#pragma once

#include "engine/CurvePoint.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

/** A curve the user saved under a name. */
struct UserCurvePreset
{
    juce::String name;
    std::vector<CurvePoint> points;
};

/** The user's curve presets, kept in the per-user settings file under "userCurvePresets".

    Several instances (tracks, or DAW processes) share that file, each with its own store. So every
    save, rename and delete is applied to the list as the file holds it at that moment and the
    result becomes this store's list: no instance erases presets that another one saved meanwhile. */
class UserCurvePresetStore
{
public:
    /** The settings key of the list. */
    static constexpr const char* settingsKey = "userCurvePresets";

    /** The settings file (borrowed); null makes the store read and write nothing. */
    juce::PropertiesFile* settings = nullptr;

    /** The presets in menu order; names and point lists are never empty. */
    std::vector<UserCurvePreset> presets;

    /** Replaces the list by what the settings file holds. */
    void loadUserCurvePresets();

    /** Writes the list to the settings file and saves it at once. */
    void writeUserCurvePresets();

    /** Index of the first preset whose points match, or -1. */
    int findUserCurvePreset (const std::vector<CurvePoint>& points) const;

    /** Saves points under name: a preset of that name in any letter case gets the new points and
        keeps its stored name; otherwise a new preset is appended. Returns its index. */
    int storeUserCurvePreset (const juce::String& name, const std::vector<CurvePoint>& points);

    /** Gives the stored preset that has `preset`'s name and points the new name; false when the
        stored list no longer holds it. */
    bool renameUserCurvePreset (const UserCurvePreset& preset, const juce::String& newName);

    /** Erases the stored preset that has `preset`'s name and points; false when the stored list no
        longer holds it. */
    bool deleteUserCurvePreset (const UserCurvePreset& preset);

    /** The settings value of a list: single-line XML, root USER_CURVE_PRESETS. */
    static juce::String toSettingsValue (const std::vector<UserCurvePreset>& list);

    /** The list a settings value holds; presets without a name or a point and points whose numbers
        are not finite are left out. */
    static std::vector<UserCurvePreset> fromSettingsValue (const juce::String& value);

private:
    /** Applies `change` to the list as it is stored now, stores the result and keeps it as `presets`. */
    void changeStoredList (const std::function<void (std::vector<UserCurvePreset>&)>& change);
};
