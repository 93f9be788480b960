#pragma once

#include <QWidget>
#include <string>

#include "lineio/line_control.h"

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QShowEvent;

// The tool's one window: a slider for the CLK1 frequency in 10 kHz steps,
// two preset fields with their buttons, the requested CLK1 and resulting
// CLK2 frequencies, and the three bytes last sent to the chip. Every change
// of the slider runs one update cycle that loads the chip.

namespace window {

class StepScrollBar;

class Form1 : public QWidget {
    Q_OBJECT
public:
    // The window opens the port at once; `lines` must outlive it. The port is
    // named like "COM1:" or by a device path.
    explicit Form1(lineio::LineControl& lines,
                   std::string portName = "COM1:", QWidget* parent = nullptr);

    // Opens the port and prepares the time base. Runs at start-up, and again
    // before a load while the port is still not open, so that a port freed
    // by another program or opened up to the user is taken without a restart.
    lineio::LineResult OpenLink();

    // The update cycle for the slider's current value: show the requested
    // frequency, find the dividers, show CLK2, load the chip, show the bytes.
    void ApplySliderValue();

    // Moves the slider to the preset frequency (kHz) typed in `field`;
    // a value the slider cannot take is refused with a message.
    void ApplyPreset(QLineEdit* field);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OpenPendingLinkProblem();
    void OpenCentred(QMessageBox* box);
    void ReportLinkProblem(const std::string& reason);
    void RefusePreset(const QString& text, double kilohertz);

    lineio::LineControl& lines_;
    std::string portName_;

    QLabel* label1_;
    QLabel* label3_;
    StepScrollBar* hScroll1_;
    QLineEdit* text1_;
    QLabel* label5_;
    QLineEdit* text2_;
    QLabel* label2_;
    QLineEdit* text3_;
    QPushButton* command1_;
    QLineEdit* text4_;
    QPushButton* command2_;
    QLabel* label4_;

    QMessageBox* linkProblem_;
    QMessageBox* presetRefused_;
    // The reason last put in front of the user; the same reason is not shown
    // again until a load has succeeded, so a dead port does not raise a
    // message on every step of the slider.
    std::string shownReason_;
    bool linkProblemPending_ = false;
};

}  // namespace window
