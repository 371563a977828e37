// The client library is one process-wide instance that is never destroyed, so
// every test runs in a process of its own (ctest starts one per test). The
// process ends with _Exit: the library's threads are still running, and no
// static object may be destroyed under them.
#include "console_tap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    client_test::install_console_tap();
    const int result = RUN_ALL_TESTS();
    client_test::finish_console_tap();
#ifdef __SANITIZE_ADDRESS__
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(result);
}
