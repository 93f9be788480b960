/*
 * Drives the window through a FormRig with slider keys, preset buttons, typing and Enter in preset
 * fields, and F5, then compares the slider value, the Text1 and Text2 displays, Label4 and the
 * loads seen on the line. Each test builds its own rig, calls showActive, and uses startAt when it
 * needs a start value other than the rig's. Data-driven tests pair a _data function, whose columns
 * are fetched in the same order, with the test it feeds. clearCalls comes before an action so that
 * loads() and calls() hold only that action's traffic, and settle() comes before any check that
 * calls() is empty.
 */
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "tests/window/form_rig.h"
#include "tests/window/oracle_text.h"

using windowtest::FormRig;
using windowtest::SentBytes;

namespace {

// Replaces a field's text the way a user does: click into it, select all,
// type.
void TypeInto(QLineEdit* field, const QString& text) {
    // The click gives the field focus, and Ctrl+A then selects all its text, so the typing
    // replaces the old text instead of adding to it.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // keyClicks with an empty string would type nothing and leave the old text in place, so Delete
    // clears the selection instead.
    if (text.isEmpty()) {
        QTest::keyClick(field, Qt::Key_Delete);
    } else {
        QTest::keyClicks(field, text);
    }
}

}  // namespace

class Form1Cycle : public QObject {
    Q_OBJECT
private slots:
    void edgeCases_data();
    void edgeCases();
    void samePresetTwiceSendsNothing();
    void presetReadings_data();
    void presetReadings();
    void refusedPresets_data();
    void refusedPresets();
    void enterInAPresetFieldAppliesIt();
    void loadAgainLoadsTheValueShown();
};

// Each row starts the slider at a value, does one action, and gives the expected slider value,
// Text1, Text2 and Label4. The Label4 text also fixes the single load, through SentBytes.
void Form1Cycle::edgeCases_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("action");  // "Right", or a button to click
    QTest::addColumn<QString>("field");   // the field typed into first, if any
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<QString>("label4");

    // Text1 shows the slider value times 10 in kHz, so 6001 shows as 60010.
    QTest::newRow("slider 6000 to 6001") << 6000 << "Right"
                                         << ""
                                         << "" << 6001 << "60010"
                                         << " 30000"
                                         << " 57  5  4";
    // With nothing typed, the fields' starting text takes Command1 to 10000 and Command2 to 20000.
    QTest::newRow("f1 at 100000") << 12000 << "Command1"
                                  << ""
                                  << "" << 10000 << "100000"
                                  << " 50000"
                                  << " 57  6  2";
    QTest::newRow("f2 at 200000") << 12000 << "Command2"
                                  << ""
                                  << "" << 20000 << "200000"
                                  << " 100000"
                                  << " 57  16  2";
    // Text3 belongs to Command1 and Text4 to Command2. A typed 123450 kHz becomes slider value
    // 12345.
    QTest::newRow("slider at 12345") << 6000 << "Command1"
                                     << "Text3"
                                     << "123450" << 12345 << "123450"
                                     << " 61724.1"
                                     << " 57  85  155";
    QTest::newRow("slider at 30000") << 6000 << "Command2"
                                     << "Text4"
                                     << "300000" << 30000 << "300000"
                                     << " 150000"
                                     << " 57  26  2";
}

void Form1Cycle::edgeCases() {
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    QFETCH(QString, label4);

    FormRig rig;
    QVERIFY(rig.showActive());
    // The rig starts with the slider at 6000, as the check below in enterInAPresetFieldAppliesIt
    // shows, so rows starting there skip startAt.
    if (start != rig.slider()->value()) rig.startAt(start);
    if (!field.isEmpty()) TypeInto(rig.field(field.toLatin1()), typed);
    if (action == "Right") {
        QTest::keyClick(rig.slider(), Qt::Key_Right);
    } else {
        QTest::mouseClick(rig.button(action.toLatin1()), Qt::LeftButton);
    }

    QCOMPARE(rig.slider()->value(), value);
    QCOMPARE(rig.text1(), text1);
    QCOMPARE(rig.text2(), text2);
    QCOMPARE(rig.label4(), label4);
    // Exactly one load is expected, and it must match Label4 after SentBytes. For example, " 57  6
    // 2" becomes "57 6 2", as samePresetTwiceSendsNothing shows.
    QCOMPARE(rig.loads(), QStringList{SentBytes(label4)});
}

