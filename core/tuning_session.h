#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chipload/load_queue.h"
#include "core/update_cycle.h"
#include "lineio/line_control.h"
#include "planning/divider_search.h"

// One tuning session: the port the chip hangs on, the queue that loads it,
// the value last asked for and whether it reached the chip, and the watch for
// a port that has gone away. Every front end (the window, the command line,
// the server) tunes through one, so they agree on what a load, a port switch,
// a replug and a close do. No toolkit: a front end with an event loop calls
// pollReplug() from a timer of its own.

namespace core {

class TuningSession {
public:
    // How often a front end should poll for a port that has gone away, in
    // milliseconds: at most twice a second.
    static constexpr int REPLUG_POLL_MS = 500;

    // What happens to a load that waits when a newer one comes.
    enum class Waiting {
        Replace,  // the newer one takes its place (the window: held keys skip values)
        Keep,     // every load is made, in the order asked (the server)
    };

    // Whether the value last asked for on the current port reached the chip.
    enum class Delivery {
        NothingSent,  // no load has finished on this port yet
        Sent,
        NotSent,
    };

    // Called on the queue's thread after each job, once the session's own
    // state has taken it in. `current` is false for a job of a port that has
    // been left since: its outcome says nothing about the chip in use now.
    using Listener = std::function<void(const chipload::LoadJob& job,
                                        const lineio::LineResult& result, bool current)>;
    // Whether the named port is there again (an adapter plugged back in).
    using PortProber = std::function<bool(const std::string&)>;

    // What happens in the session, told to each front end that shares it
    // with another (the window serving as a front panel), so that each one
    // shows what the others asked for. `asker` is what the asking front end
    // passed with its request, to know its own; null when it passed none.
    class Watcher {
    public:
        virtual ~Watcher() = default;
        // A load asked for, on the asking thread, before it is queued.
        virtual void requested(const CyclePlan& /*plan*/, const void* /*asker*/) {}
        // The reference set, on the setting thread.
        virtual void referenceSet(double /*referenceKhz*/, const void* /*asker*/) {}
        // A job done, as the Listener is told, on the queue's thread.
        virtual void jobDone(const chipload::LoadJob& /*job*/, const lineio::LineResult& /*result*/,
                             bool /*current*/) {}
        // A load or reload dropped before it ran (a newer load took its
        // place, its port was left, or the session ended), on the thread
        // that dropped it.
        virtual void jobDropped(const chipload::LoadJob& /*job*/) {}
    };

    // `lines` must outlive the session. Nothing is opened or sent until
    // open(), a load or a port switch.
    TuningSession(lineio::LineControl& lines, std::string portName, Waiting waiting,
                  Listener listener = {});
    // Lets the load in progress finish whole and drops the rest; see close()
    // for the gentler end.
    ~TuningSession();

    TuningSession(const TuningSession&) = delete;
    TuningSession& operator=(const TuningSession&) = delete;

    std::string portName() const;

    // Opens the port (and prepares the time base); sends nothing.
    void open();

    // Makes `portName` the session's port: every job of the port left that
    // still waits is dropped (a reload among them), the new port is opened,
    // and nothing counts as sent on it until a load there has been made.
    // The session's own port, by any of its names (lineio::SameDevice),
    // changes nothing: the loads that wait, what reached the chip and the
    // watch for a replug all stay. Returns whether the port changed.
    bool choosePort(const std::string& portName);

    // Queues one whole update cycle's load of `sliderValue` (10 kHz units),
    // opening the port first while it is not open. Returns at once, with the
    // load's ticket (chipload::LoadJob::ticket). With `keep`, a newer load
    // never takes its place while it waits (chipload::LoadJob::keep).
    std::uint64_t request(int sliderValue, const void* asker = nullptr, bool keep = false);
    // The same for a plan the caller has made already (with the session's
    // reference), so that the divider search is not run twice.
    std::uint64_t request(const CyclePlan& plan, const void* asker = nullptr, bool keep = false);

    // Queues the load and returns its outcome once it has been made (or a
    // failure when it was dropped first: replaced, or the port left); the
    // loads of other callers keep their order around it. Never from the
    // listener, which runs on the thread that makes the load.
    lineio::LineResult loadNow(int sliderValue);
    lineio::LineResult loadNow(const CyclePlan& plan);

