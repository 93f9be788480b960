#pragma once

// Qt ends a program with abort(), and so a core dump, when no platform
// plugin can start: DISPLAY names a display that is not there, or no display
// is set at all. Which plugin Qt tries, and in which order, is its own
// choice (-platform, QT_QPA_PLATFORM, XDG_SESSION_TYPE, its build's default),
// so rather than guess it the watch looks at what Qt says while the
// QApplication is made: a fatal message there becomes a sentence on standard
// error and exit status 1, before any port is opened. Qt's other messages of
// that time are handed on as Qt would have printed them.

namespace window {

class PlatformStartWatch {
public:
    PlatformStartWatch();
    // Hands on the messages held back, to the handler that was there before.
    ~PlatformStartWatch();

    PlatformStartWatch(const PlatformStartWatch&) = delete;
    PlatformStartWatch& operator=(const PlatformStartWatch&) = delete;
};

}  // namespace window
