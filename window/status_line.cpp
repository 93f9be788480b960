#include "window/status_line.h"

#include "core/accuracy_text.h"

namespace window {

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Between the parts of the line.
const QString kSeparator = QStringLiteral("  \u00B7  ");

// A typographic minus, which reads better than a hyphen, and which screen
// readers speak as "minus".
QString WithMinus(const std::string& text) {
    return Text(text).replace(QLatin1Char('-'), QChar(0x2212));
}

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("StatusLine"));
    setAccessibleDescription(
        QStringLiteral("CLK1 frequency that the chip really makes, its offset from the requested "
                       "frequency, and the reference frequency"));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    showReference(planning::REFERENCE_KHZ);
}

void StatusLine::fitWidth(int width, int indent) {
    setContentsMargins(indent, 0, indent / 2, 0);
    setFixedWidth(width);
    // '0' stands for any digit: the longest offset (about 40000 ppm at the
    // ends of the band with the lowest or highest reference), a reference
    // worked out by a calibration, and the rating's note.
    const QString widest = QStringLiteral("CLK1 out 000000.000 kHz  \u221200000.0 ppm") +
                           kSeparator + QStringLiteral("reference 00000.0000 kHz") + kSeparator +
                           Text(core::BeyondRatingText());
    const QString shown = text();
    setText(widest);
    const int height = heightForWidth(width);
    setText(shown);
    // A descent's room below the last line, as the form's labels have.
    setFixedHeight(height + fontMetrics().descent());
}

QString StatusLine::PlanText(const core::CyclePlan& plan) {
    QString line = QStringLiteral("CLK1 out %1 kHz  %2")
                       .arg(Text(core::Clk1OutText(plan)),
                            core::Clk1Exact(plan)
                                ? QStringLiteral("exact")
                                : WithMinus(core::Clk1ErrorText(plan)) + QStringLiteral(" ppm"));
    line += kSeparator + ReferenceText(plan.referenceKhz);
    if (plan.beyondRating) line += kSeparator + Text(core::BeyondRatingText());
    return line;
}

QString StatusLine::ReferenceText(double referenceKhz) {
    return QStringLiteral("reference %1 kHz").arg(Text(core::ReferenceText(referenceKhz)));
}

void StatusLine::showPlan(const core::CyclePlan& plan) { setText(PlanText(plan)); }

void StatusLine::showReference(double referenceKhz) { setText(ReferenceText(referenceKhz)); }

}  // namespace window
