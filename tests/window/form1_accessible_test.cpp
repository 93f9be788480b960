#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QTest>

#include "tests/window/form_rig.h"
#include "tests/window/oracle_text.h"

// What a screen reader reads, through Qt's accessibility interfaces, after
// the user has moved the slider: the labels' own text and the slider's value
// as a frequency.

using testsupport::MemoryLine;
using windowtest::FormRig;
using windowtest::OracleLabel4;

namespace {

QString Name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("(no interface)");
}

}  // namespace

class Form1Accessible : public QObject {
    Q_OBJECT
private slots:
    void labelsReadAsShown();
    void bytesAndNotSentReadAsShown();
    void sliderValueIsAFrequency();
};

void Form1Accessible::labelsReadAsShown() {
    FormRig rig;
    QVERIFY(rig.showActive());
    const QStringList expected = {"60 MHz", "300 MHz", "kHz", "kHz   Cl2"};
    const QStringList names = {"Label1", "Label3", "Label5", "Label2"};
    for (int i = 0; i < names.size(); ++i) {
        QLabel* label = rig.label(names[i].toLatin1());
        QCOMPARE(Name(label), expected[i]);
        // What the label is for stays within reach.
        QVERIFY(!QAccessible::queryAccessibleInterface(label)
                     ->text(QAccessible::Description)
                     .isEmpty());
    }
}

void Form1Accessible::bytesAndNotSentReadAsShown() {
    FormRig rig;
    QVERIFY(rig.showActive());
    rig.startAt(12345);
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QCOMPARE(Name(rig.label("Label4")), OracleLabel4(12346));

    // The line fails from here on: the bytes are marked, to the ear as well.
    rig.line.failLineChangesFrom(0, "Could not turn RTS off: Input/output error.");
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    if (QMessageBox* box = rig.box("LinkProblem"); box->isVisible()) box->close();
    QCOMPARE(Name(rig.label("Label4")), OracleLabel4(12347) + QStringLiteral(" not sent"));
}

void Form1Accessible::sliderValueIsAFrequency() {
    FormRig rig;
    QVERIFY(rig.showActive());
    rig.startAt(12345);
    QTest::keyClick(rig.slider(), Qt::Key_PageDown);

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(rig.slider());
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::Slider);
    QCOMPARE(face->text(QAccessible::Value), QStringLiteral("123550 kHz"));
    QAccessibleValueInterface* value = face->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), 123550);
    QCOMPARE(value->minimumValue().toInt(), 60000);
    QCOMPARE(value->maximumValue().toInt(), 300000);
    QCOMPARE(value->minimumStepSize().toInt(), 10);

    // A screen reader that sets a value sets a frequency, to the nearest step.
    value->setCurrentValue(200004);
    QCOMPARE(rig.slider()->value(), 20000);
}

QTEST_MAIN(Form1Accessible)
#include "form1_accessible_test.moc"
