#include "core/tuning_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chipload/load_sequence.h"
#include "tests/support/chip_model.h"
#include "tests/support/divider_oracle.h"
#include "tests/support/held_line.h"
#include "tests/support/memory_line.h"

namespace {

using core::TuningSession;
using testsupport::HeldLine;
using testsupport::LineCall;
using testsupport::MemoryLine;
using Delivery = TuningSession::Delivery;
using namespace std::chrono_literals;

std::uint32_t OracleWord(int sliderValue) {
    const auto b = testsupport::OracleWordBytes(testsupport::OracleDividersForSlider(sliderValue));
    return testsupport::WordOf(b[0], b[1], b[2]);
}

// The slider values whose words the chip took over, in order, by the test's
// own divider oracle; a cut word or one of no candidate shows as -1.
// Neighbouring steps can share a word, so the candidates must not.
std::vector<int> Latched(const std::vector<LineCall>& calls, const std::vector<int>& candidates) {
    for (std::size_t i = 0; i < candidates.size(); ++i)
        for (std::size_t j = i + 1; j < candidates.size(); ++j)
            EXPECT_NE(OracleWord(candidates[i]), OracleWord(candidates[j])) << "pick other values";
    testsupport::ChipModel chip;
    chip.feed(calls, chipload::PAUSE_LENGTH);
    std::vector<int> values;
    for (const testsupport::Latch& latch : chip.latches()) {
        int found = -1;
        for (int v : candidates)
            if (latch.bitsShifted == 24 && latch.word == OracleWord(v)) found = v;
        values.push_back(found);
    }
    for (std::size_t i = 0; i < chip.faults().size(); ++i) values.push_back(-1);
    return values;
}

void FailFromNowGone(MemoryLine& line) { line.failLineChangesFrom(0, "unplugged", true); }
void StopFailing(MemoryLine& line) { line.failLineChangesFrom(INT_MAX / 2, "", false); }

// A request whose load finds the adapter pulled out; the port is back after.
void RequestWithThePortGone(TuningSession& session, MemoryLine& line, int value) {
    FailFromNowGone(line);
    session.request(value);
    session.waitIdle();
    StopFailing(line);
}

TEST(TuningSession, ReplugReloadsTheLastRequestOnceAndOnlyWhenThePortIsBack) {
    MemoryLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Replace);
    session.request(12345);
    session.waitIdle();
    FailFromNowGone(line);
    session.request(14000);
    session.waitIdle();
    ASSERT_TRUE(session.watchingForReplug());
    EXPECT_EQ(session.lastDelivery(), Delivery::NotSent);
    StopFailing(line);
    line.clearCalls();

    int probes = 0;
    EXPECT_FALSE(session.pollReplug([&](const std::string& port) {
        ++probes;
        EXPECT_EQ(port, "COM9:");
        return false;
    }));
    EXPECT_TRUE(session.pollReplug([](const std::string&) { return true; }));
    session.waitIdle();
    EXPECT_FALSE(session.pollReplug([](const std::string&) { return true; }));
    session.waitIdle();

    EXPECT_EQ(probes, 1);
    EXPECT_EQ(Latched(line.calls(), {12345, 14000}), std::vector<int>{14000});
    EXPECT_EQ(session.lastDelivery(), Delivery::Sent);
    EXPECT_FALSE(session.watchingForReplug());
}

TEST(TuningSession, APortSwitchDropsTheReloadWaitingForThePortLeft) {
    HeldLine line;
    std::vector<std::string> outcomes;
    std::mutex seen;
    TuningSession session(
        line, "COM9:", TuningSession::Waiting::Replace,
        [&](const chipload::LoadJob& job, const lineio::LineResult&, bool current) {
            std::lock_guard lock(seen);
            outcomes.push_back(job.portName + (current ? " current" : " left"));
        });
    session.request(12345);
    session.waitIdle();
    RequestWithThePortGone(session, line, 14000);
    ASSERT_EQ(session.lastDelivery(), Delivery::NotSent);

    // The queue is busy opening while the replug poll finds the port back
    // and the user chooses another port.
    line.holdNextOpen();
    session.open();
    ASSERT_TRUE(line.waitUntilHeld());
    line.clearCalls();
    {
        std::lock_guard lock(seen);
        outcomes.clear();
    }
    ASSERT_TRUE(session.pollReplug([](const std::string&) { return true; }));
    session.choosePort("COM8:");
    EXPECT_EQ(session.lastDelivery(), Delivery::NothingSent);
    line.release();
    session.waitIdle();

    EXPECT_EQ(line.count(LineCall::Routine::RTS), 0) << "the port left was loaded";
    EXPECT_EQ(line.count(LineCall::Routine::DTR), 0);
    EXPECT_EQ(session.lastDelivery(), Delivery::NothingSent);
    EXPECT_FALSE(session.watchingForReplug());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"COM9: left", "COM8: current"}));

    session.request(16000);
    session.waitIdle();
    EXPECT_EQ(session.lastDelivery(), Delivery::Sent);
    EXPECT_EQ(Latched(line.calls(), {12345, 14000, 16000}), std::vector<int>{16000});
}

