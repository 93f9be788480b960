#include "window/step_scroll_bar.h"

#include <QKeyEvent>

#include "window/page_click_style.h"

namespace window {

StepScrollBar::StepScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    // Scroll bars take no focus by default; this one is a control of its
    // own, reached with Tab and the first to have the focus.
    setFocusPolicy(Qt::StrongFocus);
    // Qt's menu on a right click offers "Scroll here", which would jump the
    // thumb where a click in the trough only pages; the bar has no menu.
    setContextMenuPolicy(Qt::NoContextMenu);
    // Owned by the bar; a widget holds its style through a guarded pointer,
    // so the order in which the two go away does not matter.
    auto* style = new PageClickStyle;
    style->setParent(this);
    setStyle(style);
}

void StepScrollBar::keyPressEvent(QKeyEvent* event) {
    // Qt's scroll bars invert their controls, which sends a horizontal bar
    // down on Right and up on Left; the keys are mapped here outright.
    // Like Qt's own handling, modifiers make no difference.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Down:
            action = SliderSingleStepAdd;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            action = SliderSingleStepSub;
            break;
        case Qt::Key_PageDown:
            action = SliderPageStepAdd;
            break;
        case Qt::Key_PageUp:
            action = SliderPageStepSub;
            break;
        default:
            break;
    }
    if (action == SliderNoAction) {
        QScrollBar::keyPressEvent(event);
        return;
    }
    triggerAction(action);
    event->accept();
}

}  // namespace window
