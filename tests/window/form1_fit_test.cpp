#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScopeGuard>
#include <QStyleOptionFrame>
#include <QTest>
#include <cmath>
#include <set>

#include "tests/support/divider_oracle.h"
#include "tests/window/form_rig.h"

// Every field and label shows its widest content whole: at the platform's
// font and at 9, 10 and 11 pt. ctest runs this at several QT_SCALE_FACTORs.

using windowtest::FormRig;

namespace {

// Every text that Text2 and Label4 can show over the slider's whole range,
// worked out by the test's own divider search and word packing.
struct RangeTexts {
    std::set<QString> clk2;
    std::set<QString> bytesNotSent;
};

const RangeTexts& AllRangeTexts() {
    static const RangeTexts texts = [] {
        RangeTexts t;
        for (int v = 6000; v <= 30000; ++v) {
            const testsupport::OracleChoice choice = testsupport::OracleDividersForSlider(v);
            t.clk2.insert(QString::fromStdString(testsupport::OracleClk2Text(choice.vco)));
            const auto bytes = testsupport::OracleWordBytes(choice);
            t.bytesNotSent.insert(
                QStringLiteral(" %1  %2  %3 not sent").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]));
        }
        // After a switch of port, when the port's name is too long for it.
        t.bytesNotSent.insert(QStringLiteral(" nothing sent on this port yet"));
        return t;
    }();
    return texts;
}

double Widest(const QFontMetricsF& metrics, const std::set<QString>& texts, QString* which) {
    double widest = 0;
    for (const QString& text : texts) {
        const double width = metrics.horizontalAdvance(text);
        if (width > widest) {
            widest = width;
            *which = text;
        }
    }
    return widest;
}

// The width QLineEdit gives its text: the style's contents rectangle,
// less the text margins and the 2 px it keeps clear on either side.
int FieldRoom(QLineEdit* field) {
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->contentsRect();
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                       &option, field)
                                         : 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents =
        field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    const QMargins margins = field->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

}  // namespace

class Form1Fit : public QObject {
    Q_OBJECT
private slots:
    void widestContentFits_data();
    void widestContentFits();
};

void Form1Fit::widestContentFits_data() {
    QTest::addColumn<int>("points");  // 0: the platform's default font
    QTest::addColumn<QString>("control");

    const QStringList controls = {"Text1",  "Text2",  "Text3",  "Text4", "Label1",
                                  "Label3", "Label5", "Label2", "Label4"};
    for (int points : {0, 9, 10, 11}) {
        for (const QString& control : controls) {
            QTest::addRow(
                "%s at %s", qPrintable(control),
                points == 0 ? "the default font" : qPrintable(QStringLiteral("%1 pt").arg(points)))
                << points << control;
        }
    }
}

void Form1Fit::widestContentFits() {
    QFETCH(int, points);
    QFETCH(QString, control);

    // The desktop's font is the application's from before the window is
    // made until it is gone.
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (points != 0) font.setPointSize(points);
    QApplication::setFont(font);
    FormRig rig;
    QVERIFY(rig.showActive());
    if (points != 0) QCOMPARE(rig.field("Text1")->font().pointSize(), points);

    QString widest;
    if (QLineEdit* field = rig.field(control.toLatin1())) {
        const QFontMetricsF metrics(field->font());
        double width = 0;
        if (control == QLatin1String("Text2")) {
            width = Widest(metrics, AllRangeTexts().clk2, &widest);
        } else {
            // A CLK1 frequency or a preset, 60000..300000 kHz.
            std::set<QString> frequencies;
            for (int v = 6000; v <= 30000; ++v) frequencies.insert(QString::number(v * 10));
            width = Widest(metrics, frequencies, &widest);
        }
        // QLineEdit keeps the text's start in view only while its width,
        // rounded, plus one pixel fits; otherwise it scrolls the start away.
        const int used = qRound(width) + 1;
        QVERIFY2(used <= FieldRoom(field),
                 qPrintable(QStringLiteral("\"%1\" needs %2 px, %3 has %4 px at %5")
                                .arg(widest)
                                .arg(used)
                                .arg(control)
                                .arg(FieldRoom(field))
                                .arg(field->font().toString())));
        return;
    }

    QLabel* label = rig.label(control.toLatin1());
    QVERIFY(label);
    const QFontMetricsF metrics(label->font());
    double width = 0;
    if (control == QLatin1String("Label4")) {
        width = Widest(metrics, AllRangeTexts().bytesNotSent, &widest);
    } else {
        widest = label->text();
        width = metrics.horizontalAdvance(widest);
    }
    const int room = label->contentsRect().width() - 2 * label->margin();
    QVERIFY2(width <= room, qPrintable(QStringLiteral("\"%1\" needs %2 px, %3 has %4 px at %5")
                                           .arg(widest)
                                           .arg(width)
                                           .arg(control)
                                           .arg(room)
                                           .arg(label->font().toString())));
}

QTEST_MAIN(Form1Fit)
#include "form1_fit_test.moc"
