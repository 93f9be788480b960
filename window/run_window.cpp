#include "window/run_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <memory>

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
              std::optional<double> referenceOption, const PanelServer* panel) {
    // A port named for this run is not remembered; one chosen in the menu is.
    const std::string portName = portOption ? *portOption : settings::RememberedPort();

    // SIGTERM (a logout, kill, a service manager), SIGINT and SIGHUP close the
    // window as Alt+F4 does, before the port is opened: the load in progress
    // finishes and the value shown is loaded. The handler only notes the
    // signal; the window looks for it on a timer.
    core::CatchStopSignals();

    // Declared before the window, which loads through it until it closes;
    // a front panel's session has lines of its own.
    std::optional<lineio::SerialLines> lines;
    if (panel == nullptr) lines.emplace();
    // Only the loads' thread, which the window starts now (a front panel's
    // was started before the toolkit's), takes the stop signals: this thread
    // and the toolkit's leave them to it. So a line call that a signal cuts
    // short is one of a load, which makes it again, and the window only
    // looks at the flag on a timer.
    toolkitThreads.reset();
    const std::unique_ptr<Form1> made = panel != nullptr
                                            ? std::make_unique<Form1>(panel->session)
                                            : std::make_unique<Form1>(*lines, portName);
    Form1& form = *made;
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
    if (panel != nullptr) {
        // Its reason is on standard error, and the window never shows.
        const std::optional<std::string> listening = panel->start();
        if (!listening) return 1;
        form.serveAsPanel(panel->lock, QString::fromStdString(*listening));
        // The clients' work ends before the session's close loads the value
        // shown, which is then the last.
        QObject::connect(&form, &Form1::aboutToClose, &form, [panel] { panel->stop(); });
    }
    form.show();
    const int status = app.exec();
    if (panel != nullptr) panel->stop();
    // However the window was closed, the presets typed are there next time.
    for (int which : {1, 2}) {
        if (form.presetText(which) != shownAtStart[which - 1]) {
            settings::RememberPreset(which, form.presetText(which));
        }
    }
    return status;
}

}  // namespace window
