# The editor's tests: a real processor and editor in the test process, painted into images and
# driven with synthetic events; the window tests host the built bundle's editor in real X windows.
tessavo_add_test(EditorWindowTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/EditorWindowTests.cpp")
tessavo_add_test(HeaderTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/HeaderTests.cpp")
tessavo_add_test(MonitorCaptureTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/MonitorCaptureTests.cpp")
tessavo_add_test(MonitorDrawingTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/MonitorDrawingTests.cpp")
tessavo_add_test(EditorBundleWindowTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/EditorBundleWindowTests.cpp"
                 DISPLAY LIBRARIES X11::Xtst DEPENDS RackDescribeTool)
target_compile_definitions(EditorBundleWindowTests PRIVATE RACK_DESCRIBE_TOOL="$<TARGET_FILE:RackDescribeTool>")

add_executable(EditorSnapshotTool "${CMAKE_CURRENT_LIST_DIR}/EditorSnapshotTool.cpp")
target_link_libraries(EditorSnapshotTool PRIVATE tessavo_core tessavo_warnings)
tessavo_add_test(HumanizePanelTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/HumanizePanelTests.cpp")
tessavo_add_test(PhrasePanelTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/PhrasePanelTests.cpp")
tessavo_add_test(CurvePresetTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/CurvePresetTests.cpp")
tessavo_add_test(CurvePresetDialogTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/CurvePresetDialogTests.cpp" DISPLAY)
tessavo_add_test(CompleteGestureTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/CompleteGestureTests.cpp")
tessavo_add_test(CurveEditorTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/CurveEditorTests.cpp")
tessavo_add_test(CurveEditorConcurrencyTests SOURCES "${CMAKE_CURRENT_LIST_DIR}/CurveEditorConcurrencyTests.cpp")
