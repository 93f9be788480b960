#include "window/step_scroll_bar.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include "window/page_click_style.h"
#include "window/slider_accessible.h"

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
    SliderAccessible::Install();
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

void StepScrollBar::wheelEvent(QWheelEvent* event) {
    // Qt's own handling moves a scroll bar by several steps a notch (the
    // desktop's "lines per notch"), and by a fraction of a step for each
    // small touchpad delta, each of them a load. Here a notch (120 eighths
    // of a degree) is one step; smaller deltas add up until they make one.
    // Away from the user and tilted right raise the frequency; Qt reports a
    // tilt to the left as a positive x.
    int delta = event->angleDelta().y() - event->angleDelta().x();
    // With "natural" scrolling the platform turns the deltas round and says
    // so; the slider follows the hand, like Qt's own sliders.
    if (event->inverted()) delta = -delta;
    event->accept();
    if (delta == 0) return;
    // A turn back starts afresh, so that a rest from before does not eat
    // into the first notch of the other way.
    if ((delta > 0) != (wheelRest_ > 0)) wheelRest_ = 0;
    wheelRest_ += delta;
    constexpr int kNotch = 120;
    while (wheelRest_ >= kNotch || wheelRest_ <= -kNotch) {
        const bool up = wheelRest_ > 0;
        wheelRest_ -= up ? kNotch : -kNotch;
        if (value() == (up ? maximum() : minimum())) {
            // Against an end nothing is kept for later.
            wheelRest_ = 0;
            return;
        }
        triggerAction(up ? SliderSingleStepAdd : SliderSingleStepSub);
    }
}

}  // namespace window
