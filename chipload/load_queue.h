#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "chipload/program_word.h"
#include "lineio/line_control.h"

// Runs the work on the serial lines one job at a time on a thread of its own,
// so that a slow adapter never holds up the window. Only this thread touches
// the lines once the queue exists.
//
// When loads arrive faster than the port takes them, the newest load replaces
// any load that waits and has not started (unless the queue keeps every
// load, or that load is marked to be kept): the load in progress always
// finishes whole, and the last load asked for is always made. Opening a port
// keeps its place in the order.

namespace chipload {

struct LoadJob {
    enum class Kind {
        Open,    // open the port and prepare the time base; sends nothing
        Load,    // load the word, opening the port first when none is open
        Reopen,  // release the port, open it again and load the word
    };

    Kind kind = Kind::Load;
    std::string portName;
    ProgramWord word;          // Load and Reopen
    int value = 0;             // the caller's own mark, e.g. the slider value
    std::uint64_t ticket = 0;  // the caller's own, to find its job again

    // Set for a load queued while the load before it runs, to follow it with
    // no hand-over between (a sweep's next step): asked on the queue's thread
    // just before the load would start. The load is made only when the load
    // before it reached the chip and this says yes; otherwise it is dropped,
    // so a stop or a failure seen meanwhile ends the run after a whole word.
    std::function<bool()> mayStart = {};
    // Made even when a newer load comes while it waits: someone waits for
    // its outcome (a server's client), where a newer value may stand in for
    // one a person only passed on the way (a held key).
    bool keep = false;
};

class LoadQueue {
public:
    // Called on the queue's thread once a job has run, with its outcome.
    using Completion = std::function<void(const LoadJob&, const lineio::LineResult&)>;
    // Called for a job that is dropped before it runs, on the thread that
    // dropped it, with the queue's lock released.
    using Dropped = std::function<void(const LoadJob&)>;

    // What a load does to the loads that wait.
    enum class Waiting {
        Replace,  // it takes their place
        Keep,     // it goes behind them
    };

    // `lines` must outlive the queue.
    LoadQueue(lineio::LineControl& lines, Completion completion, Waiting waiting = Waiting::Replace,
              Dropped dropped = {});
    ~LoadQueue();

    LoadQueue(const LoadQueue&) = delete;
    LoadQueue& operator=(const LoadQueue&) = delete;

    // Queues a job; nothing after finish().
    void submit(LoadJob job);

    // Drops every waiting job for the named port.
    void dropPort(const std::string& portName);

    // Lets the job in progress finish whole (its completion included), drops
    // the jobs that wait and ends the thread. Later jobs are ignored.
    void finish();

    // As finish(), but the last load that waits (if any) is made first, so
    // that what was asked for last is what the chip keeps.
    void finishAfterLastLoad();

    // Whether finish() or finishAfterLastLoad() has begun: what still runs
    // has been chosen by then, and nothing else is taken.
    bool stopping() const;

    // Returns once no job waits or runs and the last completion has returned.
    void waitIdle();

private:
    void run();
    lineio::LineResult execute(const LoadJob& job);
    void stop(bool keepLastLoad);
    void reportDropped(std::deque<LoadJob>& dropped);

    lineio::LineControl& lines_;
    Completion completion_;
    Waiting waitingPolicy_;
    Dropped dropped_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<LoadJob> waiting_;
    bool running_ = false;
    bool stopping_ = false;
    bool draining_ = false;      // stopping, but the jobs that wait still run
    bool lastLoadSent_ = false;  // the worker's own: whether its last load reached the chip
    bool chainBroken_ = false;   // the worker's own: a following load was dropped since
                                 // the last load that follows none
    std::thread worker_;
};

}  // namespace chipload
