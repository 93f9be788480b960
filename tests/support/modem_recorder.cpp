// A stand-in for a USB serial adapter's modem lines, preloaded into a program
// under test (LD_PRELOAD). On a pseudo-terminal the kernel refuses the
// modem-control calls, so this library answers them itself for every
// pseudo-terminal slave, keeps the lines' state, and records each call with a
// time stamp for decode_recording. Everything else goes to the system.
//
// Environment:
//   MODEM_RECORDER_LOG=path         one line per answered call, appended
//   MODEM_RECORDER_LATENCY_US=n     each answered call takes n microseconds
//   MODEM_RECORDER_UNPLUG_FILE=path while it exists, answered calls fail (EIO)
//
// A record: "<CLOCK_MONOTONIC ns> <pid> <what> <ok|EIO>", what being one of
// RTS=1 RTS=0 DTR=1 DTR=0 TXD=1 TXD=0 READ.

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

// The adapter's round trip. Spinning keeps it exact at a millisecond and
// below, where a sleep would add the scheduler's wake-up on top.
void Latency() {
    static const long long latencyNs = [] {
        const char* text = std::getenv("MODEM_RECORDER_LATENCY_US");
        return text != nullptr ? std::atoll(text) * 1000LL : 0LL;
    }();
    if (latencyNs <= 0) return;
    const long long until = NowNs() + latencyNs;
    while (NowNs() < until) {
    }
}

bool Unplugged() {
    const char* path = std::getenv("MODEM_RECORDER_UNPLUG_FILE");
    return path != nullptr && *path != '\0' && ::access(path, F_OK) == 0;
}

void Record(const char* what, bool ok) {
    static const int log = [] {
        const char* path = std::getenv("MODEM_RECORDER_LOG");
        if (path == nullptr || *path == '\0') return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }();
    if (log < 0) return;
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%lld %ld %s %s\n", NowNs(),
                                     static_cast<long>(::getpid()), what, ok ? "ok" : "EIO");
    // One write, so that lines of several processes never interleave.
    if (length > 0 && ::write(log, line, static_cast<size_t>(length)) < 0) {
        // A record that cannot be written is lost; the call is still answered.
    }
}

const char* Change(const char* on, const char* off, bool state) { return state ? on : off; }

// Answers one modem-control or break call; the lock is held.
int Answer(dev_t device, unsigned long request, int* argument) {
    Latency();
    FakedLines& lines = LinesOf(device);
    const bool failing = Unplugged();
    const auto finish = [failing](const char* what) {
        Record(what, !failing);
        return failing;
    };
    bool failed = false;
    switch (request) {
        case TIOCMGET:
            failed = finish("READ");
            if (!failed) *argument = lines.bits;
            break;
        case TIOCSBRK:
        case TIOCCBRK: {
            const bool on = request == TIOCSBRK;
            failed = finish(Change("TXD=1", "TXD=0", on));
            if (!failed) lines.txd = on;
            break;
        }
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
        return Answer(device, request, static_cast<int*>(argument));
    }
    return RealIoctl()(fd, request, argument);
}
