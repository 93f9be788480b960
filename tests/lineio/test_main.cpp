#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// The serial line tests run with the recorded serial device preloaded: the
// program starts itself again with it when it is not there yet, so that ctest
// and a run by hand alike have it. Its record goes to a file of this
// process's own, so that tests running side by side never read each other's
// calls.
int main(int argc, char** argv) {
    const char* preload = ::getenv("LD_PRELOAD");
    if (preload == nullptr || std::string(preload).find("modem_recorder") == std::string::npos) {
        std::string libraries = ICS307_MODEM_RECORDER_PATH;
        if (preload != nullptr && *preload != '\0') libraries += std::string(":") + preload;
        ::setenv("LD_PRELOAD", libraries.c_str(), 1);
        // A sanitizer runtime would insist on coming first.
        const char* asan = ::getenv("ASAN_OPTIONS");
        const std::string options =
            std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        ::execv("/proc/self/exe", argv);
        // Without the recorder, the tests that need it skip.
    }
    std::string log;
    if (::getenv("MODEM_RECORDER_LOG") == nullptr) {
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
