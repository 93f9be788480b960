#include "lineio/serial_lines.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QString>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "lineio/port_name.h"
#include "lineio/precise_delay.h"

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace lineio {

namespace {

std::string ToStd(const QString& text) { return text.toLocal8Bit().toStdString(); }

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

// Qt 6.4's QSerialPort::close() on Unix writes back the terminal settings it
// found at open, HUPCL included, and its destructor calls close(). The
// kernel would then drop DTR and RTS as the descriptor closes, and the chip
// would take that for a strobe. So an open port is never closed: its object
// is parked here, never freed, and the system releases the descriptor, HUPCL
// still clear, when the process ends.
void KeepOpenUntilExit(std::unique_ptr<QSerialPort> port) {
    static std::mutex mutex;
    static auto* const kept = new std::vector<QSerialPort*>;
    const std::lock_guard<std::mutex> lock(mutex);
    kept->push_back(port.release());
}

#ifdef Q_OS_UNIX
// Qt leaves HUPCL as it finds it, and a serial port starts with it set.
std::optional<std::string> KeepLinesOnLastClose(int descriptor) {
    termios settings{};
    if (::tcgetattr(descriptor, &settings) != 0) return std::system_category().message(errno);
    if ((settings.c_cflag & HUPCL) == 0) return std::nullopt;
    settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    if (::tcsetattr(descriptor, TCSANOW, &settings) != 0) {
        return std::system_category().message(errno);
    }
    return std::nullopt;
}
#endif

// Qt reports a device that the user may not open and one that another
// program holds alike; on Unix the file's permissions tell them apart.
bool AccessDenied([[maybe_unused]] const std::string& path) {
#ifdef Q_OS_UNIX
    return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM);
#else
    return false;
#endif
}

std::string JoinGroupAdvice(const std::string& path) {
    const std::string group = ToStd(QFileInfo(QString::fromLocal8Bit(path)).group());
    if (group.empty() || group == "root") {
        return " You may need to be given access to the device, and then log in again.";
    }
    return " You may need to join the group \"" + group +
           "\", which owns the device, and then log in again.";
}

LineResult OpenFailure(const std::string& shown, const std::string& path,
                       QSerialPort::SerialPortError error, const std::string& reason) {
    const std::string prefix = "Could not open the serial port " + shown + ": ";
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return LineResult::Failure(prefix + WithReason("the device does not exist", reason) +
                                       ".");
        case QSerialPort::PermissionError:
            if (AccessDenied(path)) {
                return LineResult::Failure(prefix + WithReason("permission denied", reason) + "." +
                                           JoinGroupAdvice(path));
            }
            return LineResult::Failure(prefix +
                                       WithReason("it is in use by another program", reason) + ".");
        case QSerialPort::UnsupportedOperationError:
            return LineResult::Failure(prefix + WithReason("it is not a serial port", reason) +
                                       ".");
        case QSerialPort::ResourceError:
            return LineResult::Failure(prefix + WithReason("the device is not available", reason) +
                                       ".");
        default:
            return LineResult::Failure(prefix + reason + ".");
    }
}

}  // namespace

SerialLines::SerialLines() : SerialLines(&ConsoleGuard::SystemConsoleNames) {}

SerialLines::SerialLines(ConsoleGuard::NameSource consoleNames)
    : guard_(std::move(consoleNames)), port_(std::make_unique<QSerialPort>()) {}

SerialLines::~SerialLines() {
    if (port_ && port_->isOpen()) KeepOpenUntilExit(std::move(port_));
}

bool SerialLines::isOpen() const { return port_->isOpen(); }

void SerialLines::CLOSECOM() {
    if (port_->isOpen()) {
        KeepOpenUntilExit(std::move(port_));
        port_ = std::make_unique<QSerialPort>();
    }
}

void SerialLines::TIMEINIT() { PrepareTimeBase(); }

void SerialLines::DELAY(double milliseconds) { PreciseDelay(milliseconds); }

LineResult SerialLines::RTS(int state) { return change(Line::Rts, state); }
LineResult SerialLines::TXD(int state) { return change(Line::Txd, state); }
LineResult SerialLines::DTR(int state) { return change(Line::Dtr, state); }

LineResult SerialLines::OPENCOM(const std::string& portName) {
    if (portName.empty()) {
        return LineResult::Failure("Could not open a serial port: no port was named.");
    }
    const std::string path = DevicePathFor(portName);
    if (isOpen()) {
        if (path == devicePath_) return LineResult::Success();
        return LineResult::Failure("The serial port " + devicePath_ + " is already open; " + path +
                                   " was not opened.");
    }
    devicePath_ = path;
    if (LineResult refused = guard_.check(path); !refused) return refused;
    return open(path);
}

LineResult SerialLines::open(const std::string& path) {
    std::string target = path;
#ifdef Q_OS_UNIX
    // Qt names its lock file after the path it is given; the device's own
    // name makes it the same lock that other programs take. (On Windows the
    // lookup itself would open the port once, and there is no lock file.)
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (!error) target = resolved.string();
#endif

    port_->setPortName(QString::fromLocal8Bit(target));
    port_->setFlowControl(QSerialPort::NoFlowControl);
    port_->clearError();
    // Write-only: nothing is read, and no read notifier is needed.
    if (!port_->open(QIODevice::WriteOnly)) {
        return OpenFailure(path, target, port_->error(), ToStd(port_->errorString()));
    }
#ifdef Q_OS_UNIX
    if (std::optional<std::string> reason = KeepLinesOnLastClose(port_->handle())) {
        port_->close();
        return LineResult::Failure("Could not open the serial port " + path +
                                   ": its lines could not be kept as set for when the program "
                                   "ends (" +
                                   *reason + ").");
    }
#endif
    return LineResult::Success();
}

LineResult SerialLines::change(Line line, int state) {
    const char* name = line == Line::Rts ? "RTS" : line == Line::Txd ? "TXD" : "DTR";
    if (state != LINE_OFF && state != LINE_ON) {
        return LineResult::Failure(std::string("Could not set ") + name + ": " +
                                   std::to_string(state) +
                                   " is not a line state (0 is off, 1 is on).");
    }
    const char* sense = state == LINE_ON ? " on" : " off";
    if (!isOpen()) {
        return LineResult::Failure(std::string("Could not turn ") + name + sense +
                                   ": the serial port is not open.");
    }
    port_->clearError();
    const bool on = state == LINE_ON;
    bool done = false;
    switch (line) {
        case Line::Rts:
            done = port_->setRequestToSend(on);
            break;
        case Line::Txd:
            done = port_->setBreakEnabled(on);
            break;
        case Line::Dtr:
            done = port_->setDataTerminalReady(on);
            break;
    }
    if (done) return LineResult::Success();
    return LineResult::Failure(std::string("Could not turn ") + name + sense +
                               " at the serial port " + devicePath_ + ": " +
                               ToStd(port_->errorString()) + ".");
}

}  // namespace lineio
