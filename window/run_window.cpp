#include "window/run_window.h"

#include <QApplication>
#include <QMessageBox>

#include "lineio/serial_lines.h"
#include "settings/port_setting.h"
#include "settings/reference_setting.h"
#include "window/form1.h"

namespace window {

int RunWindow(QApplication& app, const std::optional<std::string>& portOption,
              std::optional<double> referenceOption) {
    // A port named for this run is not remembered; one chosen in the menu is.
    const std::string portName = portOption ? *portOption : settings::RememberedPort();

    // Declared before the window, which loads through it until it closes.
    lineio::SerialLines lines;
    Form1 form(lines, portName);
    QObject::connect(&form, &Form1::portChosen, &form, [](const QString& chosen) {
        settings::RememberPort(chosen.toLocal8Bit().toStdString());
    });
    const settings::KeptReference kept = settings::RememberedReference();
    if (!kept.problem.empty()) qWarning("ics307-tune: %s", kept.problem.c_str());
    form.setReference(referenceOption ? *referenceOption : kept.khz);
    QObject::connect(&form, &Form1::referenceChosen, &form, [&form](double referenceKhz) {
        const std::string failed = settings::RememberReference(referenceKhz);
        if (!failed.empty()) {
            QMessageBox::warning(&form, QStringLiteral("Reference not kept"),
                                 QString::fromStdString(failed) +
                                     QStringLiteral(". It is used until the window closes."));
        }
    });
    form.show();
    return app.exec();
}

}  // namespace window