void Form1Cycle::samePresetTwiceSendsNothing() {
    FormRig rig;
    QVERIFY(rig.showActive());
    QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
    QCOMPARE(rig.loads(), QStringList{"57 6 2"});
    rig.line.clearCalls();
    // The displays take no typing: they keep the last cycle's values, and
    // nothing is sent.
    TypeInto(rig.field("Text1"), "123450");
    QTest::keyClick(rig.field("Text1"), Qt::Key_Return);
    TypeInto(rig.field("Text2"), "1");
    rig.settle();
    QVERIFY(rig.line.calls().empty());
    QCOMPARE(rig.text1(), QStringLiteral("100000"));
    QCOMPARE(rig.text2(), QStringLiteral(" 50000"));

    // The slider already stands at 10000, so clicking the same preset again must leave the line
    // untouched.
    QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
    rig.settle();
    QVERIFY(rig.line.calls().empty());
    QCOMPARE(rig.text1(), QStringLiteral("100000"));
    QCOMPARE(rig.text2(), QStringLiteral(" 50000"));
    QCOMPARE(rig.label4(), QStringLiteral(" 57  6  2"));
}

void Form1Cycle::presetReadings_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");

    // The typed kHz is divided by 10 and rounded half to even. 100005 gives 10000.5, which becomes
    // 10000, and 100015 gives 10001.5, which becomes 10002.
    QTest::newRow("half goes down to even") << "100005" << 10000;
    QTest::newRow("half goes up to even") << "100015" << 10002;
    QTest::newRow("blank inside") << "100 000" << 10000;
    QTest::newRow("unit after") << "100000 kHz" << 10000;
    QTest::newRow("exponent") << "1.5e5" << 15000;
    QTest::newRow("sign and fraction") << "+120000.04" << 12000;
    // 59995 gives 5999.5, which rounds to the even 6000 and is accepted. 59994 gives 5999.4, which
    // rounds to 5999, so refusedPresets refuses it.
    QTest::newRow("rounds up onto the minimum") << "59995" << 6000;
    QTest::newRow("rounds down onto the maximum") << "300005" << 30000;
}

void Form1Cycle::presetReadings() {
    QFETCH(QString, typed);
    QFETCH(int, value);

    FormRig rig;
    QVERIFY(rig.showActive());
    rig.startAt(20000);
    TypeInto(rig.field("Text3"), typed);
    QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);

    QCOMPARE(rig.slider()->value(), value);
    QCOMPARE(rig.text1(), QString::number(value * 10));
    QCOMPARE(rig.loads(), QStringList{SentBytes(rig.label4())});
    QVERIFY(!rig.box("PresetRefused")->isVisible());
}

// The informative text quotes what was typed and the number it reads as. Text that is not a number
// reads as 0, an overflow reads as inf, and very long text is shortened with an ellipsis.
void Form1Cycle::refusedPresets_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reading");

    QTest::newRow("not a number") << "abc"
                                  << "\u201Cabc\u201D reads as 0 kHz.";
    QTest::newRow("empty") << ""
                           << "The field is empty.";
    QTest::newRow("just below") << "59994"
                                << "\u201C59994\u201D reads as 59994 kHz.";
    QTest::newRow("just above") << "300015"
                                << "\u201C300015\u201D reads as 300015 kHz.";
    QTest::newRow("negative") << "-100000"
                              << "\u201C-100000\u201D reads as -100000 kHz.";
    QTest::newRow("beyond 16 bits") << "400000"
                                    << "\u201C400000\u201D reads as 400000 kHz.";
    QTest::newRow("infinite") << "1e400"
                              << "\u201C1e400\u201D reads as inf kHz.";
    QTest::newRow("long") << "99999999999999999999999999999999"
                          << "\u201C999999999999999999999999\u2026\u201D reads as 1e+32 kHz.";
}

void Form1Cycle::refusedPresets() {
    QFETCH(QString, typed);
    QFETCH(QString, reading);

    FormRig rig;
    QVERIFY(rig.showActive());
    rig.startAt(10000);
    // These are saved so the checks after a refusal can prove the displays kept them.
    const QString text2 = rig.text2();
    const QString label4 = rig.label4();
    TypeInto(rig.field("Text4"), typed);
    QTest::mouseClick(rig.button("Command2"), Qt::LeftButton);

    QCOMPARE(rig.slider()->value(), 10000);
    rig.settle();
    QVERIFY(rig.line.calls().empty());
    QCOMPARE(rig.text1(), QStringLiteral("100000"));
    QCOMPARE(rig.text2(), text2);
    QCOMPARE(rig.label4(), label4);

    QMessageBox* box = rig.box("PresetRefused");
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(),
             QStringLiteral("A preset must be a CLK1 frequency from 60000 to 300000 kHz."));
    QCOMPARE(box->informativeText(),
             reading + " The slider stays at 100000 kHz and nothing is sent.");

    // Once the message is dismissed the window goes on as before.
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(!box->isVisible());
    // After the box is gone, a valid preset goes through as usual: 200000 kHz gives slider 20000
    // and "57 16 2", the same as the "f2 at 200000" row.
    TypeInto(rig.field("Text4"), "200000");
    QTest::mouseClick(rig.button("Command2"), Qt::LeftButton);
    QCOMPARE(rig.slider()->value(), 20000);
    QCOMPARE(rig.loads(), QStringList{"57 16 2"});
}

