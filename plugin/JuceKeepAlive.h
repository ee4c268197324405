#pragma once

#include "rack/PluginCreationQueue.h"

/** Keeps JUCE running inside the plug-in's library for as long as the returned parts are held: its
    message thread, which JUCE's wrapper otherwise stops with the last instance, and the rest of
    JUCE, which it then shuts down (unloading every hosted plug-in's library). */
PluginCreationQueue::KeepAlive keepJuceRunning();
