#include <QApplication>
#include <QTest>

#include "tests/window/form_rig.h"

using testsupport::MemoryLine;
using windowtest::FormRig;
using windowtest::Routine;

namespace {

// Reasons the in-memory line hands back, worded as the real port words them
// for COM1. They are only text: these tests open no device.
const std::string kNoPort =
    "Could not open the serial port /dev/ttyS0: permission denied. You may need to join "
    "the group \"dialout\", which owns the device, and then log in again.";
const std::string kNoLine =
    "Could not turn RTS off at the serial port /dev/ttyS0: Input/output error.";

QList<Routine> Routines(const MemoryLine& line) {
    QList<Routine> out;
    for (const auto& call : line.calls()) {
        if (!call.isLineChange() && call.routine != Routine::DELAY) out << call.routine;
    }
    return out;
}

void Dismiss(QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); }

}  // namespace

class Form1Failure : public QObject {
    Q_OBJECT
private slots:
    void portThatWillNotOpen();
    void aConsoleIsNotACauseToPutRight();
    void anotherReasonIsShownAgain();
    void loadFailingPartWay();
};

void Form1Failure::portThatWillNotOpen() {
    FormRig rig([](MemoryLine& line) { line.failOpen(kNoPort); });
    QMessageBox* box = rig.box("LinkProblem");
    QVERIFY2(!box->isVisible(), "waits for the window rather than popping up alone");
    rig.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form()));
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), QString::fromStdString(kNoPort));
    // What to do: choose the adapter's port, or put the cause right.
    QVERIFY(box->informativeText().startsWith(
        QStringLiteral("Choose the port the adapter is on in the Port menu, or start the tool "
                       "with --port.")));
    QVERIFY(box->informativeText().contains(QStringLiteral("cause is put right")));
    QCOMPARE(rig.label4(), QStringLiteral(" "));
    Dismiss(box);

    // Still a calculator: every change shows the frequencies and the bytes,
    // marked as not sent, and tries the port again, without a new message
    // for the same reason.
    for (int step = 1; step <= 2; ++step) {
        rig.line.clearCalls();
        QTest::keyClick(rig.slider(), Qt::Key_Right);
        rig.settle();
        QCOMPARE(rig.slider()->value(), 6000 + step);
        QCOMPARE(Routines(rig.line), (QList<Routine>{Routine::OPENCOM, Routine::TIMEINIT}));
        QCOMPARE(rig.lineChanges(), 0);
        QVERIFY(!box->isVisible());
    }
    QCOMPARE(rig.text1(), QStringLiteral("60020"));
    QCOMPARE(rig.text2(), QStringLiteral(" 30000"));  // 120000 kHz is the nearest VCO
    QVERIFY(rig.label4().endsWith(QStringLiteral(" not sent")));
    QCOMPARE(rig.label("Label4")->toolTip(), QString::fromStdString(kNoPort));

    // The adapter is plugged in: the next change opens it and loads.
    rig.line.failOpen(std::nullopt);
    rig.line.clearCalls();
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    rig.settle();
    QCOMPARE(Routines(rig.line), (QList<Routine>{Routine::OPENCOM, Routine::TIMEINIT}));
    QCOMPARE(rig.text1(), QStringLiteral("60030"));
    QVERIFY(!rig.label4().contains(QStringLiteral("not sent")));
    QCOMPARE(rig.loads(), QStringList{windowtest::SentBytes(rig.label4())});
    QCOMPARE(rig.label("Label4")->toolTip(), QString());

    // Open now: later changes only load.
    rig.line.clearCalls();
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    rig.settle();
    QVERIFY(Routines(rig.line).isEmpty());
    QCOMPARE(rig.loads().size(), 1);
}

void Form1Failure::aConsoleIsNotACauseToPutRight() {
    FormRig rig([](MemoryLine& line) {
        line.failOpen(
            "Will not open /dev/ttyS0: it is this system's console, so its lines will "
            "not be driven.");
    });
    rig.form().setConsoleTest([](const std::string& name) { return name == "COM1:"; });
    rig.form().show();
    QMessageBox* box = rig.box("LinkProblem");
    QTRY_VERIFY(box->isVisible());
    QVERIFY(box->informativeText().startsWith(
        QStringLiteral("Choose the port the adapter is on in the Port menu, or start the tool "
                       "with --port.")));
    QVERIFY2(!box->informativeText().contains(QStringLiteral("cause")),
             qPrintable(box->informativeText()));
}

void Form1Failure::anotherReasonIsShownAgain() {
    FormRig rig([](MemoryLine& line) { line.failOpen(kNoPort); });
    rig.form().show();
    QMessageBox* box = rig.box("LinkProblem");
    QTRY_VERIFY(box->isVisible());
    Dismiss(box);

    const std::string gone =
        "Could not open the serial port /dev/ttyS0: it is in use by another program.";
    rig.line.failOpen(gone);
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    rig.settle();
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), QString::fromStdString(gone));
}

void Form1Failure::loadFailingPartWay() {
    FormRig rig;
    QVERIFY(rig.showActive());
    QMessageBox* box = rig.box("LinkProblem");
    rig.line.failLineChangesFrom(10, kNoLine);

    QTest::keyClick(rig.slider(), Qt::Key_Right);
    rig.settle();
    QCOMPARE(rig.text1(), QStringLiteral("60010"));
    QCOMPARE(rig.text2(), QStringLiteral(" 30000"));
    QCOMPARE(rig.label4(), QStringLiteral(" 57  5  4 not sent"));
    QVERIFY(rig.loads().isEmpty());
    QVERIFY(box->isVisible());
    const QString reason =
        QStringLiteral("The program word was not loaded: ") + QString::fromStdString(kNoLine);
    QCOMPARE(box->text(), reason);
    QCOMPARE(rig.label("Label4")->toolTip(), reason);
    Dismiss(box);

    // The port is still open, so it is not opened again; the same failure
    // raises no second message.
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    rig.settle();
    QVERIFY(rig.label4().endsWith(QStringLiteral(" not sent")));
    QVERIFY(!box->isVisible());
    QCOMPARE(rig.line.count(Routine::OPENCOM), 1);

    // The line recovers; after a success the same failure is news again.
    rig.line.failLineChangesFrom(1'000'000, "");
    rig.line.clearCalls();
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    rig.settle();
    QCOMPARE(rig.loads(), QStringList{windowtest::SentBytes(rig.label4())});
    QVERIFY(!rig.label4().contains(QStringLiteral("not sent")));

    rig.line.failLineChangesFrom(0, kNoLine);
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    rig.settle();
    QVERIFY(rig.label4().endsWith(QStringLiteral(" not sent")));
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), reason);
}

QTEST_MAIN(Form1Failure)
#include "form1_failure_test.moc"