void Form1Cycle::enterInAPresetFieldAppliesIt() {
    using windowtest::OracleBytes;
    FormRig rig;
    QVERIFY(rig.showActive());
    // The frequency displays take no typing, and Enter there does nothing.
    for (const char* name : {"Text1", "Text2"}) {
        // Both Return and keypad Enter are tried, since the test later uses both to apply presets.
        TypeInto(rig.field(name), "150000");
        QTest::keyClick(rig.field(name), Qt::Key_Return);
        QTest::keyClick(rig.field(name), Qt::Key_Enter, Qt::KeypadModifier);
    }
    QCOMPARE(rig.slider()->value(), 6000);
    rig.settle();
    QVERIFY(rig.line.calls().size() == 2u);  // OPENCOM and TIMEINIT only

    // Return in the first field and keypad Enter in the second: each loads
    // its own preset, as its button would.
    rig.line.clearCalls();
    TypeInto(rig.field("Text3"), "123450");
    QTest::keyClick(rig.field("Text3"), Qt::Key_Return);
    QCOMPARE(rig.slider()->value(), 12345);
    QCOMPARE(rig.loads(), QStringList{OracleBytes(12345)});
    rig.line.clearCalls();
    TypeInto(rig.field("Text4"), "250 000 kHz");
    QTest::keyClick(rig.field("Text4"), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(rig.slider()->value(), 25000);
    QCOMPARE(rig.loads(), QStringList{OracleBytes(25000)});
    QCOMPARE(rig.label4(), windowtest::OracleLabel4(25000));

    // Again on the value the slider has: nothing is sent, as with the
    // button. Out of range: refused with the message, nothing sent.
    rig.line.clearCalls();
    // Text4 still holds "250 000 kHz", which reads as 25000, the slider's current value. That is
    // why the empty loads check below also covers this key.
    QTest::keyClick(rig.field("Text4"), Qt::Key_Return);
    TypeInto(rig.field("Text3"), "59994");
    // 59994 rounds to 5999, below the minimum, so the refusal box appears and the slider keeps
    // 25000.
    QTest::keyClick(rig.field("Text3"), Qt::Key_Return);
    QVERIFY(rig.box("PresetRefused")->isVisible());
    QCOMPARE(rig.slider()->value(), 25000);
    QCOMPARE(rig.loads(), QStringList{});
    rig.box("PresetRefused")->close();

    // The button's click is as it was.
    TypeInto(rig.field("Text3"), "150000");
    QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
    QCOMPARE(rig.slider()->value(), 15000);
    QCOMPARE(rig.loads(), QStringList{OracleBytes(15000)});
}

void Form1Cycle::loadAgainLoadsTheValueShown() {
    FormRig rig;
    QVERIFY(rig.showActive());
    rig.settle();
    rig.line.clearCalls();

    // In the Chip menu, after the Port menu, with F5 beside it.
    auto* bar = rig.form().findChild<QMenuBar*>("MenuBar");
    QStringList titles;
    for (QAction* action : bar->actions()) titles << action->text();
    // Only the first two menu titles are fixed, so any menus after Chip do not affect this check.
    QCOMPARE(titles.mid(0, 2), (QStringList{"&Port", "&Chip"}));
    auto* chip = rig.form().findChild<QMenu*>("ChipMenu");
    QCOMPARE(chip->actions().front()->text(), QStringLiteral("&Load again"));
    QCOMPARE(chip->actions().front()->shortcut(), QKeySequence(Qt::Key_F5));

    // At start nothing is shown and the slider stands at 60 MHz, which no
    // key can load without moving away: F5 runs the cycle for it, once.
    QCOMPARE(rig.text1(), QStringLiteral(" "));
    // The slider already stands at 6000, so no arrow key can reach that value without first moving
    // away. F5 loads it as it is.
    QTest::keyClick(rig.slider(), Qt::Key_F5);
    QCOMPARE(rig.loads(), QStringList{windowtest::OracleBytes(6000)});
    QCOMPARE(rig.text1(), QStringLiteral("60000"));
    QCOMPARE(rig.label4(), windowtest::OracleLabel4(6000));

    // After a change, the value shown once more, from any control.
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    rig.settle();
    rig.line.clearCalls();
    // F5 is pressed with a preset field focused, so the shortcut must work from outside the
    // slider. It loads the slider's value and ignores the field's text.
    QTest::keyClick(rig.field("Text3"), Qt::Key_F5);
    QCOMPARE(rig.loads(), QStringList{windowtest::OracleBytes(6001)});
    QCOMPARE(rig.slider()->value(), 6001);
}

QTEST_MAIN(Form1Cycle)
#include "form1_cycle_test.moc"
