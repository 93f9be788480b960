#pragma once

#include <QScrollBar>

class QKeyEvent;
class QWheelEvent;

// The frequency slider: a horizontal scroll bar that moves by its single
// step on the arrow keys and by its page step on the page keys, toward the
// higher end on Right, Down and Page Down, whatever Qt's own key mapping,
// and by a page toward the click in its trough, whatever the style. One
// notch of the wheel moves it by one step, up or tilted right toward the
// higher end. To a screen reader its value is a frequency in kHz.

namespace window {

class StepScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit StepScrollBar(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Wheel movement not yet worth a whole notch, in eighths of a degree;
    // its sign is the direction it was going.
    int wheelRest_ = 0;
};

}  // namespace window