// Lets the line go once close() has begun, and so has chosen what still
// runs: a job behind the held one cannot run before that choice, however
// late the test's thread reaches close().
std::thread ReleaseOnceClosing(const TuningSession& session, HeldLine& line) {
    return std::thread([&session, &line] {
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (!session.closing() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(session.closing()) << "close() never began";
        line.release();
    });
}

TEST(TuningSession, ClosingMakesTheLastRequestAndNothingElse) {
    HeldLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Replace);
    session.request(20000);
    session.waitIdle();
    line.clearCalls();
    // Requests come while the queue is busy, and the window closes.
    line.holdNextOpen();
    session.open();
    ASSERT_TRUE(line.waitUntilHeld());
    const std::vector<int> values{20000, 21000, 22000, 23000, 24000, 25000};
    for (std::size_t i = 1; i < values.size(); ++i) session.request(values[i]);
    std::thread releaser = ReleaseOnceClosing(session, line);
    session.close();
    releaser.join();

    EXPECT_EQ(Latched(line.calls(), values), std::vector<int>{25000});
    EXPECT_EQ(session.lastDelivery(), Delivery::Sent);
}

TEST(TuningSession, ClosingRightAfterAPortSwitchLoadsTheNewPortNotTheOld) {
    HeldLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Replace);
    session.request(20000);
    session.waitIdle();
    line.clearCalls();
    // While the queue is busy on COM9:, another port, a value for it, and
    // the close.
    line.holdNextOpen();
    session.open();
    ASSERT_TRUE(line.waitUntilHeld());
    session.choosePort("COM8:");
    session.request(25000);
    std::thread releaser = ReleaseOnceClosing(session, line);
    session.close();
    releaser.join();

    int opensOfTheNewPort = 0;
    bool loadedAfterIt = false;
    for (const LineCall& call : line.calls()) {
        if (call.routine == LineCall::Routine::OPENCOM && call.text == "COM8:") ++opensOfTheNewPort;
        if (opensOfTheNewPort > 0 && call.isLineChange()) loadedAfterIt = true;
    }
    EXPECT_EQ(opensOfTheNewPort, 1);
    EXPECT_TRUE(loadedAfterIt);
    EXPECT_EQ(Latched(line.calls(), {20000, 25000}), std::vector<int>{25000});
}

TEST(TuningSession, AReloadSkippedBecauseALoadGotThroughLeavesTheWatchWorking) {
    HeldLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Keep);
    const auto unplugAndFail = [&](int value) {
        RequestWithThePortGone(session, line, value);
        ASSERT_TRUE(session.watchingForReplug());
    };
    unplugAndFail(12345);
    // A load waits behind an open when the port comes back; the reload goes
    // behind it and finds nothing to make up.
    line.holdNextOpen();
    session.open();
    ASSERT_TRUE(line.waitUntilHeld());
    session.request(14000);
    ASSERT_TRUE(session.pollReplug([](const std::string&) { return true; }));
    line.release();
    session.waitIdle();
    ASSERT_EQ(session.lastDelivery(), Delivery::Sent);

    // The next unplug is watched for, and its reload made, as the first was.
    unplugAndFail(16000);
    EXPECT_TRUE(session.pollReplug([](const std::string&) { return true; }));
    session.waitIdle();
    EXPECT_EQ(session.lastDelivery(), Delivery::Sent);
}

TEST(TuningSession, ClosingOnAPortThatIsGoneEndsAtOnce) {
    HeldLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Replace);
    FailFromNowGone(line);
    session.request(20000);
    session.waitIdle();
    ASSERT_TRUE(session.watchingForReplug());

    // A request waits behind an open when the window closes.
    line.holdNextOpen();
    session.open();
    ASSERT_TRUE(line.waitUntilHeld());
    session.request(20001);
    line.clearCalls();
    std::thread releaser = ReleaseOnceClosing(session, line);
    session.close();
    releaser.join();
    EXPECT_EQ(line.count(LineCall::Routine::RTS) + line.count(LineCall::Routine::TXD) +
                  line.count(LineCall::Routine::DTR),
              0);
}