    // What became of a load queued with queueLoad(): whether it was made at
    // all, and its outcome (for one dropped first, why it was not made).
    struct Outcome {
        bool made = false;
        lineio::LineResult result = lineio::LineResult::Success();
    };
    // Queues the load and returns at once; the future is ready once the load
    // has been made or dropped. With `mayStart` it is a load that follows the
    // one queued before it (chipload::LoadJob::mayStart): queued while that
    // one runs, it starts as soon as that one ends, when that one reached the
    // chip and `mayStart`, asked on the loads' thread, says yes. Its future
    // is never waited for from the listener, whose thread makes the load.
    std::future<Outcome> queueLoad(const CyclePlan& plan, std::function<bool()> mayStart = {});

    // The reference the session plans its loads with, 20000 kHz until set.
    // Loads already queued keep the words they were planned with.
    void setReference(double referenceKhz, const void* asker = nullptr);
    double referenceKhz() const;

    // Watchers are told from then on. Once removeWatcher() returns, the
    // watcher is not called again, nor still running on another thread; so
    // it is never called from within a watcher's own call.
    void addWatcher(Watcher* watcher);
    void removeWatcher(Watcher* watcher);

    // The last load that finished on the current port, a reload after a
    // replug included: the value it loaded and whether it reached the chip.
    struct FinishedLoad {
        int value = 0;
        bool sent = false;
    };

    std::optional<int> lastRequested() const;
    Delivery lastDelivery() const;
    std::optional<FinishedLoad> lastFinished() const;
    // Whether the chip holds the value last asked for: the last load to
    // finish is the load of that request (or the reload that made up for
    // it), and it reached the chip. False while that load waits or runs,
    // even when an earlier load of the same value got through.
    bool lastRequestOnChip() const;

    // After a load that found the device gone: when the port is there again
    // (by `present`), queues the one reload of the value last asked for that
    // the session ever makes on its own, and returns true. Nothing while such
    // a reload waits or once a load has reached the chip.
    bool pollReplug(const PortProber& present);
    // Whether the session is waiting for its port to come back.
    bool watchingForReplug() const;

    // Ends the session as a window closes: the load in progress finishes,
    // then the value last asked for is loaded if it still waits, and nothing
    // else; a port that has gone away ends it at once. Later calls do nothing.
    void close();
    // Whether close() (or the end of the session) has begun: by then it has
    // chosen what still runs, and the queue takes nothing else.
    bool closing() const;

    // Returns once no job waits or runs and the last listener call returned.
    void waitIdle();

private:
    struct Waiters;

    CyclePlan planWithReference(int sliderValue) const;
    std::uint64_t submitLoad(const CyclePlan& plan, std::promise<Outcome>* waiter,
                             std::function<bool()> mayStart = {}, bool keep = false);
    // Calls `tell` for each watcher, holding watchersMutex_ so that a
    // watcher being removed waits for its call to end.
    void tellWatchers(const std::function<void(Watcher&)>& tell);
    void jobDone(const chipload::LoadJob& job, const lineio::LineResult& result);
    void jobDropped(const chipload::LoadJob& job);
    // The caller of loadNow() or queueLoad() waiting for the job, if any;
    // under mutex_.
    std::optional<std::promise<Outcome>> takeWaiter(const chipload::LoadJob& job);
    // lastDelivery() with the lock held: what the last finished load says.
    Delivery deliveryLocked() const;

    Listener listener_;
    // Recursive: a watcher's call may lead to another on the same thread (a
    // load that drops the one it replaces).
    std::recursive_mutex watchersMutex_;
    std::vector<Watcher*> watchers_;

    mutable std::mutex mutex_;
    std::string portName_;
    double referenceKhz_ = planning::REFERENCE_KHZ;
    std::optional<int> lastRequested_;
    // Every load asked for has a ticket of its own, the reload the ticket of
    // the request it makes up for.
    std::uint64_t lastTicket_ = 0;
    std::optional<FinishedLoad> finished_;
    std::uint64_t finishedTicket_ = 0;
    bool watching_ = false;      // a load found the device gone; not sent since
    bool reloadQueued_ = false;  // the one reload waits or runs
    std::uint64_t nextTicket_ = 1;
    std::unique_ptr<Waiters> waiters_;

    // Last, so that its thread ends before the state above goes.
    std::unique_ptr<chipload::LoadQueue> queue_;
};

}  // namespace core
