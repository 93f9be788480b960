#pragma once

#include <QString>
#include <vector>

class QWidget;

// How much larger than its twips layout the window is drawn so that every
// field and label shows its widest content whole at the desktop's font. At
// the usual fonts that is 1: the layout as it stands. A desktop font too
// large for it enlarges the whole arrangement rather than shrinking the
// user's font.

namespace window {

struct FitNeed {
    QWidget* control;  // a QLineEdit or a QLabel, with its font set
    // The widest text it must show; each '0' stands for the font's widest
    // digit, so that proportional digits are covered too.
    QString widest;
    int twipsWidth;  // its width in the layout
};

double FormScale(const std::vector<FitNeed>& needs, int logicalDpiX);

// A length of the layout in twips at `scale`, rounded up.
int Scaled(int twips, double scale);

}  // namespace window
