// The main function of every test executable: each test process runs with a temporary HOME of
// its own, so that no test ever reads or writes the real user's settings. Executables whose tests
// open real windows also start a private X server for the process; the others see none.
#include <gtest/gtest.h>

#if TESSAVO_TEST_DISPLAY
 #include "XvfbDisplay.h"
 #include <memory>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

int main (int argc, char** argv)
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tessavo-home-XXXXXX";

    const char* home = mkdtemp (pattern.data());
    if (home == nullptr)
        return 1;

    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DATA_HOME");

    ::testing::InitGoogleTest (&argc, argv);

   #if ! TESSAVO_TEST_DISPLAY
    // Tests that open no window need no X server; JUCE falls back to ":0" when DISPLAY is unset,
    // which may be a server that another test process starts and stops meanwhile. A display that
    // cannot exist keeps these tests as headless as on a machine without X.
    setenv ("DISPLAY", ":65000", 1);
   #endif

   #if TESSAVO_TEST_DISPLAY
    std::unique_ptr<test::XvfbDisplay> display;

    if (! ::testing::GTEST_FLAG (list_tests))
    {
        display = std::make_unique<test::XvfbDisplay>();

        if (! display->isRunning())
        {
            std::cerr << "Could not start Xvfb for tests that open windows\n";
            return 1;
        }
    }
   #endif

    const int result = RUN_ALL_TESTS();

   #if TESSAVO_TEST_DISPLAY
    display.reset();
   #endif

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
