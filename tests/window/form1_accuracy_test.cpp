#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <cmath>

#include "tests/support/divider_oracle.h"
#include "tests/window/form_rig.h"

// The status line below the form (the real CLK1, its offset, the reference
// and the rating, read by a screen reader as shown), and the Chip menu's
// reference and calibration, with the words that reach the chip afterwards.
// Expectations come from the test's own divider oracle.

using windowtest::FormRig;

namespace {

QString Name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("(no interface)");
}

QString OracleBytes(int v, double reference) {
    const auto bytes =
        testsupport::OracleWordBytes(testsupport::OracleDividersForSlider(v, reference));
    return QStringLiteral("%1 %2 %3").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]);
}

// "CLK1 out 123448.276 kHz  −14.0 ppm  ·  reference 20000 kHz", written out
// from the oracle: CLK1 = VCO / 2 to the Hz, its offset to a tenth of a ppm.
QString OracleStatus(int v, double reference, const QString& referenceText) {
    const double out = testsupport::OracleDividersForSlider(v, reference).vco / 2.0;
    const double ppm = (out - 10.0 * v) / (10.0 * v) * 1e6;
    QString offset = out == 10.0 * v ? QStringLiteral("exact")
                                     : QString::number(ppm, 'f', 1) + QStringLiteral(" ppm");
    if (ppm > 0 && offset != QStringLiteral("exact")) offset.prepend(QLatin1Char('+'));
    QString outText = QString::number(out, 'f', 3);
    while (outText.endsWith(QLatin1Char('0'))) outText.chop(1);
    if (outText.endsWith(QLatin1Char('.'))) outText.chop(1);
    QString line =
        QStringLiteral("CLK1 out %1 kHz  %2  \u00B7  reference %3 kHz")
            .arg(outText, offset.replace(QLatin1Char('-'), QChar(0x2212)), referenceText);
    // The rating is the output's: 200010 kHz comes out at 200000 kHz, within it.
    if (std::round(out * 1e3) > 200000e3) {
        line += QStringLiteral("  \u00B7  beyond the 200 MHz rating");
    }
    return line;
}

}  // namespace

class Form1Accuracy : public QObject {
    Q_OBJECT
private slots:
    void statusLineReadsAsShown();
    void statusLineHoldsItsLongestTextWhole();
    void referenceFromTheChipMenu();
    void referenceOutOfRangeIsRefusedInTheDialog();
    void calibrationKeepsTheReferenceItWorksOut();
    void calibrationRefusesReadingsAndKeepsNothing();
    void calibrationBeforeAnyFrequencyAsksForOne();
    void forgettingTheKeptReferencePlansAt20000Again();
    void dialogsAreWideEnoughForTheirTitles();

private:
    static QAction* Action(FormRig& rig, const char* name) {
        return rig.form().findChild<QAction*>(QLatin1String(name));
    }
    static QLabel* StatusLine(FormRig& rig) { return rig.label("StatusLine"); }
};

void Form1Accuracy::statusLineReadsAsShown() {
    FormRig rig;
    QVERIFY(rig.showActive());
    // Before the first change: the reference alone.
    QCOMPARE(StatusLine(rig)->text(), QStringLiteral("reference 20000 kHz"));
    QVERIFY(!QAccessible::queryAccessibleInterface(StatusLine(rig))
                 ->text(QAccessible::Description)
                 .isEmpty());

    rig.startAt(12344);
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QCOMPARE(
        StatusLine(rig)->text(),
        QStringLiteral("CLK1 out 123448.276 kHz  \u221214.0 ppm  \u00B7  reference 20000 kHz"));
    QCOMPARE(Name(StatusLine(rig)), StatusLine(rig)->text());

    // Exact steps, the rated top, and beyond it.
    for (const int v : {6000, 19999, 20000, 20001, 20010, 24690, 30000}) {
        rig.slider()->setValue(v);
        QCOMPARE(StatusLine(rig)->text(), OracleStatus(v, 20000.0, QStringLiteral("20000")));
        QCOMPARE(Name(StatusLine(rig)), StatusLine(rig)->text());
    }
    // With this crystal 200000 kHz comes out above the rated top.
    rig.form().setReference(14318.18);
    rig.slider()->setValue(20000);
    QCOMPARE(StatusLine(rig)->text(), OracleStatus(20000, 14318.18, QStringLiteral("14318.18")));
}

