#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// A pseudo-terminal pair for tests: a real terminal device that the code
// under test can open, with no modem lines and no hardware behind it. The
// master side stays with the test, and reads and sets the slave's settings.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        if (const char* name = ::ptsname(master_)) slavePath_ = name;
    }
    ~PseudoTerminal() {
        if (master_ >= 0) ::close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ready() const { return !slavePath_.empty(); }
    // "/dev/pts/3"
    const std::string& slavePath() const { return slavePath_; }
    // "pts/3", as the kernel lists a console
    std::string slaveName() const { return slavePath_.substr(5); }

    // The slave's HUPCL flag; a new pseudo-terminal starts without it, unlike
    // a serial port, so tests set it first.
    bool hangupOnClose() const {
        termios settings{};
        return ::tcgetattr(master_, &settings) == 0 && (settings.c_cflag & HUPCL) != 0;
    }
    bool setHangupOnClose() {
        termios settings{};
        if (::tcgetattr(master_, &settings) != 0) return false;
        settings.c_cflag |= HUPCL;
        return ::tcsetattr(master_, TCSANOW, &settings) == 0;
    }

    // The slave's settings as the master sees them.
    bool settings(termios& out) const { return ::tcgetattr(master_, &out) == 0; }

private:
    int master_ = -1;
    std::string slavePath_;
};
