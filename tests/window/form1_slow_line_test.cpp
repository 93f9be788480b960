#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <chrono>

#include "tests/window/form_rig.h"
#include "tests/window/oracle_text.h"

using windowtest::FormRig;
using namespace std::chrono_literals;

// A USB adapter answers each line change after a round trip; here 1 ms, so a
// load lasts about 80 ms, far longer than the keys below take to arrive.
class Form1SlowLine : public QObject {
    Q_OBJECT
private slots:
    void keyRepeatsFasterThanLoadsEndAtTheWindowsValue();
    void closingLoadsTheValueShown();
};

void Form1SlowLine::keyRepeatsFasterThanLoadsEndAtTheWindowsValue() {
    FormRig rig;
    QVERIFY(rig.showActive());
    rig.startAt(12000);
    rig.line.setLatency(1ms);

    // The window takes every key at once and shows its value.
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 20; ++i) {
        QTest::keyClick(rig.slider(), Qt::Key_Right);
        QCOMPARE(rig.field("Text1")->text(), QString::number((12000 + i) * 10));
    }
    QVERIFY2(clock.elapsed() < 20 * 80, "the keys waited for the loads");

    // Values in between were skipped; the chip ends at the window's value.
    const QStringList loads = rig.loads();
    QVERIFY2(loads.size() >= 2 && loads.size() < 20, qPrintable(loads.join(", ")));
    QCOMPARE(loads.back(), windowtest::OracleBytes(12020));
    QCOMPARE(rig.label4(), windowtest::OracleLabel4(12020));
}

void Form1SlowLine::closingLoadsTheValueShown() {
    testsupport::MemoryLine line;
    QString shown;
    {
        window::Form1 form(line);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.waitForLoads();
        line.setLatency(1ms);
        auto* slider = form.findChild<QScrollBar*>("HScroll1");
        // End, then Alt+F4 at once: the first load is under way, the last
        // value waits.
        QTest::keyClick(slider, Qt::Key_Right);
        QTRY_VERIFY(line.count(windowtest::Routine::RTS) > 2);
        for (int i = 0; i < 4; ++i) QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_End);
        shown = form.findChild<QLineEdit*>("Text1")->text();
        form.close();
    }
    QCOMPARE(shown, QStringLiteral("300000"));
    // The load under way went out whole, then the value shown; none of the
    // values in between.
    testsupport::ChipModel chip;
    chip.feed(line.calls(), chipload::PAUSE_LENGTH);
    QStringList loads;
    for (const testsupport::Latch& latch : chip.latches()) {
        QCOMPARE(latch.bitsShifted, 24);
        loads << QStringLiteral("%1 %2 %3")
                     .arg((latch.word >> 16) & 0xFF)
                     .arg((latch.word >> 8) & 0xFF)
                     .arg(latch.word & 0xFF);
    }
    QCOMPARE(loads, (QStringList{windowtest::OracleBytes(6001), windowtest::OracleBytes(30000)}));
    QVERIFY(chip.faults().empty());
}

QTEST_MAIN(Form1SlowLine)
#include "form1_slow_line_test.moc"
