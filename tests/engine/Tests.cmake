# The humanizing engine, driven directly, and once end to end through the processor.
tessavo_add_test(EngineTests SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/LaneCurveTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CurveSearchTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/DelayQueueTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LongNoteTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PhraseTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EngineStreamTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/MidiBufferAppenderTests.cpp")

# Its own executable: it replaces the allocation functions to count the audio thread's allocations.
tessavo_add_test(EngineAllocationTests SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/EngineAllocationTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../support/AllocationCounter.cpp"
    LIBRARIES ${CMAKE_DL_LIBS})

# The engine through the processor's processBlock, read back from the Monitor queue.
tessavo_add_test(EngineEndToEndTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/../processor/EndToEndTests.cpp")
