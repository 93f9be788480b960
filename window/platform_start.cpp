#include "window/platform_start.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace window {

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

QtMessageHandler previous = nullptr;
// Qt's own threads (the X11 event reader) may log while the application is
// being made.
std::mutex heldMutex;
std::vector<HeldMessage> held;

// Qt's X11 plugin says "could not connect to display NAME".
constexpr char kNoDisplay[] = "could not connect to display";

// The sentence for standard error: why the window cannot open.
QString Explained(const QString& fatal) {
    const QString commandLine = QStringLiteral(
        " The command-line modes (--set, --plan, --sweep, --list-ports, --calibrate) and the "
        "server (--serve) need no display.\n");
    for (const HeldMessage& message : held) {
        const qsizetype at = message.text.indexOf(QLatin1String(kNoDisplay));
        if (at < 0) continue;
        const QString name = message.text.mid(at + qsizetype(sizeof kNoDisplay) - 1).trimmed();
        if (name.isEmpty()) {
            return QStringLiteral(
                       "ics307-tune: the window cannot open: there is no display to "
                       "open it on (DISPLAY is not set).") +
                   commandLine;
        }
        return QStringLiteral(
                   "ics307-tune: the window cannot open: the display %1 cannot be "
                   "opened; no X server answers there, or it does not let this user "
                   "in.")
                   .arg(name) +
               commandLine;
    }
    // Another platform, e.g. Wayland with nothing to fall back on, or a
    // plugin that is not installed: Qt's own words follow the sentence.
    QString words;
    for (const HeldMessage& message : held) words += QStringLiteral("\n  ") + message.text;
    words += QStringLiteral("\n  ") + fatal.section(QLatin1Char('\n'), 0, 0).trimmed();
    return QStringLiteral(
               "ics307-tune: the window cannot open: Qt could start none of its "
               "platform plugins to show it with.") +
           commandLine + QStringLiteral("Qt says:") + words + QLatin1Char('\n');
}

void Watch(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::lock_guard lock(heldMutex);
    if (type != QtFatalMsg) {
        held.push_back(
            {type, context.file, context.line, context.function, context.category, text});
        return;
    }
    std::fputs(Explained(text).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Nothing is open yet, and Qt is half made: no clean-up is due or safe.
    std::_Exit(1);
}

}  // namespace

PlatformStartWatch::PlatformStartWatch() { previous = qInstallMessageHandler(Watch); }

PlatformStartWatch::~PlatformStartWatch() {
    qInstallMessageHandler(previous);
    const std::lock_guard lock(heldMutex);
    for (const HeldMessage& m : held) {
        const QMessageLogContext context(m.file.isEmpty() ? nullptr : m.file.constData(), m.line,
                                         m.function.isEmpty() ? nullptr : m.function.constData(),
                                         m.category.isEmpty() ? nullptr : m.category.constData());
        previous(m.type, context, m.text);
    }
    held.clear();
}

}  // namespace window
