// Decodes what modem_recorder wrote: feeds the recorded line changes, with
// their times, to the chip model and prints what the chip took, as one JSON
// object:
//   loads             each latched 24-bit word as its three bytes
//   partial           bits shifted in for each latch that did not get 24
//   unlatched_bits    bits shifted in after the last strobe fall that no
//                     rise has latched (a load cut in the middle)
//   faults            timing faults the chip model found
//   changes, reads, failed   line changes answered, reads, calls that failed
//   interrupted       calls that the kernel cut short with EINTR (counted
//                     in failed too; the line did not change)
//   changes_per_load  line changes since the previous latch, for each latch
//   span_ms           each latch's strobe-low period, fall to rise
//   final             the lines' states at the end

#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "chipload/load_sequence.h"
#include "tests/support/chip_model.h"

namespace {

using testsupport::ChipModel;
using Routine = testsupport::LineCall::Routine;

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out + "\"";
}

template <typename T>
std::string List(const std::vector<T>& values) {
    std::ostringstream out;
    out << '[';
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
    out << ']';
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: decode_recording LOG\n";
        return 2;
    }
    std::ifstream log(argv[1]);
    if (!log) {
        std::cerr << "decode_recording: cannot read " << argv[1] << "\n";
        return 2;
    }

    ChipModel chip;
    std::vector<std::string> faults;
    std::vector<int> changesPerLoad;
    std::vector<std::string> spans;
    int changes = 0, reads = 0, failed = 0, interrupted = 0, changesSinceLatch = 0;
    long long firstNs = -1;
    double strobeFellMs = 0.0;
    std::string line;
    for (int number = 1; std::getline(log, line); ++number) {
        std::istringstream fields(line);
        long long ns = 0;
        long pid = 0;
        std::string what, result;
        if (!(fields >> ns >> pid >> what >> result) ||
            (result != "ok" && result != "EIO" && result != "EINTR")) {
            faults.push_back("record " + std::to_string(number) + " is unreadable: " + line);
            continue;
        }
        if (result != "ok") {
            ++failed;
            if (result == "EINTR") ++interrupted;
            continue;
        }
        if (what == "READ") {
            ++reads;
            continue;
        }
        if (what.size() != 5 || what[3] != '=' || (what[4] != '0' && what[4] != '1')) {
            faults.push_back("record " + std::to_string(number) + " names no line: " + line);
            continue;
        }
        const std::string name = what.substr(0, 3);
        const Routine routine = name == "RTS"   ? Routine::RTS
                                : name == "DTR" ? Routine::DTR
                                : name == "TXD" ? Routine::TXD
                                                : Routine::OPENCOM;
        if (routine == Routine::OPENCOM) {
            faults.push_back("record " + std::to_string(number) + " names no line: " + line);
            continue;
        }
        if (firstNs < 0) firstNs = ns;
        const double atMs = static_cast<double>(ns - firstNs) / 1e6;
        const int state = what[4] - '0';
        ++changes;
        ++changesSinceLatch;
        const std::size_t latchesBefore = chip.latches().size();
        const int fallsBefore = chip.strobeFalls();
        chip.change(atMs, routine, state, chipload::PAUSE_LENGTH);
        if (chip.strobeFalls() != fallsBefore) strobeFellMs = atMs;
        if (chip.latches().size() != latchesBefore) {
            changesPerLoad.push_back(changesSinceLatch);
            changesSinceLatch = 0;
            std::ostringstream span;
            span.precision(6);
            span << std::fixed << (atMs - strobeFellMs);
            spans.push_back(span.str());
        }
    }
    for (const std::string& fault : chip.faults()) faults.push_back(fault);

    std::vector<std::string> loads;
    std::vector<int> partial;
    for (const testsupport::Latch& latch : chip.latches()) {
        if (latch.bitsShifted != 24) {
            partial.push_back(latch.bitsShifted);
            continue;
        }
        loads.push_back("[" + std::to_string((latch.word >> 16) & 0xFF) + ", " +
                        std::to_string((latch.word >> 8) & 0xFF) + ", " +
                        std::to_string(latch.word & 0xFF) + "]");
    }
    std::vector<std::string> quotedFaults;
    for (const std::string& fault : faults) quotedFaults.push_back(Quoted(fault));
    const int unlatched = chip.dtr() == 0 ? chip.bitsThisStrobe() : 0;

    std::cout << "{\"loads\": " << List(loads) << ", \"partial\": " << List(partial)
              << ", \"unlatched_bits\": " << unlatched << ", \"faults\": " << List(quotedFaults)
              << ", \"changes\": " << changes << ", \"reads\": " << reads
              << ", \"failed\": " << failed << ", \"interrupted\": " << interrupted
              << ", \"changes_per_load\": " << List(changesPerLoad)
              << ", \"span_ms\": " << List(spans) << ", \"final\": {\"rts\": " << chip.rts()
              << ", \"txd\": " << chip.txd() << ", \"dtr\": " << chip.dtr() << "}}\n";
    return 0;
}
