#include "window/form_scale.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

#include "window/twips.h"

namespace window {

namespace {

QString WithWidestDigit(const QString& pattern, const QFontMetricsF& metrics) {
    QChar widest = QLatin1Char('0');
    for (char digit = '0'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest)) {
            widest = QLatin1Char(digit);
        }
    }
    QString text = pattern;
    text.replace(QLatin1Char('0'), widest);
    return text;
}

// The pixels of a control's width that its text cannot use.
int Overhead(const QWidget* control) {
    if (const auto* field = qobject_cast<const QLineEdit*>(control)) {
        // As QLineEdit paints: the style's contents rectangle, less the text
        // margins and the two pixels it keeps clear on each side, and one
        // more pixel, without which it scrolls the text's start out of view.
        QStyleOptionFrame option;
        option.initFrom(field);
        option.rect = QRect(0, 0, 200, 40);
        option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(
                                                   QStyle::PM_DefaultFrameWidth, &option, field)
                                             : 0;
        const QRect contents =
            field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
        const QMargins text = field->textMargins();
        return option.rect.width() - contents.width() + text.left() + text.right() + 2 * 2 + 1;
    }
    const QMargins margins = control->contentsMargins();
    int overhead = margins.left() + margins.right();
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        overhead += 2 * label->frameWidth() + 2 * label->margin();
    }
    return overhead;
}

}  // namespace

double FormScale(const std::vector<FitNeed>& needs, int logicalDpiX) {
    double scale = 1.0;
    for (const FitNeed& need : needs) {
        const QFontMetricsF metrics(need.control->font());
        // One pixel more for the rounding of the scaled layout to pixels.
        const double pixels =
            std::ceil(metrics.horizontalAdvance(WithWidestDigit(need.widest, metrics))) +
            Overhead(need.control) + 1;
        const double available = TwipsToPixels(need.twipsWidth, logicalDpiX);
        scale = std::max(scale, pixels / available);
    }
    return scale;
}

int Scaled(int twips, double scale) { return static_cast<int>(std::ceil(twips * scale - 1e-9)); }

}  // namespace window
