#include "window/slider_accessible.h"

#include <cmath>

#include "window/step_scroll_bar.h"

namespace window {

namespace {

// One step of the slider is 10 kHz.
constexpr int kKhzPerStep = 10;

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String(StepScrollBar::staticMetaObject.className()) &&
        object != nullptr && object->isWidgetType()) {
        return new SliderAccessible(static_cast<StepScrollBar*>(object));
    }
    return nullptr;
}

}  // namespace

SliderAccessible::SliderAccessible(StepScrollBar* bar)
    : QAccessibleWidget(bar, QAccessible::Slider) {}

void SliderAccessible::Install() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

StepScrollBar* SliderAccessible::bar() const { return static_cast<StepScrollBar*>(widget()); }

void* SliderAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString SliderAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) {
        return QStringLiteral("%1 kHz").arg(bar()->value() * kKhzPerStep);
    }
    return QAccessibleWidget::text(t);
}

QVariant SliderAccessible::currentValue() const { return bar()->value() * kKhzPerStep; }

void SliderAccessible::setCurrentValue(const QVariant& value) {
    // A disabled slider (under a client's lock) takes no value from an
    // assistive tool either, as it takes no keys or clicks.
    if (!bar()->isEnabled()) return;
    // A value between two steps goes to the nearer one, as a preset does.
    bar()->setValue(static_cast<int>(std::lround(value.toDouble() / kKhzPerStep)));
}

QVariant SliderAccessible::maximumValue() const { return bar()->maximum() * kKhzPerStep; }

QVariant SliderAccessible::minimumValue() const { return bar()->minimum() * kKhzPerStep; }

QVariant SliderAccessible::minimumStepSize() const { return bar()->singleStep() * kKhzPerStep; }

}  // namespace window
