// Renders the window as docs/window.png shows it: the program's own widgets
// on the offscreen platform and an in-memory line, after a move of the
// slider. Not a test; run it by hand to refresh the picture:
//   build/release/tests/window/render_window_screenshot docs/window.png
#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QTextStream>

#include "tests/support/memory_line.h"
#include "window/form1.h"

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: render_window_screenshot OUTPUT.png\n";
        return 2;
    }
    testsupport::MemoryLine line;
    window::Form1 form(line);
    form.show();
    form.findChild<QScrollBar*>("HScroll1")->setValue(12345);
    // The bytes show once their load has finished, on the loads' thread.
    form.waitForLoads();
    return form.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
