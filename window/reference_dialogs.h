#pragma once

#include <QDialog>
#include <optional>

#include "core/calibration.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// The reference frequency in the window's Chip menu: "Reference frequency…"
// to give the crystal's frequency, and "Calibrate…" to work out its true
// frequency from a counter's reading of CLK1 at the frequency the window
// shows. Both hand the reference to the window, which plans with it from then
// on and remembers it with the port.

namespace window {

class Form1;

// Adds both entries to `chipMenu`; their dialogs belong to `form`.
void AddReferenceActions(QMenu* chipMenu, Form1* form);

// Asks for the reference in kHz; a value the chip does not take is refused
// in the dialog itself, naming the range, and the dialog stays open.
class ReferenceDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReferenceDialog(QWidget* parent);
    // Opens with `currentKhz` in the field.
    void openWith(double currentKhz);

signals:
    void chosen(double referenceKhz);

private:
    void tryAccept();

    QLineEdit* field_;
    QLabel* problem_;
};

// Takes a counter's reading of CLK1 for the CLK1 step the window shows, and
// shows the reference it gives with its offset from the one in use, or why
// the reading cannot be used, as it is typed. "Keep" hands the reference on.
class CalibrateDialog : public QDialog {
    Q_OBJECT
public:
    explicit CalibrateDialog(QWidget* parent);
    // `sliderValue`: the step the window shows, none when it shows none yet.
    void openFor(std::optional<int> sliderValue, double nominalReferenceKhz);

signals:
    void kept(double referenceKhz);

private:
    void workOut();

    std::optional<int> sliderValue_;
    double nominalKhz_ = 0.0;
    std::optional<core::Calibration> calibration_;

    QLabel* setting_;
    QLineEdit* field_;
    QLabel* result_;
    QPushButton* keep_;
};

}  // namespace window
