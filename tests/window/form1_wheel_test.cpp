/*
 * These tests check that wheel turns over the slider step it and that each step loads the chip
 * once, with the word the oracle gives for that value. Each row builds a fresh rig and moves the
 * slider to its start value with startAt, which also clears the record. It then sends the row's
 * deltas as wheel events and compares the final slider value and the list of loads.
 */
#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include "tests/window/form_rig.h"
#include "tests/window/oracle_text.h"

// The wheel over the slider: a notch (120 eighths of a degree) is one
// 10 kHz step and one load; smaller deltas add up to a notch first.

using windowtest::FormRig;
using windowtest::OracleBytes;

namespace {

// The event is aimed at the widget's centre, carries no pixel delta and is delivered
// synchronously.
void Wheel(QWidget* target, QPoint angleDelta) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

}  // namespace

class Form1Wheel : public QObject {
    Q_OBJECT
private slots:
    void wheel_data();
    void wheel();
};

void Form1Wheel::wheel_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<QPoint>>("deltas");
    QTest::addColumn<int>("value");

    const QPoint up(0, 120), down(0, -120);
    QTest::newRow("one notch up") << 12345 << QList<QPoint>{up} << 12346;
    QTest::newRow("one notch down") << 12345 << QList<QPoint>{down} << 12344;
    QTest::newRow("two notches in one event") << 12345 << QList<QPoint>{QPoint(0, 240)} << 12347;
    QTest::newRow("4 x 30 up make a notch") << 12345 << QList<QPoint>(4, QPoint(0, 30)) << 12346;
    QTest::newRow("4 x 30 down make a notch") << 12345 << QList<QPoint>(4, QPoint(0, -30)) << 12344;
    QTest::newRow("3 x 30 move nothing") << 12345 << QList<QPoint>(3, QPoint(0, 30)) << 12345;
    // 90 is a part notch, -60 turns back and drops it, and 60 turns back again; no run ever
    // reaches 120, so the slider does not move.
    QTest::newRow("a turn back starts afresh")
        << 12345 << QList<QPoint>{QPoint(0, 90), QPoint(0, -60), QPoint(0, 60)} << 12345;
    // Horizontally a negative x moves up: a 120 tilt to the right is -120 and gives +1.
    QTest::newRow("tilt right") << 12345 << QList<QPoint>{QPoint(-120, 0)} << 12346;
    QTest::newRow("tilt left") << 12345 << QList<QPoint>{QPoint(120, 0)} << 12344;
    QTest::newRow("up at the maximum") << 30000 << QList<QPoint>{up} << 30000;
    QTest::newRow("down at the minimum") << 6000 << QList<QPoint>{down} << 6000;
}

void Form1Wheel::wheel() {
    QFETCH(int, start);
    QFETCH(QList<QPoint>, deltas);
    QFETCH(int, value);

    FormRig rig;
    QVERIFY(rig.showActive());
    rig.startAt(start);
    for (const QPoint& delta : deltas) Wheel(rig.slider(), delta);

    QCOMPARE(rig.slider()->value(), value);
    // One load for every step on the way, each with its own word.
    QStringList expected;
    // The loop walks one unit at a time. For example, 12345 to 12347 expects OracleBytes(12346)
    // and then OracleBytes(12347). When value equals start the loop never runs, and no load is
    // expected.
    const int way = value > start ? 1 : -1;
    for (int v = start; v != value;) {
        v += way;
        expected << OracleBytes(v);
    }
    QCOMPARE(rig.loads(), expected);
}

QTEST_MAIN(Form1Wheel)
#include "form1_wheel_test.moc"