void Form1Accuracy::statusLineHoldsItsLongestTextWhole() {
    FormRig rig;
    auto* area = rig.form().findChild<QWidget*>("FormArea");
    QLabel* line = StatusLine(rig);
    QCOMPARE(line->width(), area->width());
    const int height = line->height();
    // A calibrated odd reference at the top of the band, the longest line.
    rig.form().setReference(26999.9999);
    rig.slider()->setValue(30000);
    QVERIFY(line->text().endsWith(QStringLiteral("beyond the 200 MHz rating")));
    QVERIFY2(line->heightForWidth(line->width()) <= line->height(), qPrintable(line->text()));
    QCOMPARE(line->height(), height);
}

void Form1Accuracy::referenceFromTheChipMenu() {
    FormRig rig;
    QVERIFY(rig.showActive());
    QSignalSpy chosen(&rig.form(), &window::Form1::referenceChosen);
    rig.startAt(12345);

    Action(rig, "ReferenceAction")->trigger();
    auto* dialog = rig.form().findChild<QDialog*>("ReferenceDialog");
    QVERIFY(dialog->isVisible());
    QLineEdit* field = dialog->findChild<QLineEdit*>("ReferenceField");
    QCOMPARE(field->text(), QStringLiteral("20000"));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("14318.18"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!dialog->isVisible());

    QCOMPARE(rig.form().referenceKhz(), 14318.18);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.at(0).at(0).toDouble(), 14318.18);
    // The shown frequency needs other words with this crystal: they are
    // sent at once, and every load after them is the new search's too.
    QCOMPARE(OracleBytes(12345, 14318.18) == OracleBytes(12345, 20000.0), false);
    QCOMPARE(rig.loads(), QStringList{OracleBytes(12345, 14318.18)});
    QCOMPARE(StatusLine(rig)->text(), OracleStatus(12345, 14318.18, QStringLiteral("14318.18")));
    rig.line.clearCalls();
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QCOMPARE(rig.loads(), QStringList{OracleBytes(12346, 14318.18)});
    QCOMPARE(rig.label4().simplified(), OracleBytes(12346, 14318.18));
    QCOMPARE(StatusLine(rig)->text(), OracleStatus(12346, 14318.18, QStringLiteral("14318.18")));
}

void Form1Accuracy::referenceOutOfRangeIsRefusedInTheDialog() {
    FormRig rig;
    QVERIFY(rig.showActive());
    QSignalSpy chosen(&rig.form(), &window::Form1::referenceChosen);
    rig.startAt(12345);
    Action(rig, "ReferenceAction")->trigger();
    auto* dialog = rig.form().findChild<QDialog*>("ReferenceDialog");
    QLineEdit* field = dialog->findChild<QLineEdit*>("ReferenceField");
    for (const QString& bad :
         {QStringLiteral("27000.01"), QStringLiteral("4999"), QStringLiteral("abc")}) {
        field->selectAll();
        QTest::keyClicks(field, bad);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QVERIFY2(dialog->findChild<QLabel*>("ReferenceProblem")
                     ->text()
                     .contains(QStringLiteral("5000 to 27000 kHz")),
                 qPrintable(bad));
    }
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(rig.form().referenceKhz(), 20000.0);
    QCOMPARE(chosen.size(), 0);
    QCOMPARE(rig.loads(), QStringList{});
}