TEST(TuningSession, KeptLoadsFromSeveralCallersAreEachMadeOnceAndWhole) {
    MemoryLine line;
    line.setLatency(50us);  // so that loads wait behind each other
    TuningSession session(line, "COM9:", TuningSession::Waiting::Keep);
    constexpr int kCallers = 4;
    constexpr int kLoads = 5;
    const auto ValueOf = [](int caller, int i) { return 7000 + 5000 * caller + 700 * i; };
    std::vector<std::thread> callers;
    std::mutex failedMutex;
    int failed = 0;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < kLoads; ++i) {
                if (!session.loadNow(ValueOf(c, i))) {
                    std::lock_guard lock(failedMutex);
                    ++failed;
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(failed, 0);

    std::vector<int> all;
    for (int c = 0; c < kCallers; ++c)
        for (int i = 0; i < kLoads; ++i) all.push_back(ValueOf(c, i));
    std::vector<int> latched = Latched(line.calls(), all);
    ASSERT_EQ(latched.size(), all.size());
    // Each caller's loads arrive in its own order, interleaved with the others'.
    for (int c = 0; c < kCallers; ++c) {
        std::vector<int> mine;
        for (int v : latched)
            if (v >= ValueOf(c, 0) && v <= ValueOf(c, kLoads - 1)) mine.push_back(v);
        std::vector<int> expected;
        for (int i = 0; i < kLoads; ++i) expected.push_back(ValueOf(c, i));
        EXPECT_EQ(mine, expected);
    }
}

// The chip holds the value last asked for only once the load of that very
// request has finished and reached it: not while it waits or runs, even
// when an earlier load of the same value got through.
TEST(TuningSession, TheLastRequestIsOnTheChipOnlyOnceItsOwnLoadReachedIt) {
    using Finished = TuningSession::FinishedLoad;
    const auto finished = [](const TuningSession& session) {
        const std::optional<Finished> f = session.lastFinished();
        return f ? std::to_string(f->value) + (f->sent ? " sent" : " not sent") : "none";
    };
    HeldLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Keep);
    EXPECT_FALSE(session.lastRequestOnChip());
    EXPECT_EQ(finished(session), "none");
    session.request(12345);
    session.waitIdle();
    EXPECT_TRUE(session.lastRequestOnChip());
    EXPECT_EQ(finished(session), "12345 sent");

    // A load runs, held on its first line change.
    line.holdNextLoad();
    session.request(14000);
    ASSERT_TRUE(line.waitUntilHeld());
    EXPECT_FALSE(session.lastRequestOnChip()) << "while its load runs";
    EXPECT_EQ(finished(session), "12345 sent");
    // The value loaded before is asked for again, and waits behind it.
    session.request(12345);
    EXPECT_FALSE(session.lastRequestOnChip()) << "while its load waits";
    line.release();
    session.waitIdle();
    EXPECT_TRUE(session.lastRequestOnChip());
    EXPECT_EQ(finished(session), "12345 sent");
    EXPECT_EQ(Latched(line.calls(), {12345, 14000}), (std::vector<int>{12345, 14000, 12345}));

    // A load that fails, and the reload that makes up for it.
    FailFromNowGone(line);
    session.request(16000);
    session.waitIdle();
    EXPECT_FALSE(session.lastRequestOnChip());
    EXPECT_EQ(finished(session), "16000 not sent");
    StopFailing(line);
    ASSERT_TRUE(session.pollReplug([](const std::string&) { return true; }));
    session.waitIdle();
    EXPECT_TRUE(session.lastRequestOnChip());
    EXPECT_EQ(finished(session), "16000 sent");

    // Another port has had nothing yet.
    EXPECT_TRUE(session.choosePort("COM8:"));
    EXPECT_FALSE(session.lastRequestOnChip());
    EXPECT_EQ(finished(session), "none");
}

// The names of the port COM9: in other forms, as a menu or a user may give
// them.
std::vector<std::string> OtherNamesOfCom9() {
#ifdef _WIN32
    return {"com9", "COM9", "\\\\.\\COM9"};
#else
    return {"com9", "COM9", "/dev/ttyS8", "ttyS8"};
#endif
}

