# Builds one small VST3 plug-in for the tests from a source file and a few compile definitions.
#   tessavo_add_fixture(NAME <target name> CODE <four characters> SOURCES <files...>
#                       [SYNTH] [PRODUCT_NAME <bundle name, NAME by default>] [DEFINITIONS <NAME=VALUE...>])
function(tessavo_add_fixture)
    cmake_parse_arguments(ARG "SYNTH" "NAME;CODE;PRODUCT_NAME" "SOURCES;DEFINITIONS" ${ARGN})
    if(NOT ARG_PRODUCT_NAME)
        set(ARG_PRODUCT_NAME "${ARG_NAME}")
    endif()
    if(ARG_SYNTH)
        set(synth TRUE)
        set(categories Instrument)
    else()
        set(synth FALSE)
        set(categories Fx)
    endif()

    juce_add_plugin(${ARG_NAME}
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        VERSION 1.0.0
        COMPANY_NAME "TessavoFixtures"
        PLUGIN_MANUFACTURER_CODE Tsfx
        PLUGIN_CODE ${ARG_CODE}
        FORMATS VST3
        IS_SYNTH ${synth}
        NEEDS_MIDI_INPUT ${synth}
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        VST3_CATEGORIES ${categories}
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${ARG_NAME} PRIVATE ${ARG_SOURCES})
    target_compile_definitions(${ARG_NAME} PRIVATE ${ARG_DEFINITIONS})
    target_include_directories(${ARG_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${ARG_NAME} PRIVATE tessavo_juce)
    set_property(GLOBAL APPEND PROPERTY TESSAVO_FIXTURE_TARGETS ${ARG_NAME}_VST3)
endfunction()
