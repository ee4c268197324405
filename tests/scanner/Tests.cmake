# The scanner program, the child-process layer and out-of-process scanning, on real processes.
tessavo_add_test(ScannerTests
    SOURCES
        "${CMAKE_CURRENT_LIST_DIR}/ScannerProgramTest.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/ChildProcessRunnerTest.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/OutOfProcessScannerTest.cpp"
    DEPENDS TessavoHostScanner tessavo_fixtures)
target_include_directories(ScannerTests PRIVATE "${CMAKE_SOURCE_DIR}")
target_compile_definitions(ScannerTests PRIVATE
    TESSAVO_SCANNER_PROGRAM="$<TARGET_FILE:TessavoHostScanner>")

# The production scanner looks beside the module that holds its code, which here is the test
# executable: put a copy there.
add_custom_command(TARGET ScannerTests POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:TessavoHostScanner>" "$<TARGET_FILE_DIR:ScannerTests>/"
    VERBATIM)

# A module that links the plug-in's code like TessavoHost.so does, in a folder of its own with the
# scanner beside it, to show that the lookup is relative to the loaded module.
set(scanner_probe_dir "${CMAKE_CURRENT_BINARY_DIR}/scanner-probe")
add_library(ScannerLookupProbe MODULE "${CMAKE_CURRENT_LIST_DIR}/ScannerLookupProbe.cpp")
target_link_libraries(ScannerLookupProbe PRIVATE tessavo_core tessavo_warnings)
target_include_directories(ScannerLookupProbe PRIVATE "${CMAKE_SOURCE_DIR}/plugin")
set_target_properties(ScannerLookupProbe PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE
    LIBRARY_OUTPUT_DIRECTORY "${scanner_probe_dir}")
add_custom_command(TARGET ScannerLookupProbe POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:TessavoHostScanner>" "${scanner_probe_dir}/"
    VERBATIM)
add_dependencies(ScannerLookupProbe TessavoHostScanner)
add_dependencies(ScannerTests ScannerLookupProbe)
target_compile_definitions(ScannerTests PRIVATE
    TESSAVO_SCANNER_PROBE="${scanner_probe_dir}/ScannerLookupProbe.so")
target_link_libraries(ScannerTests PRIVATE ${CMAKE_DL_LIBS})