TEST(TuningSession, ChoosingThePortInUseUnderAnyNameChangesNothing) {
    HeldLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Keep);
    session.request(12345);
    session.waitIdle();
    RequestWithThePortGone(session, line, 14000);
    ASSERT_TRUE(session.watchingForReplug());

    // After the unplug: the watch, what was sent and the promised reload stay.
    for (const std::string& name : OtherNamesOfCom9()) {
        EXPECT_FALSE(session.choosePort(name)) << name;
        EXPECT_EQ(session.portName(), "COM9:");
        EXPECT_TRUE(session.watchingForReplug()) << name;
        EXPECT_EQ(session.lastDelivery(), Delivery::NotSent) << name;
    }
    line.clearCalls();
    ASSERT_TRUE(session.pollReplug([](const std::string&) { return true; }));
    session.waitIdle();
    EXPECT_EQ(Latched(line.calls(), {12345, 14000}), std::vector<int>{14000});

    // A load that waits stays, and goes to the same port; nothing is opened
    // again on its account.
    line.holdNextOpen();
    session.open();
    ASSERT_TRUE(line.waitUntilHeld());
    session.request(16000);
    line.clearCalls();
    for (const std::string& name : OtherNamesOfCom9()) EXPECT_FALSE(session.choosePort(name));
    line.release();
    session.waitIdle();
    EXPECT_EQ(line.count(LineCall::Routine::OPENCOM), 1) << "only the open that was held";
    EXPECT_EQ(Latched(line.calls(), {12345, 14000, 16000}), std::vector<int>{16000});
    EXPECT_EQ(session.lastDelivery(), Delivery::Sent);
    EXPECT_TRUE(session.lastRequestOnChip());
}

// Once the reload after a replug has reached the chip, the port is there
// again: a request made next is loaded on close, not dropped as it would be
// for a port that is gone.
TEST(TuningSession, ARequestAfterASuccessfulReloadIsLoadedOnClose) {
    HeldLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Replace);
    session.request(12345);
    session.waitIdle();
    RequestWithThePortGone(session, line, 14000);
    ASSERT_TRUE(session.pollReplug([](const std::string&) { return true; }));
    session.waitIdle();
    ASSERT_EQ(session.lastDelivery(), Delivery::Sent);

    line.holdNextOpen();
    session.open();
    ASSERT_TRUE(line.waitUntilHeld());
    line.clearCalls();
    session.request(16000);
    std::thread releaser = ReleaseOnceClosing(session, line);
    session.close();
    releaser.join();
    EXPECT_EQ(Latched(line.calls(), {12345, 14000, 16000}), std::vector<int>{16000});
}

TEST(TuningSession, ALoadDroppedByAPortSwitchTellsItsCaller) {
    HeldLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Keep);
    line.holdNextOpen();
    session.open();
    ASSERT_TRUE(line.waitUntilHeld());
    std::thread caller([&] { EXPECT_FALSE(session.loadNow(12345).ok()); });
    // The caller's load waits behind the open; the switch drops it.
    for (int i = 0; i < 5000 && !session.lastRequested(); ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    session.choosePort("COM8:");
    line.release();
    caller.join();
    session.waitIdle();
    EXPECT_EQ(line.count(LineCall::Routine::RTS), 0);
}

