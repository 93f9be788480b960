#include "chipload/load_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chipload/load_sequence.h"
#include "tests/support/chip_model.h"
#include "tests/support/held_line.h"
#include "tests/support/memory_line.h"

namespace {

using chipload::LoadJob;
using chipload::LoadQueue;
using testsupport::ChipModel;
using testsupport::HeldLine;
using testsupport::LineCall;
using testsupport::MemoryLine;
using Kind = LoadJob::Kind;
using Routine = LineCall::Routine;
using namespace std::chrono_literals;

// A word of its own for each value, so the chip shows which loads arrived.
chipload::ProgramWord WordFor(int value) {
    return {{static_cast<std::uint8_t>(0x30 + value), static_cast<std::uint8_t>(value),
             static_cast<std::uint8_t>(0xFF - value)}};
}

LoadJob Load(int value, Kind kind = Kind::Load) { return {kind, "COM9:", WordFor(value), value}; }

// The values whose words the chip took over, in order; a cut or broken word
// shows up as -1.
std::vector<int> Loaded(const MemoryLine& line) {
    ChipModel chip;
    chip.feed(line.calls(), chipload::PAUSE_LENGTH);
    std::vector<int> values;
    for (const testsupport::Latch& latch : chip.latches()) {
        const int value = static_cast<int>(latch.word >> 8) & 0xFF;
        const auto word = WordFor(value);
        const bool whole =
            latch.bitsShifted == 24 &&
            latch.word == testsupport::WordOf(word.bytes[0], word.bytes[1], word.bytes[2]);
        values.push_back(whole ? value : -1);
    }
    for (std::size_t i = 0; i < chip.faults().size(); ++i) values.push_back(-1);
    return values;
}

// What the completions reported, in order: the value, or "open".
class Completions {
public:
    LoadQueue::Completion callback() {
        return [this](const LoadJob& job, const lineio::LineResult& result) {
            std::lock_guard lock(mutex_);
            seen_.push_back((job.kind == Kind::Open ? std::string("open ") + job.portName
                                                    : std::to_string(job.value)) +
                            (result ? "" : " failed"));
        };
    }
    std::vector<std::string> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
};

// Whether the line saw `n` changes within the time limit: a queue that never
// loads fails the test rather than hanging the suite.
bool WaitForLineChanges(const MemoryLine& line, int n, std::chrono::seconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.count(Routine::RTS) + line.count(Routine::TXD) + line.count(Routine::DTR) < n) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

TEST(LoadQueue, SkipsValuesOnlyWhileALoadRunsAndAlwaysLoadsTheLast) {
    MemoryLine line;
    line.setLatency(1ms);  // about 80 ms a load: the burst below lands inside the first
    Completions done;
    LoadQueue queue(line, done.callback());

    for (int value = 1; value <= 10; ++value) queue.submit(Load(value));
    queue.waitIdle();
    EXPECT_EQ(Loaded(line), (std::vector<int>{1, 10}));
    EXPECT_EQ(done.seen(), (std::vector<std::string>{"1", "10"}));

    // Loads that keep up are all made, each in turn.
    line.setLatency(0us);
    line.clearCalls();
    for (int value = 11; value <= 14; ++value) {
        queue.submit(Load(value));
        queue.waitIdle();
    }
    EXPECT_EQ(Loaded(line), (std::vector<int>{11, 12, 13, 14}));
}

// A load someone waits for (a server's client) is never skipped, and a newer
// load still skips the ones no one waits for around it.
TEST(LoadQueue, ALoadMarkedToBeKeptIsMadeWhileNewerOnesReplaceTheRest) {
    MemoryLine line;
    line.setLatency(1ms);
    Completions done;
    LoadQueue queue(line, done.callback());

    LoadJob kept = Load(3);
    kept.keep = true;
    queue.submit(Load(1));  // runs while the rest come
    queue.submit(Load(2));
    queue.submit(kept);
    queue.submit(Load(4));
    queue.submit(Load(5));
    queue.waitIdle();
    EXPECT_EQ(Loaded(line), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(done.seen(), (std::vector<std::string>{"1", "3", "5"}));
}

TEST(LoadQueue, AnOpenKeepsItsPlaceAndLoadsBehindItGoToTheNewPort) {
    MemoryLine line;
    line.setLatency(1ms);
    Completions done;
    LoadQueue queue(line, done.callback());

    queue.submit(Load(1));
    queue.submit(Load(2));
    queue.submit({Kind::Open, "/dev/ttyUSB3", {}, 0});
    queue.submit(Load(3));
    queue.submit(Load(4));
    queue.waitIdle();

    // 2 was skipped for 4, but the port was opened before 4 was loaded.
    EXPECT_EQ(done.seen(), (std::vector<std::string>{"1", "open /dev/ttyUSB3", "4"}));
    EXPECT_EQ(Loaded(line), (std::vector<int>{1, 4}));
    std::vector<std::string> opened;
    for (const LineCall& call : line.calls()) {
        if (call.routine == Routine::OPENCOM) opened.push_back(call.text);
    }
    // The first load opened the closed port under its own name.
    EXPECT_EQ(opened, (std::vector<std::string>{"COM9:", "/dev/ttyUSB3"}));
}

TEST(LoadQueue, ClosingWaitsForTheLoadInProgressAndDropsTheRest) {
    MemoryLine line;
    line.setLatency(1ms);
    Completions done;
    {
        LoadQueue queue(line, done.callback());
        queue.submit(Load(1));
        queue.submit(Load(2));
        ASSERT_TRUE(WaitForLineChanges(line, 5)) << "the queue began no load";
    }
    // The word in progress arrived whole; the one waiting was never begun.
    EXPECT_EQ(Loaded(line), (std::vector<int>{1}));
    EXPECT_EQ(done.seen(), (std::vector<std::string>{"1"}));
    EXPECT_EQ(line.count(Routine::DTR), 2);

    // After finish() nothing more is taken.
    LoadQueue queue(line, done.callback());
    queue.finish();
    queue.submit(Load(3));
    queue.waitIdle();
    EXPECT_EQ(Loaded(line), (std::vector<int>{1}));
}

TEST(LoadQueue, AReopenStartsAfreshUnderTheSameName) {
    MemoryLine line;
    Completions done;
    LoadQueue queue(line, done.callback());
    queue.submit({Kind::Open, "/dev/ttyUSB0", {}, 0});
    queue.waitIdle();

    // The adapter is pulled out during a load: the port is released.
    line.failLineChangesFrom(3, "Input/output error", true);
    queue.submit(Load(1));
    queue.waitIdle();
    EXPECT_FALSE(line.isOpen());

    line.failLineChangesFrom(1'000'000, "");
    line.clearCalls();
    queue.submit({Kind::Reopen, "/dev/ttyUSB0", WordFor(2), 2});
    queue.waitIdle();
    EXPECT_EQ(line.calls().at(0).routine, Routine::OPENCOM);
    EXPECT_EQ(line.calls().at(1).routine, Routine::TIMEINIT);
    EXPECT_EQ(Loaded(line), (std::vector<int>{2}));

    // A port still counted as open after a failed load is released first,
    // then opened again.
    line.failLineChangesFrom(3, "Protocol error");
    queue.submit(Load(3));
    queue.waitIdle();
    EXPECT_TRUE(line.isOpen());
    line.failLineChangesFrom(1'000'000, "");
    line.clearCalls();
    queue.submit({Kind::Reopen, "/dev/ttyUSB0", WordFor(4), 4});
    queue.waitIdle();
    EXPECT_EQ(line.calls().at(0).routine, Routine::CLOSECOM);
    EXPECT_EQ(line.calls().at(1).routine, Routine::OPENCOM);
    EXPECT_EQ(Loaded(line), (std::vector<int>{4}));
    EXPECT_EQ(done.seen(),
              (std::vector<std::string>{"open /dev/ttyUSB0", "1 failed", "2", "3 failed", "4"}));
}

// A reopen makes up for a load that did not reach the chip; once a later
// load has reached it (say one the user made as the adapter came back), the
// reopen has nothing to make up and is dropped.
TEST(LoadQueue, AReopenAfterALoadThatReachedTheChipIsDropped) {
    MemoryLine line;
    Completions done;
    LoadQueue queue(line, done.callback());
    line.failLineChangesFrom(3, "Input/output error", true);
    queue.submit(Load(1));
    queue.waitIdle();
    line.failLineChangesFrom(1'000'000, "");
    queue.submit(Load(2));
    queue.submit({Kind::Reopen, "COM9:", WordFor(2), 2});
    queue.waitIdle();
    EXPECT_EQ(Loaded(line), (std::vector<int>{2}));
    EXPECT_EQ(line.count(Routine::CLOSECOM), 0);
    EXPECT_EQ(done.seen(), (std::vector<std::string>{"1 failed", "2"}));
}

// A port switch drops the port's jobs while the worker goes on with the
// others: every job of the port left that waits is reported dropped, once,
// and none of them is made; every job of the other port is made, in order.
// The worker takes jobs while the later drops run, so a drop outside the
// queue's lock is a data race, which the ThreadSanitizer build (the tsan
// preset) reports.
TEST(LoadQueue, DroppingAPortWhileTheWorkerRunsKeepsTheOtherPortsJobs) {
    HeldLine line;
    line.setLatency(20us);  // about 2 ms a load
    std::mutex mutex;
    std::vector<int> made;
    std::vector<int> dropped;
    LoadQueue queue(
        line,
        [&](const LoadJob& job, const lineio::LineResult&) {
            std::lock_guard lock(mutex);
            made.push_back(job.value);
        },
        LoadQueue::Waiting::Keep,
        [&](const LoadJob& job) {
            std::lock_guard lock(mutex);
            dropped.push_back(job.value);
        });
    constexpr int kJobs = 40;
    const auto portOf = [](int value) { return value % 2 == 0 ? "COM9:" : "COM8:"; };
    line.holdNextLoad();
    for (int value = 1; value <= kJobs; ++value) {
        queue.submit({Kind::Load, portOf(value), WordFor(value), value});
    }
    ASSERT_TRUE(line.waitUntilHeld());
    queue.dropPort("COM9:");
    line.release();
    // Nothing is left of that port to drop while the worker goes through
    // the other port's jobs; nothing else is shared with it meanwhile.
    for (int i = 0; i < 400; ++i) {
        queue.dropPort("COM9:");
        std::this_thread::sleep_for(100us);
    }
    queue.waitIdle();

    std::vector<int> odd;
    std::vector<int> even;
    for (int value = 1; value <= kJobs; ++value) (value % 2 == 0 ? even : odd).push_back(value);
    std::lock_guard lock(mutex);
    EXPECT_EQ(made, odd);
    EXPECT_EQ(dropped, even);
}

// However the last load failed, after one that reached the chip, a reopen
// must load again; after a load that reached the chip, it has nothing to
// make up. The queue's own record of the last outcome decides, so each
// history ends in the reopen of value 9.
TEST(LoadQueue, AReopenLoadsAgainAfterAnyFailedLoadAndOnlyThen) {
    struct Case {
        const char* history;
        std::function<void(MemoryLine&)> lastLoad;  // set up the line for load 2
        bool reloads;
    };
    const Case cases[] = {
        {"a line change failed", [](MemoryLine& l) { l.failLineChangesFrom(3, "Protocol error"); },
         true},
        {"the strobe's rise failed",
         [](MemoryLine& l) { l.failLineChangesFrom(76, "Input/output error"); }, true},
        {"the device went away",
         [](MemoryLine& l) { l.failLineChangesFrom(0, "Input/output error", true); }, true},
        {"the port would not open",
         [](MemoryLine& l) {
             l.CLOSECOM();
             l.failOpen("Could not open the serial port COM9:: it is in use.");
         },
         true},
        {"it reached the chip", [](MemoryLine&) {}, false},
    };
    for (const Case& c : cases) {
        MemoryLine line;
        Completions done;
        LoadQueue queue(line, done.callback());
        queue.submit(Load(1));
        queue.waitIdle();
        c.lastLoad(line);
        queue.submit(Load(2));
        queue.waitIdle();
        line.failLineChangesFrom(1'000'000, "");
        line.failOpen(std::nullopt);
        line.clearCalls();
        queue.submit({Kind::Reopen, "COM9:", WordFor(9), 9});
        queue.waitIdle();
        EXPECT_EQ(Loaded(line), c.reloads ? std::vector<int>{9} : std::vector<int>{}) << c.history;
        EXPECT_EQ(done.seen().back(), c.reloads ? "9" : "2") << c.history;
    }
}

}  // namespace

TEST(LoadQueue, AFollowingLoadGoesOnOnlyFromAWordTheChipTookAndWhileItsGateSaysYes) {
    struct Case {
        const char* what;
        bool firstFails;
        bool gate;
        std::vector<int> loaded;
        std::vector<std::string> completed;
    };
    const Case cases[] = {
        {"the word was taken and the gate is open", false, true, {1, 2}, {"1", "2"}},
        {"the gate closed meanwhile (a stop)", false, false, {1}, {"1"}},
        {"the word before failed", true, true, {}, {"1 failed"}},
    };
    for (const Case& c : cases) {
        MemoryLine line;
        if (c.firstFails) line.failLineChangesFrom(3, "Protocol error");
        Completions done;
        std::vector<int> dropped;
        std::vector<std::size_t> askedAfter;  // completions seen when the gate was asked
        LoadQueue queue(line, done.callback(), LoadQueue::Waiting::Keep,
                        [&](const LoadJob& job) { dropped.push_back(job.value); });
        LoadJob following = Load(2);
        following.mayStart = [&] {
            askedAfter.push_back(done.seen().size());
            return c.gate;
        };
        queue.submit(Load(1));
        queue.submit(following);
        queue.waitIdle();
        EXPECT_EQ(Loaded(line), c.loaded) << c.what;
        EXPECT_EQ(done.seen(), c.completed) << c.what;
        EXPECT_EQ(dropped, c.completed.size() == 2 ? std::vector<int>{} : std::vector<int>{2})
            << c.what;
        // Asked once the load before it had ended, and only from a word taken.
        EXPECT_EQ(askedAfter,
                  c.firstFails ? std::vector<std::size_t>{} : std::vector<std::size_t>{1})
            << c.what;
    }
}

TEST(LoadQueue, AFollowingLoadNeverGoesOnPastOneThatWasDropped) {
    // A gate that says no once and then yes again: the step after the
    // dropped one would leave a gap in the run, so it is dropped too, until
    // a load that follows none starts a new run.
    MemoryLine line;
    Completions done;
    std::vector<int> dropped;
    LoadQueue queue(line, done.callback(), LoadQueue::Waiting::Keep,
                    [&](const LoadJob& job) { dropped.push_back(job.value); });
    int asked = 0;
    const auto follower = [&](int value) {
        LoadJob job = Load(value);
        job.mayStart = [&asked] { return ++asked != 2; };
        return job;
    };
    queue.submit(Load(1));
    queue.submit(follower(2));
    queue.submit(follower(3));
    queue.submit(follower(4));
    queue.submit(Load(5));
    queue.submit(follower(6));
    queue.waitIdle();
    EXPECT_EQ(Loaded(line), (std::vector<int>{1, 2, 5, 6}));
    EXPECT_EQ(dropped, (std::vector<int>{3, 4}));
}
