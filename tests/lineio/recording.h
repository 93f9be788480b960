#pragma once

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/chip_model.h"

// What the preloaded modem recorder wrote for this process since a test
// began, and the chip model fed with it.
class Recording {
public:
    struct Record {
        long long ns = 0;
        std::string what;  // "RTS=1", "READ", ...
        bool ok = true;
    };

    // Only the recorder's calls from now on count.
    Recording() : sinceNs_(NowNs()) {}

    // Whether the recorder is preloaded and writing; tests that need it skip
    // otherwise (a hand run without the preload).
    static bool Active() {
        const char* preload = ::getenv("LD_PRELOAD");
        return preload != nullptr &&
               std::string(preload).find("modem_recorder") != std::string::npos &&
               ::getenv("MODEM_RECORDER_LOG") != nullptr;
    }

    std::vector<Record> records() const {
        std::vector<Record> out;
        std::ifstream log(::getenv("MODEM_RECORDER_LOG"));
        std::string line;
        while (std::getline(log, line)) {
            std::istringstream fields(line);
            Record record;
            long pid = 0;
            std::string result;
            if (!(fields >> record.ns >> pid >> record.what >> result)) continue;
            if (pid != static_cast<long>(::getpid()) || record.ns < sinceNs_) continue;
            record.ok = result == "ok";
            out.push_back(record);
        }
        return out;
    }

    // The chip after every successful change since the test began; times in
    // milliseconds, and a data bit must stand minSetupMs before its clock.
    testsupport::ChipModel chip(double minSetupMs) const {
        using Routine = testsupport::LineCall::Routine;
        testsupport::ChipModel model;
        for (const Record& r : records()) {
            if (!r.ok || r.what.size() != 5) continue;
            const Routine line = r.what[0] == 'R'   ? Routine::RTS
                                 : r.what[0] == 'D' ? Routine::DTR
                                                    : Routine::TXD;
            model.change(static_cast<double>(r.ns - sinceNs_) / 1e6, line, r.what[4] - '0',
                         minSetupMs);
        }
        return model;
    }

private:
    static long long NowNs() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    }

    long long sinceNs_;
};
