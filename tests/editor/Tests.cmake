# The editor's tests: a real processor and editor in the test process, painted into images and
# driven with synthetic events; the window tests host the built bundle's editor in real X windows.
tessavo_add_test(EditorWindowTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/EditorWindowTests.cpp")
tessavo_add_test(HeaderTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/HeaderTests.cpp")
tessavo_add_test(MonitorCaptureTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/MonitorCaptureTests.cpp")
tessavo_add_test(MonitorDrawingTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/MonitorDrawingTests.cpp")
tessavo_add_test(EditorBundleWindowTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/EditorBundleWindowTests.cpp"
                 DISPLAY DESCRIBE LIBRARIES X11::Xtst)

add_executable(EditorSnapshotTool "${CMAKE_CURRENT_LIST_DIR}/EditorSnapshotTool.cpp")
target_link_libraries(EditorSnapshotTool PRIVATE tessavo_core tessavo_warnings)
target_include_directories(EditorSnapshotTool PRIVATE "${CMAKE_CURRENT_LIST_DIR}/..")
target_compile_definitions(EditorSnapshotTool PRIVATE TESSAVO_FIXTURES_DIR="${CMAKE_BINARY_DIR}/tests/fixtures"
                                                      TESSAVO_CONFIG="$<CONFIG>")
add_dependencies(EditorSnapshotTool tessavo_fixtures)
tessavo_add_test(HumanizePanelTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/HumanizePanelTests.cpp")
tessavo_add_test(PhrasePanelTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/PhrasePanelTests.cpp")
tessavo_add_test(CurvePresetTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/CurvePresetTests.cpp")
tessavo_add_test(CurvePresetDialogTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/CurvePresetDialogTests.cpp" DISPLAY)
tessavo_add_test(CompleteGestureTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/CompleteGestureTests.cpp")
tessavo_add_test(CurveEditorTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/CurveEditorTests.cpp")
tessavo_add_test(CurveEditorConcurrencyTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/CurveEditorConcurrencyTests.cpp")

# The Instrument tab: its strips, picker, plug-in windows and plug-in manager, with the rack's real
# loading path, the fixture plug-ins, zam-plugins and the out-of-process scanner, in real windows.
tessavo_add_test(PluginPickerTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/PluginPickerTests.cpp" DISPLAY)
tessavo_add_test(InstrumentPanelTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/InstrumentPanelTests.cpp" DISPLAY
                 DEPENDS tessavo_fixtures)
tessavo_add_test(PluginWindowTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/PluginWindowTests.cpp" DISPLAY
                 DEPENDS tessavo_fixtures)
tessavo_add_test(PluginManagerTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/PluginManagerTests.cpp" DISPLAY
                 DEPENDS tessavo_fixtures TessavoHostScanner)
# The rack looks for the scanner program beside the module that holds its code: this test program.
add_custom_command(TARGET PluginManagerTests POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:TessavoHostScanner>" "$<TARGET_FILE_DIR:PluginManagerTests>/"
    VERBATIM)
