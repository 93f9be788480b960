// The serial device on Windows, over the Win32 communications calls:
//
//   open   CreateFileW("\\.\COM7", read and write, share mode 0 so that no
//          other program can hold the port at the same time, OPEN_EXISTING),
//          then GetCommState to tell a serial port from any other file.
//   RTS    on: EscapeCommFunction(SETRTS)    off: EscapeCommFunction(CLRRTS)
//   TXD    on: EscapeCommFunction(SETBREAK)  off: EscapeCommFunction(CLRBREAK)
//          (on is the break, spacing, state: no character is ever sent)
//   DTR    on: EscapeCommFunction(SETDTR)    off: EscapeCommFunction(CLRDTR)
//   close  CloseHandle.
//
// The port's settings (its DCB) are left as they are found. SetCommState
// would drive DTR and RTS to the levels its DCB names, which need not be the
// levels that the last load left on the lines, so it is not called for a
// port whose DTR and RTS are under the program's control (DTR_CONTROL_ENABLE
// or _DISABLE, RTS_CONTROL_ENABLE or _DISABLE): the driver then keeps each
// line as EscapeCommFunction last set it. Only a line that another program
// left under hardware handshake (DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE
// or _TOGGLE), which the driver drives itself and refuses to set, is handed
// back as _DISABLE, since otherwise the lines could not be driven at all;
// that one SetCommState also sets the other line to its DCB's level.
//
// Windows has no HUPCL: nothing asks the driver to keep the lines when the
// port is closed, as it is at the latest when the program ends. Microsoft's
// sample serial driver drops DTR and RTS then, and USB adapters' drivers do
// as they please; so on Windows the lines are only sure to hold their levels
// while the program holds the port.
//
// No test runs this file: no test opens a port. The Windows cross build
// compiles it, and its correctness on Windows rests on review.

#include "lineio/serial_device.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cctype>
#include <string>
#include <utility>

namespace lineio {

namespace {

// Port names and messages are 8-bit text in the system's ANSI code page, as
// the command line and Qt's local 8-bit conversions have them.
std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Narrow(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// The system's own words for an error code, without the closing full stop
// and line break, so that they fit inside a sentence.
std::string SystemMessage(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message = Narrow(buffer, static_cast<int>(length));
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!message.empty() && (std::isspace(static_cast<unsigned char>(message.back())) != 0 ||
                                message.back() == '.')) {
        message.pop_back();
    }
    if (message.empty()) message = "system error " + std::to_string(error);
    return message;
}

std::string WithReason(const std::string& what, DWORD error) {
    return what + " (" + SystemMessage(error) + ")";
}

// A bare device name ("COM7", or a virtual port's own name) is opened in the
// device namespace: only COM1 to COM9 are found without it. A name with a
// path in it is taken as given.
std::wstring DeviceNamespacePath(const std::string& path) {
    if (path.find_first_of("\\/") != std::string::npos) return Widen(path);
    return L"\\\\.\\" + Widen(path);
}

LineResult OpenFailure(const std::string& shown, DWORD error) {
    const std::string prefix = "Could not open the serial port " + shown + ": ";
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return LineResult::Failure(prefix + WithReason("the device does not exist", error) +
                                       ".");
        // A port is opened by one program at a time; Windows says "access
        // denied" to the second, and there is no per-user permission on a
        // COM port to blame instead.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return LineResult::Failure(prefix +
                                       WithReason("it is in use by another program", error) + ".");
        case ERROR_NOT_READY:
        case ERROR_GEN_FAILURE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
            return LineResult::Failure(prefix + WithReason("the device is not available", error) +
                                       ".");
        default:
            return LineResult::Failure(prefix + SystemMessage(error) + ".");
    }
}

// The codes with which a USB adapter's driver answers once the adapter has
// been pulled out: the handle stays, the device behind it is gone.
bool DeviceGone(DWORD error) {
    switch (error) {
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_FILE_NOT_FOUND:
            return true;
        default:
            return false;
    }
}