void Form1Accuracy::calibrationKeepsTheReferenceItWorksOut() {
    FormRig rig;
    QVERIFY(rig.showActive());
    QSignalSpy chosen(&rig.form(), &window::Form1::referenceChosen);
    rig.startAt(12345);

    Action(rig, "CalibrateAction")->trigger();
    auto* dialog = rig.form().findChild<QDialog*>("CalibrateDialog");
    QVERIFY(dialog->isVisible());
    // It names the setting the reading belongs to, and which output.
    const QString setting = dialog->findChild<QLabel*>("CalibrateSetting")->text();
    QVERIFY2(setting.contains(QStringLiteral("CLK1 123450 kHz")), qPrintable(setting));
    QVERIFY2(setting.contains(QStringLiteral("RDW 27 and VDW 171 give 123448.276 kHz")),
             qPrintable(setting));
    QVERIFY2(setting.contains(QStringLiteral("not CLK2")), qPrintable(setting));

    // A crystal 250 ppm slow, read to the Hz on CLK1.
    const testsupport::OracleChoice choice = testsupport::OracleDividersForSlider(12345);
    const double truth = 20000.0 * (1.0 - 250e-6);
    const double reading =
        std::round(truth * (choice.vdw + 8) / (choice.rdw + 2) * 1000.0) / 1000.0;
    auto* field = dialog->findChild<QLineEdit*>("MeasuredField");
    QTest::keyClicks(field, QString::number(reading, 'f', 3));
    const QString result = dialog->findChild<QLabel*>("CalibrateResult")->text();
    QVERIFY2(
        result.startsWith(QStringLiteral("Reference 19995 kHz, \u2212250.0 ppm from 20000 kHz")),
        qPrintable(result));
    auto* keep = dialog->findChild<QPushButton*>("KeepButton");
    QVERIFY(keep->isEnabled());
    QTest::mouseClick(keep, Qt::LeftButton);
    QVERIFY(!dialog->isVisible());

    QCOMPARE(chosen.size(), 1);
    const double kept = rig.form().referenceKhz();
    QVERIFY(std::fabs(kept - truth) <= 0.0005 * (choice.rdw + 2) / (choice.vdw + 8));
    QVERIFY2(StatusLine(rig)->text().endsWith(QStringLiteral("reference 19995 kHz")),
             qPrintable(StatusLine(rig)->text()));
    // From here on the search plans with the true reference. (The shown
    // frequency may have been loaded again with it: that load settles first.)
    rig.settle();
    rig.line.clearCalls();
    rig.slider()->setValue(24690);
    QCOMPARE(rig.loads(), QStringList{OracleBytes(24690, kept)});
    QVERIFY(OracleBytes(24690, kept) != OracleBytes(24690, 20000.0));
}

