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