// Codes that an unplugged adapter gives, but a port still there gives too:
// ERROR_OPERATION_ABORTED while an earlier program's abort-on-error setting
// holds an error that no one cleared with ClearCommError, and
// ERROR_GEN_FAILURE or ERROR_ACCESS_DENIED from a driver that could not do
// this one request (a break the adapter cannot send). Taking them for an
// unplug would reopen the port twice a second, and each close drops DTR: a
// strobe edge each time.
bool MaybeGone(DWORD error) {
    switch (error) {
        case ERROR_OPERATION_ABORTED:
        case ERROR_GEN_FAILURE:
        case ERROR_ACCESS_DENIED:
            return true;
        default:
            return false;
    }
}

class WindowsSerialDevice final : public SerialDevice {
public:
    WindowsSerialDevice(HANDLE handle, std::string shown)
        : handle_(handle), shown_(std::move(shown)) {}
    ~WindowsSerialDevice() override { ::CloseHandle(handle_); }

    WindowsSerialDevice(const WindowsSerialDevice&) = delete;
    WindowsSerialDevice& operator=(const WindowsSerialDevice&) = delete;

    LineResult set(Line line, bool on) override {
        DWORD function = 0;
        const char* name = "";
        switch (line) {
            case Line::Rts:
                function = on ? SETRTS : CLRRTS;
                name = "RTS";
                break;
            case Line::Txd:
                function = on ? SETBREAK : CLRBREAK;
                name = "TXD";
                break;
            case Line::Dtr:
                function = on ? SETDTR : CLRDTR;
                name = "DTR";
                break;
        }
        if (::EscapeCommFunction(handle_, function)) return LineResult::Success();

        DWORD error = ::GetLastError();
        const std::string what = std::string("Could not turn ") + name + (on ? " on" : " off") +
                                 " at the serial port " + shown_ + ": ";
        if (MaybeGone(error)) {
            // A port that is still there answers ClearCommError, which also
            // lifts an abort-on-error stop; then the change is tried once
            // more. A handle whose device is gone answers nothing.
            DWORD comErrors = 0;
            COMSTAT status{};
            if (!::ClearCommError(handle_, &comErrors, &status)) {
                return LineResult::DeviceGone(
                    what + WithReason("the adapter seems to have been unplugged", error) +
                    "; it no longer answers at all.");
            }
            if (::EscapeCommFunction(handle_, function)) return LineResult::Success();
            error = ::GetLastError();
            if (!DeviceGone(error)) {
                return LineResult::Failure(
                    what +
                    WithReason("the port is there but refused the change, again after its "
                               "error state was cleared",
                               error) +
                    ".");
            }
        }
        if (DeviceGone(error)) {
            return LineResult::DeviceGone(
                what + WithReason("the adapter seems to have been unplugged", error) + ".");
        }
        return LineResult::Failure(what + SystemMessage(error) + ".");
    }

private:
    HANDLE handle_;
    std::string shown_;
};

}  // namespace

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::string& path, const std::string& shown,
                                                 LineResult& result) {
    const HANDLE handle =
        ::CreateFileW(DeviceNamespacePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result = OpenFailure(shown, ::GetLastError());
        return nullptr;
    }

    DCB settings{};
    settings.DCBlength = sizeof(settings);
    if (!::GetCommState(handle, &settings)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        result = LineResult::Failure("Could not open the serial port " + shown + ": " +
                                     WithReason("it is not a serial port", error) + ".");
        return nullptr;
    }

    const bool dtrHandshake = settings.fDtrControl == DTR_CONTROL_HANDSHAKE;
    const bool rtsHandshake =
        settings.fRtsControl == RTS_CONTROL_HANDSHAKE || settings.fRtsControl == RTS_CONTROL_TOGGLE;
    if (dtrHandshake || rtsHandshake) {
        if (dtrHandshake) settings.fDtrControl = DTR_CONTROL_DISABLE;
        if (rtsHandshake) settings.fRtsControl = RTS_CONTROL_DISABLE;
        if (!::SetCommState(handle, &settings)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(handle);
            result = LineResult::Failure(
                "Could not open the serial port " + shown + ": " +
                WithReason("its RTS and DTR lines could not be taken off hardware handshake",
                           error) +
                ".");
            return nullptr;
        }
    }

    result = LineResult::Success();
    return std::make_unique<WindowsSerialDevice>(handle, shown);
}

}  // namespace lineio