// What a watcher heard, one entry a call: "asked 12345 by A", "done 12345",
// "dropped 12345", "reference 14318 by B".
class Heard : public TuningSession::Watcher {
public:
    explicit Heard(const void* a) : a_(a) {}
    void requested(const core::CyclePlan& plan, const void* asker) override {
        add("asked " + std::to_string(plan.sliderValue) + By(asker));
    }
    void referenceSet(double khz, const void* asker) override {
        add("reference " + std::to_string(static_cast<int>(khz)) + By(asker));
    }
    void jobDone(const chipload::LoadJob& job, const lineio::LineResult&, bool) override {
        if (job.kind == chipload::LoadJob::Kind::Load) add("done " + std::to_string(job.value));
    }
    void jobDropped(const chipload::LoadJob& job) override {
        add("dropped " + std::to_string(job.value));
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::string By(const void* asker) const { return asker == a_ ? " by A" : " by B"; }
    void add(const std::string& what) {
        std::lock_guard lock(mutex_);
        seen_.push_back(what);
    }
    const void* a_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

// Two front ends on one session: each hears what the other asked for, and a
// newer load replaces one of the window's that waits, never a kept one.
TEST(TuningSession, WatchersHearRequestsByWhomAndLoadsDoneOrDropped) {
    HeldLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Replace);
    int a = 0;
    int b = 0;
    Heard heard(&a);
    session.addWatcher(&heard);
    line.holdNextOpen();
    session.open();
    ASSERT_TRUE(line.waitUntilHeld());
    const std::uint64_t first = session.request(12345, &a);
    const std::uint64_t kept = session.request(13000, &b, true);
    session.request(14000, &a);
    EXPECT_NE(first, kept);
    session.setReference(20000.0, &b);
    line.release();
    session.waitIdle();
    // The client's load takes the place of the window's that waits, as any
    // newer load does; the window's next one cannot take the client's.
    EXPECT_EQ(heard.seen(),
              (std::vector<std::string>{"asked 12345 by A", "asked 13000 by B", "dropped 12345",
                                        "asked 14000 by A", "reference 20000 by B", "done 13000",
                                        "done 14000"}));
    EXPECT_EQ(Latched(line.calls(), {13000, 14000}), (std::vector<int>{13000, 14000}));

    session.removeWatcher(&heard);
    session.request(15000, &a);
    session.waitIdle();
    EXPECT_EQ(heard.seen().size(), 7u);
}

TEST(TuningSession, AFollowingLoadIsMadeOnlyWhileItsGateIsOpenAndSaysWhenItWasNot) {
    MemoryLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Keep);
    bool open = true;
    const auto gate = [&open] { return open; };
    auto first = session.queueLoad(core::PlanCycle(12345));
    auto second = session.queueLoad(core::PlanCycle(14000), gate);
    const TuningSession::Outcome madeFirst = first.get();
    const TuningSession::Outcome madeSecond = second.get();
    EXPECT_TRUE(madeFirst.made && madeFirst.result.ok());
    EXPECT_TRUE(madeSecond.made && madeSecond.result.ok());
    // A stop between two words: the follower is dropped, and its caller
    // told so; a plain load after it is made as ever.
    open = false;
    const TuningSession::Outcome dropped = session.queueLoad(core::PlanCycle(16000), gate).get();
    EXPECT_FALSE(dropped.made);
    EXPECT_FALSE(dropped.result.ok());
    EXPECT_NE(dropped.result.reason().find("not made"), std::string::npos)
        << dropped.result.reason();
    EXPECT_TRUE(session.queueLoad(core::PlanCycle(20000)).get().made);
    session.waitIdle();
    EXPECT_EQ(Latched(line.calls(), {12345, 14000, 16000, 20000}),
              (std::vector<int>{12345, 14000, 20000}));
    // What was asked for last is the load made last.
    EXPECT_TRUE(session.lastRequestOnChip());
}

}  // namespace

namespace {

// The words the chip took over, "b1 b2 b3" each, decoded by the chip model.
std::vector<std::uint32_t> Words(const std::vector<LineCall>& calls) {
    testsupport::ChipModel chip;
    chip.feed(calls, chipload::PAUSE_LENGTH);
    std::vector<std::uint32_t> words;
    for (const testsupport::Latch& latch : chip.latches()) words.push_back(latch.word);
    EXPECT_TRUE(chip.faults().empty());
    return words;
}

std::uint32_t OracleWordAt(int sliderValue, double reference) {
    const auto b =
        testsupport::OracleWordBytes(testsupport::OracleDividersForSlider(sliderValue, reference));
    return testsupport::WordOf(b[0], b[1], b[2]);
}

}  // namespace

TEST(TuningSession, LoadsAndTheReloadAfterAReplugUseTheReferenceSet) {
    MemoryLine line;
    TuningSession session(line, "COM9:", TuningSession::Waiting::Keep);
    EXPECT_EQ(session.referenceKhz(), 20000.0);
    session.setReference(14318.18);
    EXPECT_EQ(session.referenceKhz(), 14318.18);
    ASSERT_TRUE(session.loadNow(12345));
    FailFromNowGone(line);
    session.setReference(25000.0);
    EXPECT_FALSE(session.loadNow(24690));
    StopFailing(line);
    ASSERT_TRUE(session.pollReplug([](const std::string&) { return true; }));
    session.waitIdle();

    // Each word is the one the search chose with the reference of its time,
    // and differs from the 20000 kHz one.
    const std::vector<std::uint32_t> want = {OracleWordAt(12345, 14318.18),
                                             OracleWordAt(24690, 25000.0)};
    EXPECT_NE(want[0], OracleWordAt(12345, 20000.0));
    EXPECT_NE(want[1], OracleWordAt(24690, 20000.0));
    const std::vector<std::uint32_t> words = Words(line.calls());
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words.front(), want[0]);
    EXPECT_EQ(words.back(), want[1]);
}
