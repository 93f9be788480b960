// A stand-in for a USB serial adapter's modem lines, preloaded into a program
// under test (LD_PRELOAD). On a pseudo-terminal the kernel refuses the
// modem-control calls, so this library answers them itself for every
// pseudo-terminal slave, keeps the lines' state, and records each call with a
// time stamp for decode_recording. Everything else goes to the system.
//
// The break calls (TXD) go to the kernel as well, which takes them on a
// pseudo-terminal and does nothing with them, so that what the kernel does
// around them is real: it answers TIOCSBRK with EINTR when a signal is
// pending, before the break is set, even under SA_RESTART. Such a call is
// recorded as EINTR and leaves the line as it was. An adapter's round trip
// on a break call is spent in the kernel, in repeated break calls, as a USB
// adapter spends it waiting in its driver; so a signal that arrives during a
// break call meets the kernel, not this library.
//
// Environment:
//   MODEM_RECORDER_LOG=path         one line per answered call, appended
//   MODEM_RECORDER_LATENCY_US=n     each answered call takes n microseconds
//   MODEM_RECORDER_UNPLUG_FILE=path while it exists, answered calls fail (EIO)
//   MODEM_RECORDER_HOLD_FILE=path   while it exists, the process may take DTR
//                                   low only as many times in all as the
//                                   number the file holds; the call beyond
//                                   waits until the number grows or the file
//                                   goes (a minute at most)
//
// A load begins by taking DTR (the strobe) low, so the hold file lets a test
// hold the next load before its first line change and let loads start one at
// a time, however slow or busy the machine: the order it checks is then
// fixed by the test, not by a race against the load's duration.
//
// A record: "<CLOCK_MONOTONIC ns> <pid> <what> <ok|EIO|EINTR>", what being one
// of RTS=1 RTS=0 DTR=1 DTR=0 TXD=1 TXD=0 READ.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

struct FakedLines {
    dev_t device = 0;
    int bits = TIOCM_DTR | TIOCM_RTS;  // as a port is after open
    bool txd = false;
};

// A test drives a handful of pseudo-terminals at most.
constexpr int kMaxDevices = 64;
FakedLines devices[kMaxDevices];
int deviceCount = 0;
std::mutex stateMutex;

IoctlFunction RealIoctl() {
    static const auto real = reinterpret_cast<IoctlFunction>(::dlsym(RTLD_NEXT, "ioctl"));
    return real;
}

// Unix98 pseudo-terminal slaves have majors 136..143.
bool IsPtySlave(int fd, dev_t& device) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned major = ::major(st.st_rdev);
    if (major < 136 || major > 143) return false;
    device = st.st_rdev;
    return true;
}

FakedLines& LinesOf(dev_t device) {
    for (int i = 0; i < deviceCount; ++i) {
        if (devices[i].device == device) return devices[i];
    }
    FakedLines& fresh = devices[deviceCount < kMaxDevices ? deviceCount++ : kMaxDevices - 1];
    fresh = FakedLines{};
    fresh.device = device;
    return fresh;
}

long long NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long long LatencyNs() {
    static const long long latencyNs = [] {
        const char* text = std::getenv("MODEM_RECORDER_LATENCY_US");
        return text != nullptr ? std::atoll(text) * 1000LL : 0LL;
    }();
    return latencyNs;
}

// The adapter's round trip. Spinning keeps it exact at a millisecond and
// below, where a sleep would add the scheduler's wake-up on top.
void Latency() {
    if (LatencyNs() <= 0) return;
    const long long until = NowNs() + LatencyNs();
    while (NowNs() < until) {
    }
}

// A break call as the kernel makes it, for the adapter's round trip and at
// least once: 0, EINTR when a signal cut it short, or -1 when the kernel
// takes no break calls on this device.
int KernelBreak(int fd, unsigned long request) {
    const long long until = NowNs() + LatencyNs();
    do {
        if (RealIoctl()(fd, request, nullptr) != 0) return errno == EINTR ? EINTR : -1;
    } while (NowNs() < until);
    return 0;
}

bool Unplugged() {
    const char* path = std::getenv("MODEM_RECORDER_UNPLUG_FILE");
    return path != nullptr && *path != '\0' && ::access(path, F_OK) == 0;
}