void Form1Accuracy::calibrationRefusesReadingsAndKeepsNothing() {
    FormRig rig;
    QVERIFY(rig.showActive());
    QSignalSpy chosen(&rig.form(), &window::Form1::referenceChosen);
    rig.startAt(10000);  // 100000 kHz: RDW 2, VDW 12, exact
    Action(rig, "CalibrateAction")->trigger();
    auto* dialog = rig.form().findChild<QDialog*>("CalibrateDialog");
    auto* field = dialog->findChild<QLineEdit*>("MeasuredField");
    auto* result = dialog->findChild<QLabel*>("CalibrateResult");
    auto* keep = dialog->findChild<QPushButton*>("KeepButton");
    const struct {
        const char* reading;
        const char* words;
    } cases[] = {
        {"50000.3", "CLK2"},
        {"100200", "1000 ppm"},
        {"abc", "Not a number"},
    };
    for (const auto& c : cases) {
        field->clear();
        QTest::keyClicks(field, QLatin1String(c.reading));
        QVERIFY2(result->text().contains(QLatin1String(c.words)), qPrintable(result->text()));
        QVERIFY(!keep->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
    }
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(chosen.size(), 0);
    QCOMPARE(rig.form().referenceKhz(), 20000.0);
    QCOMPARE(rig.loads(), QStringList{});
}

void Form1Accuracy::calibrationBeforeAnyFrequencyAsksForOne() {
    // Before any frequency, after one whose load did not reach the chip, and
    // back on the frequency loaded before while the load of another runs and
    // its own waits: a reading then says nothing of the dividers shown.
    enum class Before { Nothing, FailedLoad, LoadUnderWay };
    for (Before before : {Before::Nothing, Before::FailedLoad, Before::LoadUnderWay}) {
        FormRig rig;
        QVERIFY(rig.showActive());
        if (before == Before::FailedLoad) {
            rig.line.failLineChangesFrom(0, "Could not turn RTS on");
            rig.startAt(12345);
            rig.form().findChild<QMessageBox*>("LinkProblem")->close();
        }
        if (before == Before::LoadUnderWay) {
            rig.startAt(12345);
            rig.line.holdNextLoad();
            QTest::keyClick(rig.slider(), Qt::Key_Right);
            QVERIFY(rig.line.waitUntilHeld());
            QTest::keyClick(rig.slider(), Qt::Key_Left);
            QCOMPARE(rig.text1(), QStringLiteral("123450"));
        }
        Action(rig, "CalibrateAction")->trigger();
        auto* dialog = rig.form().findChild<QDialog*>("CalibrateDialog");
        const QString setting = dialog->findChild<QLabel*>("CalibrateSetting")->text();
        QVERIFY2(setting.contains(QStringLiteral("has not taken the frequency")),
                 qPrintable(setting));
        QVERIFY(!dialog->findChild<QLineEdit*>("MeasuredField")->isEnabled());
        QVERIFY(!dialog->findChild<QPushButton*>("KeepButton")->isEnabled());
        dialog->reject();
        rig.line.release();
    }
}

void Form1Accuracy::forgettingTheKeptReferencePlansAt20000Again() {
    FormRig rig;
    QVERIFY(rig.showActive());
    QSignalSpy forgotten(&rig.form(), &window::Form1::referenceForgotten);
    QAction* forget = Action(rig, "ForgetReferenceAction");
    QVERIFY2(!forget->isEnabled(), "nothing is kept yet");
    rig.startAt(24690);

    // A calibration, 250 ppm slow, kept.
    Action(rig, "CalibrateAction")->trigger();
    auto* dialog = rig.form().findChild<QDialog*>("CalibrateDialog");
    const testsupport::OracleChoice choice = testsupport::OracleDividersForSlider(24690);
    const double reading = 20000.0 * (1.0 - 250e-6) * (choice.vdw + 8) / (choice.rdw + 2);
    QTest::keyClicks(dialog->findChild<QLineEdit*>("MeasuredField"),
                     QString::number(reading, 'f', 3));
    QTest::mouseClick(dialog->findChild<QPushButton*>("KeepButton"), Qt::LeftButton);
    const double kept = rig.form().referenceKhz();
    QVERIFY(kept != 20000.0);
    QVERIFY(forget->isEnabled());
    QVERIFY(OracleBytes(24690, kept) != OracleBytes(24690, 20000.0));
    rig.settle();
    rig.line.clearCalls();

    forget->trigger();
    QCOMPARE(forgotten.size(), 1);
    QCOMPARE(rig.form().referenceKhz(), 20000.0);
    QVERIFY(!forget->isEnabled());
    // The frequency shown needs other words at 20000 kHz: they are loaded,
    // and the status line says what they make.
    QCOMPARE(rig.loads(), QStringList{OracleBytes(24690, 20000.0)});
    QCOMPARE(StatusLine(rig)->text(), OracleStatus(24690, 20000.0, QStringLiteral("20000")));
    rig.line.clearCalls();
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QCOMPARE(rig.loads(), QStringList{OracleBytes(24691, 20000.0)});

    // A window started with --reference goes back to that one, not to
    // 20000 kHz: forgetting the kept value leaves this run's choice alone.
    rig.form().setUnkeptReference(14318.18);
    rig.form().ChooseReference(19990.0);
    QVERIFY(forget->isEnabled());
    rig.settle();
    rig.line.clearCalls();
    forget->trigger();
    QCOMPARE(rig.form().referenceKhz(), 14318.18);
    QCOMPARE(rig.loads(), QStringList{OracleBytes(24691, 14318.18)});
}

void Form1Accuracy::dialogsAreWideEnoughForTheirTitles() {
    // The frame must hold the title whole in the desktop's title font, drawn
    // bold, beside a window icon and three buttons of a title bar's height
    // each; openbox cut "Reference frequency" to "Referenc…requency" when the
    // dialog took only its contents' width.
    FormRig rig;
    QVERIFY(rig.showActive());
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    for (const char* name : {"ReferenceAction", "CalibrateAction"}) {
        Action(rig, name)->trigger();
        QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY2(dialog != nullptr, name);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const int bar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        const int needed =
            QFontMetrics(titleFont).horizontalAdvance(dialog->windowTitle()) + 4 * bar;
        QVERIFY2(dialog->width() >= needed, qPrintable(QStringLiteral("%1: %2 < %3")
                                                           .arg(dialog->windowTitle())
                                                           .arg(dialog->width())
                                                           .arg(needed)));
        dialog->reject();
    }
}

QTEST_MAIN(Form1Accuracy)
#include "form1_accuracy_test.moc"
