# The JUCE modules compiled once into a static library that the plug-in, the scanner, the test
# fixtures, the tests and the benches all link. Its include directories and compile definitions are
# re-exported so that every consumer sees exactly the same JUCE configuration.
add_library(tessavo_juce STATIC)

target_link_libraries(tessavo_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_processors
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions(tessavo_juce
    PUBLIC
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # Debug builds would print JUCE's version on stderr at load: the scanner must stay silent
        # and a plug-in has no business writing into its host's output.
        JUCE_DISABLE_JUCE_VERSION_PRINTING=1
    INTERFACE
        $<TARGET_PROPERTY:tessavo_juce,COMPILE_DEFINITIONS>)

target_include_directories(tessavo_juce
    INTERFACE
        $<TARGET_PROPERTY:tessavo_juce,INCLUDE_DIRECTORIES>)

# JUCE's own code is not ours to fix: keep its warnings out of the build log.
target_compile_options(tessavo_juce PRIVATE -w)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_libraries(tessavo_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

set_target_properties(tessavo_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
