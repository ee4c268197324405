tessavo_add_test(processor_tests SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/ParameterTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ProcessorTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/StateTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LongHostBlockTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/XmlTextCheckTests.cpp")

tessavo_add_test(bundle_tests SOURCES "${CMAKE_CURRENT_LIST_DIR}/BundleTests.cpp")

tessavo_add_test(audio_thread_tests SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/AudioThreadTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../support/AllocationCounter.cpp"
    LIBRARIES ${CMAKE_DL_LIBS})
