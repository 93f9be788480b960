#pragma once

#include <QScrollBar>

class QKeyEvent;

// The frequency slider: a horizontal scroll bar that moves by its single
// step on the arrow keys and by its page step on the page keys, toward the
// higher end on Right, Down and Page Down, whatever Qt's own key mapping,
// and by a page toward the click in its trough, whatever the style.

namespace window {

class StepScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit StepScrollBar(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace window
