// The lock that gives the chip one owner at a time: who may take it, who may
// give it back, breaking it, and what its listeners are told of each change.

#include "core/instrument_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using core::InstrumentLock;

// What the listener heard, one entry a change: the holder's description, or
// "free".
void Watch(InstrumentLock& lock, std::vector<std::string>& heard) {
    lock.addListener([&heard](const std::optional<InstrumentLock::Holder>& holder) {
        heard.push_back(holder ? holder->description : "free");
    });
}

TEST(InstrumentLock, OneHolderAtATimeAndOnlyItGivesItBack) {
    InstrumentLock lock;
    std::vector<std::string> heard;
    Watch(lock, heard);
    const auto a = lock.newHolderId();
    const auto b = lock.newHolderId();
    ASSERT_NE(a, 0u);
    ASSERT_NE(a, b);

    EXPECT_FALSE(lock.heldByOtherThan(a));
    EXPECT_TRUE(lock.acquire(a, "10.0.0.1:1"));
    EXPECT_FALSE(lock.acquire(b, "10.0.0.2:2"));  // held: B is refused
    EXPECT_TRUE(lock.acquire(a, "again"));        // A holds it already: no change
    ASSERT_TRUE(lock.holder());
    EXPECT_EQ(lock.holder()->id, a);
    EXPECT_EQ(lock.holder()->description, "10.0.0.1:1");
    EXPECT_TRUE(lock.heldByOtherThan(b));
    EXPECT_FALSE(lock.heldByOtherThan(a));

    EXPECT_FALSE(lock.release(b));  // not B's to give back
    EXPECT_TRUE(lock.holder());
    EXPECT_TRUE(lock.release(a));
    EXPECT_FALSE(lock.holder());
    EXPECT_FALSE(lock.release(a));  // free already: no change
    EXPECT_TRUE(lock.acquire(b, "10.0.0.2:2"));

    EXPECT_EQ(heard, (std::vector<std::string>{"10.0.0.1:1", "free", "10.0.0.2:2"}));
}

TEST(InstrumentLock, BreakingFreesItWhoeverHoldsIt) {
    InstrumentLock lock;
    std::vector<std::string> heard;
    Watch(lock, heard);
    EXPECT_FALSE(lock.breakLock());  // nothing to break: no change
    const auto a = lock.newHolderId();
    ASSERT_TRUE(lock.acquire(a, "link 3"));
    const std::optional<InstrumentLock::Holder> had = lock.breakLock();
    ASSERT_TRUE(had);
    EXPECT_EQ(had->description, "link 3");
    EXPECT_FALSE(lock.holder());
    EXPECT_FALSE(lock.release(a));  // the holder's own release finds it gone
    EXPECT_EQ(heard, (std::vector<std::string>{"link 3", "free"}));
}

TEST(InstrumentLock, AHolderBrokenWithAReasonHasLostItUntilItAsksAgain) {
    InstrumentLock lock;
    const auto a = lock.newHolderId();
    const auto b = lock.newHolderId();
    ASSERT_TRUE(lock.acquire(a, "10.0.0.1:1"));
    ASSERT_TRUE(lock.breakLock("the front panel took control"));
    EXPECT_EQ(lock.lostBecause(a), "the front panel took control");
    EXPECT_EQ(lock.lostBecause(b), "");  // never held it
    EXPECT_FALSE(lock.release(a));       // giving back what it lost is not asking again
    EXPECT_EQ(lock.lostBecause(a), "the front panel took control");

    // Asking again clears it, had or not: then only the lock itself refuses.
    ASSERT_TRUE(lock.acquire(b, "10.0.0.2:2"));
    EXPECT_FALSE(lock.acquire(a, "10.0.0.1:1"));
    EXPECT_EQ(lock.lostBecause(a), "");

    // Broken without a reason, or forgotten, it is not remembered.
    ASSERT_TRUE(lock.breakLock());
    EXPECT_EQ(lock.lostBecause(b), "");
    ASSERT_TRUE(lock.acquire(a, "10.0.0.1:1"));
    ASSERT_TRUE(lock.breakLock("gone"));
    lock.forget(a);
    EXPECT_EQ(lock.lostBecause(a), "");
}

TEST(InstrumentLock, NoOneIsNotAHolderAndARemovedListenerHearsNothing) {
    InstrumentLock lock;
    EXPECT_FALSE(lock.acquire(0, "nobody"));
    EXPECT_FALSE(lock.holder());

    std::vector<std::string> kept;
    std::vector<std::string> removed;
    Watch(lock, kept);
    const int token = lock.addListener(
        [&removed](const std::optional<InstrumentLock::Holder>&) { removed.push_back("x"); });
    lock.removeListener(token);
    // A waiting request that takes the lock the moment it is told it is free.
    const auto waiter = lock.newHolderId();
    lock.addListener([&lock, waiter](const std::optional<InstrumentLock::Holder>& holder) {
        if (!holder) lock.acquire(waiter, "waiter");
    });
    const auto a = lock.newHolderId();
    ASSERT_TRUE(lock.acquire(a, "a"));
    ASSERT_TRUE(lock.release(a));
    ASSERT_TRUE(lock.holder());
    EXPECT_EQ(lock.holder()->id, waiter);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(kept, (std::vector<std::string>{"a", "free", "waiter"}));
}

// A waiting request told first takes the lock inside the telling: a display
// told after it must end showing the waiter, not "free".
TEST(InstrumentLock, AListenerToldAfterAWaiterEndsWithTheWaiterAsHolder) {
    InstrumentLock lock;
    const auto waiter = lock.newHolderId();
    lock.addListener([&lock, waiter](const std::optional<InstrumentLock::Holder>& holder) {
        if (!holder) lock.acquire(waiter, "waiter");
    });
    std::vector<std::string> shown;
    Watch(lock, shown);
    const auto a = lock.newHolderId();
    ASSERT_TRUE(lock.acquire(a, "a"));
    ASSERT_TRUE(lock.release(a));
    ASSERT_TRUE(lock.holder());
    EXPECT_EQ(lock.holder()->id, waiter);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "waiter");
    EXPECT_EQ(shown.front(), "a");
}

// A window closing on a change removes the listener of a view it owned: that
// view, gone by then, must not be told the same change.
TEST(InstrumentLock, AListenerRemovedByAnotherDuringTheTellingIsNotCalled) {
    InstrumentLock lock;
    auto view = std::make_unique<std::vector<std::string>>();
    int viewToken = 0;
    lock.addListener([&](const std::optional<InstrumentLock::Holder>&) {
        lock.removeListener(viewToken);
        view.reset();
    });
    viewToken = lock.addListener([&view](const std::optional<InstrumentLock::Holder>& holder) {
        // Told after its owner went, it would write into freed memory.
        ASSERT_TRUE(view);
        view->push_back(holder ? holder->description : "free");
    });
    ASSERT_TRUE(lock.acquire(lock.newHolderId(), "a"));
    EXPECT_FALSE(view);
}

}  // namespace
