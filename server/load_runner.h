#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/tuning_session.h"

// Makes the server's loads one at a time, in the order they were asked for,
// on a thread of its own, so that the event loop keeps serving the other
// clients while a load runs. Each load is a whole update cycle on the tuning
// session; its outcome is handed back with the caller's ticket.

namespace server {

class LoadRunner {
public:
    // Called on the runner's thread once a load is done.
    using Done = std::function<void(std::uint64_t ticket, const lineio::LineResult& result)>;

    LoadRunner(core::TuningSession& session, Done done);
    // Ends as finish() does.
    ~LoadRunner();

    LoadRunner(const LoadRunner&) = delete;
    LoadRunner& operator=(const LoadRunner&) = delete;

    void submit(std::uint64_t ticket, int sliderValue);

    // Lets the load in progress finish (its Done included), drops those that
    // wait, and ends the thread.
    void finish();

private:
    void run();

    core::TuningSession& session_;
    Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::uint64_t, int>> waiting_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace server
