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
    void closingWaitsForTheLoadInProgress();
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

void Form1SlowLine::closingWaitsForTheLoadInProgress() {
    testsupport::MemoryLine line;
    {
        window::Form1 form(line);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.waitForLoads();
        line.setLatency(1ms);
        auto* slider = form.findChild<QScrollBar*>("HScroll1");
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_Right);
        QTRY_VERIFY(line.count(windowtest::Routine::RTS) > 2);
        form.close();
    }
    // The load under way went out whole; the one waiting was dropped.
    testsupport::ChipModel chip;
    chip.feed(line.calls(), chipload::PAUSE_LENGTH);
    QCOMPARE(chip.latches().size(), std::size_t{1});
    QCOMPARE(chip.latches().front().bitsShifted, 24);
    QVERIFY(chip.faults().empty());
}

QTEST_MAIN(Form1SlowLine)
#include "form1_slow_line_test.moc"
