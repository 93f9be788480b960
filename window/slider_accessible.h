#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

// What a screen reader learns of the frequency slider: a slider whose value
// is the CLK1 frequency in kHz ("123450 kHz"), not the bar's own count of
// 10 kHz steps.

namespace window {

class StepScrollBar;

class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(StepScrollBar* bar);

    // Makes Qt use this interface for every StepScrollBar; repeated calls do
    // nothing more.
    static void Install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    StepScrollBar* bar() const;
};

}  // namespace window