void Record(const char* what, const char* result) {
    static const int log = [] {
        const char* path = std::getenv("MODEM_RECORDER_LOG");
        if (path == nullptr || *path == '\0') return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }();
    if (log < 0) return;
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%lld %ld %s %s\n", NowNs(),
                                     static_cast<long>(::getpid()), what, result);
    // One write, so that lines of several processes never interleave.
    if (length > 0 && ::write(log, line, static_cast<size_t>(length)) < 0) {
        // A record that cannot be written is lost; the call is still answered.
    }
}

const char* Change(const char* on, const char* off, bool state) { return state ? on : off; }

// The number a hold file holds; -1 when there is none. Anything that is not
// a number holds everything.
long long HeldAt() {
    const char* path = std::getenv("MODEM_RECORDER_HOLD_FILE");
    if (path == nullptr || *path == '\0') return -1;
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return -1;
    char text[32] = {};
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    return length > 0 ? std::atoll(text) : 0;
}

// Waits while a hold file allows no more DTR falls than this process has
// made already; bounded, so that a test that forgets its hold file slows
// the program down but never hangs it.
void PassTheHold() {
    static long long fallsMade = 0;
    const long long giveUp = NowNs() + 60LL * 1000000000LL;
    for (long long allowed = HeldAt(); allowed >= 0 && fallsMade >= allowed && NowNs() < giveUp;
         allowed = HeldAt()) {
        ::usleep(1000);
    }
    ++fallsMade;
}

// Whether the call takes DTR low, and so is recorded as DTR=0.
bool FallsDtr(unsigned long request, const int* argument, const FakedLines& lines) {
    if (request == TIOCMBIC) return (*argument & TIOCM_DTR) != 0;
    if (request == TIOCMSET) return (*argument & TIOCM_DTR) == 0 && (lines.bits & TIOCM_DTR) != 0;
    return false;
}

// Answers one modem-control or break call; the lock is held.
int Answer(int fd, dev_t device, unsigned long request, int* argument) {
    FakedLines& lines = LinesOf(device);
    if (FallsDtr(request, argument, lines)) PassTheHold();
    const bool failing = Unplugged();
    if ((request == TIOCSBRK || request == TIOCCBRK) && !failing) {
        const bool on = request == TIOCSBRK;
        const char* what = Change("TXD=1", "TXD=0", on);
        const int kernel = KernelBreak(fd, request);
        if (kernel == EINTR) {
            Record(what, "EINTR");
            errno = EINTR;
            return -1;
        }
        // A kernel without break calls on this device: answered here.
        if (kernel != 0) Latency();
        Record(what, "ok");
        lines.txd = on;
        return 0;
    }
    Latency();
    const auto finish = [failing](const char* what) {
        Record(what, failing ? "EIO" : "ok");
        return failing;
    };
    bool failed = false;
    switch (request) {
        case TIOCMGET:
            failed = finish("READ");
            if (!failed) *argument = lines.bits;
            break;
        case TIOCSBRK:
        case TIOCCBRK:
            failed = finish(Change("TXD=1", "TXD=0", request == TIOCSBRK));
            break;
        case TIOCMBIS:
        case TIOCMBIC:
        case TIOCMSET: {
            const int asked = *argument;
            int next = lines.bits;
            if (request == TIOCMBIS) next |= asked & (TIOCM_RTS | TIOCM_DTR);
            if (request == TIOCMBIC) next &= ~(asked & (TIOCM_RTS | TIOCM_DTR));
            if (request == TIOCMSET) next = asked & (TIOCM_RTS | TIOCM_DTR);
            // BIS and BIC record each line they name; SET the lines it changes.
            const int named = request == TIOCMSET ? (next ^ lines.bits) : asked;
            if ((named & TIOCM_RTS) != 0) {
                failed = finish(Change("RTS=1", "RTS=0", (next & TIOCM_RTS) != 0)) || failed;
            }
            if ((named & TIOCM_DTR) != 0) {
                failed = finish(Change("DTR=1", "DTR=0", (next & TIOCM_DTR) != 0)) || failed;
            }
            if (!failed) lines.bits = next;
            break;
        }
        default:
            break;
    }
    if (failed) {
        errno = EIO;
        return -1;
    }
    return 0;
}

bool Answered(unsigned long request) {
    switch (request) {
        case TIOCMGET:
        case TIOCMBIS:
        case TIOCMBIC:
        case TIOCMSET:
        case TIOCSBRK:
        case TIOCCBRK:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);

    dev_t device = 0;
    if (Answered(request) && IsPtySlave(fd, device)) {
        const std::lock_guard<std::mutex> lock(stateMutex);
        return Answer(fd, device, request, static_cast<int*>(argument));
    }
    return RealIoctl()(fd, request, argument);
}
