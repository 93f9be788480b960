#include "window/run_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "core/stop_signal.h"
#include "lineio/serial_lines.h"
#include "settings/port_setting.h"
#include "settings/preset_setting.h"
#include "settings/reference_setting.h"
#include "window/form1.h"

namespace window {

namespace {

// How often a stop signal is looked for: soon enough for a logout or a
// service manager, rare enough to cost nothing.
constexpr int kStopPollMs = 50;

}  // namespace

int RunWindow(QApplication& app, const std::optional<std::string>& portOption,
              std::optional<core::StopSignalsElsewhere>& toolkitThreads,
              std::optional<double> referenceOption) {
    // A port named for this run is not remembered; one chosen in the menu is.
    const std::string portName = portOption ? *portOption : settings::RememberedPort();

    // SIGTERM (a logout, kill, a service manager), SIGINT and SIGHUP close the
    // window as Alt+F4 does, before the port is opened: the load in progress
    // finishes and the value shown is loaded. The handler only notes the
    // signal; the window looks for it on a timer.
    core::CatchStopSignals();

    // Declared before the window, which loads through it until it closes.
    lineio::SerialLines lines;
    // Only the loads' thread, which the window starts now, takes the stop
    // signals: this thread and the toolkit's leave them to it. So a line
    // call that a signal cuts short is one of a load, which makes it again,
    // and the window only looks at the flag on a timer.
    toolkitThreads.reset();
    Form1 form(lines, portName);
    const core::StopSignalsElsewhere loadsTakeTheSignals;
    QObject::connect(&form, &Form1::portChosen, &form, [](const QString& chosen) {
        settings::RememberPort(chosen.toLocal8Bit().toStdString());
    });
    const settings::KeptReference kept = settings::RememberedReference();
    if (!kept.problem.empty()) qWarning("ics307-tune: %s", kept.problem.c_str());
    form.setReference(referenceOption ? *referenceOption : kept.khz);
    if (referenceOption) form.setUnkeptReference(*referenceOption);
    // One that cannot be used can be forgotten as well.
    form.setReferenceKept(kept.kept || !kept.problem.empty());
    QObject::connect(&form, &Form1::referenceChosen, &form, [&form](double referenceKhz) {
        const std::string failed = settings::RememberReference(referenceKhz);
        if (!failed.empty()) {
            form.setReferenceKept(false);
            QMessageBox::warning(&form, QStringLiteral("Reference not kept"),
                                 QString::fromStdString(failed) +
                                     QStringLiteral(". It is used until the window closes."));
        }
    });
    QObject::connect(&form, &Form1::referenceForgotten, &form, [&form] {
        const std::string failed = settings::ForgetReference().failure;
        if (!failed.empty()) {
            form.setReferenceKept(true);
            QMessageBox::warning(&form, QStringLiteral("Reference not forgotten"),
                                 QString::fromStdString(failed) +
                                     QStringLiteral(". The window plans without it until it "
                                                    "closes; the next start uses the kept one."));
        }
    });

    // What the fields showed at start: only a field the user changed is
    // written back, so that a *SAV made meanwhile is not undone.
    const QString shownAtStart[] = {settings::PresetText(1), settings::PresetText(2)};
    for (int which : {1, 2}) form.setPresetText(which, shownAtStart[which - 1]);
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &form, [&] {
        if (core::StopSignal() == 0) return;
        stopWatch.stop();
        form.close();
        // Also when the window was never shown, so never counted as closed.
        QCoreApplication::quit();
    });
    stopWatch.start(kStopPollMs);
    form.show();
    const int status = app.exec();
    // However the window was closed, the presets typed are there next time.
    for (int which : {1, 2}) {
        if (form.presetText(which) != shownAtStart[which - 1]) {
            settings::RememberPreset(which, form.presetText(which));
        }
    }
    return status;
}

}  // namespace window
