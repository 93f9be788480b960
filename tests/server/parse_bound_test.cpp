// What reading a message holds, counted by this program's own allocator: at
// no moment more than a small multiple of the message's length, whatever its
// units repeat. The messages are the worst a client can send within the
// message limit: units that each continue a long header path, a path that
// keeps growing, one header of thousands of nodes, parameters by the
// thousand, and one long word. A reader that copied the path into each unit,
// or kept every unit of the message, holds tens to thousands of times the
// message.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "server/scpi/message_framer.h"
#include "server/scpi/scpi_message.h"

namespace {

// Every block carries its size in front, so that a delete knows what it gives
// back. The counts cover the whole program; each case reads them around its
// own work, on one thread.
constexpr std::size_t kHeader = alignof(std::max_align_t);
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* Take(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t live = liveBytes += size;
    std::size_t peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return block + kHeader;
}

void Give(void* pointer) noexcept {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    liveBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Take(size); }
void* operator new[](std::size_t size) { return Take(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Take(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* pointer) noexcept { Give(pointer); }
void operator delete[](void* pointer) noexcept { Give(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Give(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Give(pointer); }

namespace {

constexpr std::size_t kLimit = server::MessageFramer::MESSAGE_LIMIT;

std::string Repeat(const std::string& text, std::size_t room) {
    std::string out;
    while (out.size() + text.size() <= room) out += text;
    return out;
}

// `head`, then `unit` again and again up to the message limit.
std::string Flood(const std::string& head, const std::string& unit) {
    return head + Repeat(unit, kLimit - head.size());
}

// The most the reading of `message` held at once beyond what was live before
// it began: its copy of the message and whatever it built, each unit read
// and let go as the connection does.
std::size_t PeakWhileReading(const std::string& message, int& units) {
    std::string copy = message;
    const std::size_t before = liveBytes.load();
    peakBytes = before;
    units = 0;
    {
        server::MessageUnits reader = server::ParseMessage(std::move(copy));
        while (const std::optional<server::ProgramUnit> unit = reader.next()) ++units;
    }
    return peakBytes.load() - before;
}

TEST(ParseBound, WhatAMessageHoldsIsInProportionToItsLength) {
    const std::string twelve = "ABCDEFGHIJKL";
    std::string deepest;  // the deepest path the reader keeps, of the longest mnemonics
    for (int i = 0; i < 7; ++i) deepest += twelve + ":";
    std::string longNodes;  // the flood a client was seen to send
    for (const char c : std::string("ABCDEFG")) longNodes += std::string(4500, c) + ":";
    struct Case {
        const char* what;
        std::string message;
        int leastUnits;  // how far the reader must get, so that it is measured
    };
    const Case cases[] = {
        {"7 mnemonics of 4500 characters, then Y; 16000 times",
         longNodes + "X;" + Repeat("Y;", 32000), 1},
        {"the deepest path of 12-character mnemonics, then Y; each continuing it",
         Flood(deepest + "X;", "Y;"), 10000},
        {"units whose header path grows", Flood("", "A:B;"), 1},
        {"one header of thousands of nodes", Flood(":A", ":A"), 1},
        {"common commands with no path to copy", Flood("", "*WAI;"), 10000},
        {"thousands of parameters", Flood("FREQ 1", ",1"), 1},
        {"one word as long as the message", Flood("FREQ ", "W"), 1},
        {"parameters of a few units each", Flood("", "FREQ 1,'a',B;"), 4000},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.message.size(), kLimit) << c.what;
        int units = 0;
        const std::size_t peak = PeakWhileReading(c.message, units);
        EXPECT_GE(units, c.leastUnits) << c.what;
        // The copy of the message, a word or string as long as it (with
        // the slack of a growing string), and room for a unit and the path.
        EXPECT_LE(peak, 3 * c.message.size() + 16 * 1024)
            << c.what << ": " << c.message.size() << " bytes held " << peak << " at most";
    }
}

}  // namespace
