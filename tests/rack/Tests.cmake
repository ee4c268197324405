# The instrument rack's tests: real fixture plug-ins and zam-plugins hosted through JUCE.
add_executable(RackDescribeTool "${CMAKE_CURRENT_LIST_DIR}/DescribeTool.cpp")
target_link_libraries(RackDescribeTool PRIVATE tessavo_juce tessavo_warnings)

tessavo_add_test(RackSettingsTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/RackSettingsTests.cpp"
                 DEPENDS tessavo_fixtures)
tessavo_add_test(RackLoadingTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/RackLoadingTests.cpp"
                 DEPENDS tessavo_fixtures)
tessavo_add_test(RackAudioTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/RackAudioTests.cpp"
                 DEPENDS tessavo_fixtures)
tessavo_add_test(RackAudioThreadTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/RackAudioThreadTests.cpp"
                 "${CMAKE_CURRENT_LIST_DIR}/../support/AllocationCounter.cpp"
                 LIBRARIES ${CMAKE_DL_LIBS} DEPENDS tessavo_fixtures)
tessavo_add_test(RackStressTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/RackStressTests.cpp"
                 DEPENDS tessavo_fixtures)
tessavo_add_test(RackBundleTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/RackBundleTests.cpp"
                 DEPENDS tessavo_fixtures DESCRIBE)

tessavo_add_test(RackStateTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/RackStateTests.cpp"
                 DEPENDS tessavo_fixtures DESCRIBE)
tessavo_add_test(RackBundleStateTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/RackBundleStateTests.cpp"
                 DEPENDS tessavo_fixtures DESCRIBE)
tessavo_add_test(RackSlowPluginTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/RackSlowPluginTests.cpp"
                 DEPENDS tessavo_fixtures DESCRIBE)
tessavo_add_test(MidiFlowBundleTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/MidiFlowBundleTests.cpp"
                 DEPENDS tessavo_fixtures DESCRIBE)
tessavo_add_test(InstrumentMidiFeedTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/InstrumentMidiFeedTests.cpp")
tessavo_add_test(RackDeferredDeletionTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/RackDeferredDeletionTests.cpp"
                 DEPENDS tessavo_fixtures)
