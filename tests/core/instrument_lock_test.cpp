// The lock that gives the chip one owner at a time: who may take it, who may
// give it back, breaking it, and what its listeners are told of each change.

#include "core/instrument_lock.h"

#include <gtest/gtest.h>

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

}  // namespace
