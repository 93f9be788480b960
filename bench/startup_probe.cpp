// Starts the tool's window as the program does and quits as soon as the
// window has painted itself, printing how long that took and the peak memory
// by then. A line that does nothing stands in for the serial port.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/quiet_line.h"
#include "window/form1.h"

namespace {

// The process's peak resident memory so far, in KiB, as the kernel counts it.
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock) : clock_(clock) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Once this paint is done the window is on screen.
            QTimer::singleShot(0, qApp, [this] {
                std::printf("shown_ms %.2f\npeak_kib %ld\n",
                            static_cast<double>(clock_.nsecsElapsed()) / 1e6, PeakResidentKiB());
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& clock_;
    bool seen_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QuietLine lines;
    window::Form1 form(lines);
    FirstPaint firstPaint(clock);
    form.installEventFilter(&firstPaint);
    form.show();
    return app.exec();
}
