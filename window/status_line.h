#pragma once

#include <QLabel>
#include <QString>

#include "core/update_cycle.h"

// The line below the form that tells what the chip really makes: the real
// CLK1 that the chosen dividers give, its offset from the request, the
// reference it was worked out with, and a note when the request is beyond the
// chip's rating. "CLK1 out 123448.276 kHz  −14.0 ppm  ·  reference 20000 kHz".
// Like the form's other labels, a screen reader reads it as it is shown.
//
// It stands outside the form's twips area, which keeps its size and layout:
// the window grows by the line, as it does by the menu bar above.

namespace window {

class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent);

    // Takes `width`, the form area's, with its text `indent` pixels in (under
    // the form's bottom line), and a height that holds its longest text whole
    // at the current font, so that the window keeps one size whatever it
    // shows.
    void fitWidth(int width, int indent);

    // What the plan's dividers make, with the plan's reference.
    void showPlan(const core::CyclePlan& plan);
    // The reference alone, while no frequency is shown.
    void showReference(double referenceKhz);

    // The texts it shows, for a plan and for the reference alone.
    static QString PlanText(const core::CyclePlan& plan);
    static QString ReferenceText(double referenceKhz);
};

}  // namespace window
