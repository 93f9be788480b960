#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// The serial line tests run with the recorded serial device preloaded (see
// CMakeLists.txt). Its record goes to a file of this process's own, so that
// tests running side by side never read each other's calls.
int main(int argc, char** argv) {
    std::string log;
    if (::getenv("LD_PRELOAD") != nullptr && ::getenv("MODEM_RECORDER_LOG") == nullptr) {
        log = (std::filesystem::temp_directory_path() / "lineio-test-modem-XXXXXX").string();
        const int descriptor = ::mkstemp(log.data());
        if (descriptor >= 0) {
            ::close(descriptor);
            ::setenv("MODEM_RECORDER_LOG", log.c_str(), 1);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!log.empty()) ::unlink(log.c_str());
    return result;
}
