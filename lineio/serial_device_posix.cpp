#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

#include "lineio/serial_device.h"

namespace lineio {

namespace {

std::string SystemWords(int error) { return std::system_category().message(error); }

bool SameWords(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// "what (the system's words)", without repeating words that say the same.
std::string WithReason(const std::string& what, const std::string& reason) {
    if (reason.empty() || SameWords(what, reason)) return what;
    return what + " (" + reason + ")";
}

std::string JoinGroupAdvice(const std::string& path) {
    struct stat device {};
    const group* owner = ::stat(path.c_str(), &device) == 0 ? ::getgrgid(device.st_gid) : nullptr;
    const std::string name = owner != nullptr ? owner->gr_name : "";
    if (name.empty() || name == "root") {
        return " You may need to be given access to the device, and then log in again.";
    }
    return " You may need to join the group \"" + name +
           "\", which owns the device, and then log in again.";
}

LineResult OpenFailure(const std::string& shown, const std::string& path, int error) {
    const std::string prefix = "Could not open the serial port " + shown + ": ";
    const std::string reason = SystemWords(error);
    switch (error) {
        case ENOENT:
            return LineResult::Failure(prefix + WithReason("the device does not exist", reason) +
                                       ".");
        case EACCES:
        case EPERM:
            return LineResult::Failure(prefix + WithReason("permission denied", reason) + "." +
                                       JoinGroupAdvice(path));
        case EBUSY:
        case EWOULDBLOCK:
            return LineResult::Failure(prefix +
                                       WithReason("it is in use by another program", reason) + ".");
        case ENOTTY:
            return LineResult::Failure(prefix + WithReason("it is not a serial port", reason) +
                                       ".");
        case ENXIO:
        case ENODEV:
        case EIO:
            return LineResult::Failure(prefix + WithReason("the device is not available", reason) +
                                       ".");
        default:
            return LineResult::Failure(prefix + reason + ".");
    }
}

const char* LineName(Line line) {
    switch (line) {
        case Line::Rts:
            return "RTS";
        case Line::Txd:
            return "TXD";
        case Line::Dtr:
            return "DTR";
    }
    return "?";
}

// Makes a call again for as long as a signal cuts it short, so that each line
// change is made exactly once and a stop signal (which the front ends only
// note) never leaves a word half sent.
//
// Every call made here sets a level, not an edge, so making one again can
// never add an edge even if the first had taken effect. And none of them
// takes effect before an EINTR:
//   TIOCSBRK  the kernel waits for the output to drain and then, if a signal
//             is pending, returns EINTR before it calls the driver to set
//             the break; it does so even under SA_RESTART, which is why the
//             call is repeated here.
//   TIOCCBRK  goes straight to the driver, with no wait and no signal check.
//   TIOCMBIS, TIOCMBIC  the driver's tiocmset; a driver that waits for a lock
//             or the adapter interruptibly gives up before it changes the
//             line (and, under SA_RESTART, the kernel restarts the call).
//   flock, TIOCEXCL, TIOCGEXCL, TIOCNXCL, tcgetattr, tcsetattr(TCSANOW)
//             take a lock or a flag, or change nothing when cut short.
template <typename Call>
int Uninterrupted(Call call) {
    int result = 0;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

class PosixSerialDevice : public SerialDevice {
public:
    PosixSerialDevice(int descriptor, std::string shown)
        : descriptor_(descriptor), shown_(std::move(shown)) {}

    // HUPCL is clear, so closing leaves DTR and RTS as they are. The
    // exclusive mode belongs to the terminal, not to this descriptor, so it
    // is given up by hand; otherwise the port would refuse us next time.
    ~PosixSerialDevice() override {
        Uninterrupted([&] { return ::ioctl(descriptor_, TIOCNXCL); });
        Uninterrupted([&] { return ::flock(descriptor_, LOCK_UN); });
        // Never repeated: on Linux the descriptor is gone even when close
        // says EINTR, and a repeat could close another thread's new one.
        ::close(descriptor_);
    }

    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

    LineResult set(Line line, bool on) override {
        int result = 0;
        if (line == Line::Txd) {
            // The break state holds TXD spacing, which is the line asserted.
            result = Uninterrupted([&] { return ::ioctl(descriptor_, on ? TIOCSBRK : TIOCCBRK); });
        } else {
            const int bit = line == Line::Rts ? TIOCM_RTS : TIOCM_DTR;
            result =
                Uninterrupted([&] { return ::ioctl(descriptor_, on ? TIOCMBIS : TIOCMBIC, &bit); });
        }
        if (result == 0) return LineResult::Success();
        const int error = errno;
        const std::string what = std::string("Could not turn ") + LineName(line) +
                                 (on ? " on" : " off") + " at the serial port " + shown_ + ": ";
        if (error == EIO || error == ENXIO || error == ENODEV) {
            return LineResult::DeviceGone(what + "the adapter seems to have been unplugged (" +
                                          SystemWords(error) + ").");
        }
        return LineResult::Failure(what + SystemWords(error) + ".");
    }

private:
    int descriptor_;
    std::string shown_;
};

// Takes the open terminal for the lines alone; 0 or the errno that refused
// it. `tookExclusive` says whether this call set the exclusive mode, so that
// a failure undoes only what it did.
int TakeForLines(int descriptor, bool& tookExclusive) {
    tookExclusive = false;
    // A terminal can be held exclusively without a lock; then it is in use.
    // A driver that cannot tell says so with ENOTTY or EINVAL: not held.
#ifdef TIOCGEXCL
    int exclusive = 0;
    if (Uninterrupted([&] { return ::ioctl(descriptor, TIOCGEXCL, &exclusive); }) != 0 &&
        errno != ENOTTY && errno != EINVAL) {
        return errno;
    }
    if (exclusive != 0) return EBUSY;
#endif
    // The lock first: failing here must not touch another holder's
    // exclusive mode.
    if (Uninterrupted([&] { return ::flock(descriptor, LOCK_EX | LOCK_NB); }) != 0) return errno;
    if (Uninterrupted([&] { return ::ioctl(descriptor, TIOCEXCL); }) != 0) return errno;
    tookExclusive = true;
    termios settings{};
    if (Uninterrupted([&] { return ::tcgetattr(descriptor, &settings); }) != 0) return errno;
    // A serial port starts with HUPCL set, and its last close would then drop
    // DTR and RTS: a strobe edge to the chip.
    if ((settings.c_cflag & HUPCL) != 0) {
        settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        if (Uninterrupted([&] { return ::tcsetattr(descriptor, TCSANOW, &settings); }) != 0) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::string& path, const std::string& shown,
                                                 LineResult& result) {
    // Non-blocking, so that a port waiting for carrier does not hold us up.
    // A terminal's open can wait for the terminal's lock, and gives up with
    // EINTR when a signal comes; nothing is open then.
    const int descriptor = Uninterrupted(
        [&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (descriptor < 0) {
        result = OpenFailure(shown, path, errno);
        return nullptr;
    }
    if (::isatty(descriptor) == 0) {
        ::close(descriptor);
        result = OpenFailure(shown, path, ENOTTY);
        return nullptr;
    }
    bool tookExclusive = false;
    if (const int error = TakeForLines(descriptor, tookExclusive); error != 0) {
        // The lock goes with the descriptor; the exclusive mode belongs to
        // the terminal and is given back only if this open set it.
        if (tookExclusive) Uninterrupted([&] { return ::ioctl(descriptor, TIOCNXCL); });
        ::close(descriptor);
        result = OpenFailure(shown, path, error);
        return nullptr;
    }
    result = LineResult::Success();
    return std::make_unique<PosixSerialDevice>(descriptor, shown);
}

}  // namespace lineio
