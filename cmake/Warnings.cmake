# Warning flags for the project's own code (JUCE's sources are compiled without them).
add_library(tessavo_warnings INTERFACE)
target_compile_options(tessavo_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align
    -Wunused -Wreorder -Wsign-compare -Wno-missing-field-initializers
    # GCC 12 reports false positives inside JUCE's ListenerList headers at -O3.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
