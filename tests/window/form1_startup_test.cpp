/*
 * These tests open a Form1 on an in-memory line through FormRig and check its state just after
 * start-up. They cover each control's class, text, parent and accessible text, how the controls
 * sit relative to one another, the window's title, fixed size and slider settings, what reached
 * the line, and the tab order. Each slot builds its own rig, so nothing carries over from one slot
 * to the next. Slots that need a shown, active window call showActive first and fail if the window
 * never becomes active.
 */
#include <QApplication>
#include <QMenuBar>
#include <QTest>

#include "tests/window/form_rig.h"

using windowtest::FormRig;
using windowtest::Routine;

class Form1StartUp : public QObject {
    Q_OBJECT
private slots:
    void controlsAndWhatTheyShow_data();
    void controlsAndWhatTheyShow();
    void layoutReadsAsItShould();
    void windowAndSlider();
    void opensThePortAndSendsNothing();
    void focusStartsOnTheSliderAndTabFollowsTheTabIndex();
};

// Each row's tag is also the control's object name. The kind column is the class name handed to
// inherits(). The text column is the expected text; the scroll bar's row leaves it empty because
// no branch compares it.
void Form1StartUp::controlsAndWhatTheyShow_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label1") << "QLabel"
                            << "60 MHz";
    QTest::newRow("Label3") << "QLabel"
                            << "300 MHz";
    QTest::newRow("HScroll1") << "QScrollBar" << QString();
    QTest::newRow("Text1") << "QLineEdit"
                           << " ";
    QTest::newRow("Label5") << "QLabel"
                            << "kHz";
    QTest::newRow("Text2") << "QLineEdit"
                           << " ";
    QTest::newRow("Label2") << "QLabel"
                            << "kHz   Cl2";
    QTest::newRow("Text3") << "QLineEdit"
                           << "100000";
    QTest::newRow("Command1") << "QPushButton"
                              << "f1";
    QTest::newRow("Text4") << "QLineEdit"
                           << "200000";
    QTest::newRow("Command2") << "QPushButton"
                              << "f2";
    QTest::newRow("Label4") << "QLabel"
                            << " ";
}

void Form1StartUp::controlsAndWhatTheyShow() {
    QFETCH(QString, kind);
    QFETCH(QString, text);

    FormRig rig;
    // The data tag doubles as the object name, so renaming a control without renaming its row
    // makes QVERIFY(control) fail.
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    auto* control = rig.form().findChild<QWidget*>(name);
    QVERIFY(control);
    QVERIFY(control->inherits(kind.toLatin1()));
    // Every control hangs directly under FormArea, not under the form, so its geometry is in
    // FormArea's coordinates.
    QCOMPARE(control->parentWidget(), rig.form().findChild<QWidget*>("FormArea"));

    if (auto* label = qobject_cast<QLabel*>(control)) {
        // A screen reader reads a label's text, and learns what it is for.
        QVERIFY(!label->accessibleDescription().isEmpty());
        QCOMPARE(label->text(), text);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        QVERIFY2(!field->accessibleName().isEmpty(), "says what the field is to a screen reader");
        QCOMPARE(field->text(), text);
        // The CLK1 and CLK2 displays show the last cycle only; the presets
        // take typing.
        const bool display = name == QLatin1String("Text1") || name == QLatin1String("Text2");
        QCOMPARE(field->isReadOnly(), display);
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        // Neither flag is set, so Enter in a preset field reaches that field's returnPressed and
        // no button gets clicked in its place.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
}

void Form1StartUp::layoutReadsAsItShould() {
    FormRig rig;
    QVERIFY(rig.showActive());
    const auto at = [&](const char* name) {
        return rig.form().findChild<QWidget*>(QLatin1String(name))->geometry();
    };
    // rect() starts at 0,0, the same frame as the children's geometry(), so contains() compares
    // like with like.
    const QRect area = rig.form().findChild<QWidget*>("FormArea")->rect();
    const QStringList names = {"Label1", "Label3", "HScroll1", "Text1", "Label5",   "Text2",
                               "Label2", "Text3",  "Command1", "Text4", "Command2", "Label4"};

    // Each control whole inside the form, none over another.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QRect r = at(qPrintable(names[i]));
        QVERIFY2(area.contains(r), qPrintable(names[i]));
        // Starting j at i + 1 checks each pair once: the 12 names give 66 pairs.
        for (qsizetype j = i + 1; j < names.size(); ++j) {
            QVERIFY2(!r.intersects(at(qPrintable(names[j]))),
                     qPrintable(names[i] + QStringLiteral(" and ") + names[j]));
        }
    }

    // Top to bottom: the scale's ends, the slider, the displays, the
    // presets, the bytes.
    const QRect slider = at("HScroll1");
    for (const char* end : {"Label1", "Label3"}) QVERIFY(at(end).bottom() < slider.top());
    for (const char* display : {"Text1", "Text2"}) QVERIFY(slider.bottom() < at(display).top());
    for (const char* preset : {"Text3", "Text4"}) {
        QVERIFY(at("Text1").bottom() < at(preset).top());
        QVERIFY(at(preset).bottom() < at("Label4").top());
    }

    // "60 MHz" starts at the slider's left end; "300 MHz" stands over its
    // right end.
    QCOMPARE(at("Label1").left(), slider.left());
    // "300 MHz" must straddle the slider's right end, with its left edge before that end and its
    // right edge after it.
    QVERIFY(at("Label3").left() < slider.right() && slider.right() < at("Label3").right());

    // Each unit and each button right beside its field, on its row.
    for (const auto& [field, beside] :
         {std::pair{"Text1", "Label5"}, std::pair{"Text2", "Label2"},
          std::pair{"Text3", "Command1"}, std::pair{"Text4", "Command2"}}) {
        // QRect::right() is left + width - 1, so right() + 1 means the neighbour touches the field
        // with no gap; the overlap check above rules out any overlap.
        QCOMPARE(at(beside).left(), at(field).right() + 1);
        // Only the neighbour's top must fall within the field's height. For example, Label5's top
        // at 1680 twips lies inside Text1's 1560 to 1935.
        QVERIFY2(at(beside).top() >= at(field).top() && at(beside).top() < at(field).bottom(),
                 beside);
    }
    // The first column lines up: CLK1, the first preset, the bytes.
    QCOMPARE(at("Text3").left(), at("Text1").left());
    QCOMPARE(at("Label4").left(), at("Text1").left());
}

void Form1StartUp::windowAndSlider() {
    FormRig rig;
    QCOMPARE(rig.form().windowTitle(), QStringLiteral("ICS307-2 COM1  300 MHz CLK1"));
    // The form's area is 7125 x 3645 twips at 96 DPI, right under the menu
    // bar and right above the status line; the window grows by those two
    // alone, and the user cannot resize it.
    auto* area = rig.form().findChild<QWidget*>("FormArea");
    auto* menuBar = rig.form().findChild<QMenuBar*>("MenuBar");
    auto* statusLine = rig.form().findChild<QLabel*>("StatusLine");
    QVERIFY(menuBar->height() > 0);
    QVERIFY(statusLine->height() > 0);
    // At 96 DPI one pixel is 15 twips, so 7125 / 15 = 475 and 3645 / 15 = 243.
    QCOMPARE(area->geometry(), QRect(0, menuBar->height(), 475, 243));
    QCOMPARE(statusLine->geometry(), QRect(0, menuBar->height() + 243, 475, statusLine->height()));
    QCOMPARE(rig.form().size(), QSize(475, 243 + menuBar->height() + statusLine->height()));
    // A minimum size equal to the maximum is what keeps the user from resizing the window.
    QCOMPARE(rig.form().minimumSize(), rig.form().maximumSize());

    QScrollBar* bar = rig.slider();
    QCOMPARE(bar->orientation(), Qt::Horizontal);
    // One slider unit is 10 kHz, so 6000 is 60 MHz and 30000 is 300 MHz, matching the two scale
    // labels.
    QCOMPARE(bar->minimum(), 6000);
    QCOMPARE(bar->maximum(), 30000);
    QCOMPARE(bar->value(), 6000);
    QCOMPARE(bar->singleStep(), 1);
    QCOMPARE(bar->pageStep(), 10);
    // Without tracking, a drag emits valueChanged only on release, so only one load is made, where
    // the thumb is let go.
    QVERIFY(!bar->hasTracking());
}

void Form1StartUp::opensThePortAndSendsNothing() {
    FormRig rig;
    QVERIFY(rig.showActive());
    // Loads run on their own thread, so the record is complete only after settle().
    rig.settle();
    const auto& calls = rig.line.calls();
    // Only the open and the timer set-up are recorded; no load is sent, which is why both displays
    // and the bytes label still hold " ".
    QCOMPARE(calls.size(), 2u);
    QCOMPARE(calls[0].routine, Routine::OPENCOM);
    QCOMPARE(calls[0].text, std::string("COM1:"));
    QCOMPARE(calls[1].routine, Routine::TIMEINIT);
    QCOMPARE(rig.text1(), QStringLiteral(" "));
    QCOMPARE(rig.text2(), QStringLiteral(" "));
    QCOMPARE(rig.label4(), QStringLiteral(" "));
    // The port opened on the in-memory line, so no link message is shown.
    QVERIFY(!rig.box("LinkProblem")->isVisible());
}

void Form1StartUp::focusStartsOnTheSliderAndTabFollowsTheTabIndex() {
    FormRig rig;
    QVERIFY(rig.showActive());
    // The constructor gives the slider focus.
    QCOMPARE(QApplication::focusWidget(), rig.slider());

    // The labels have Qt::NoFocus and are skipped. After Command2 the chain wraps back to the
    // slider.
    const QStringList order = {"Text1", "Text2",    "Text3",   "Command1",
                               "Text4", "Command2", "HScroll1"};
    for (const QString& next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
    // Backtab from the slider goes back to Command2, which shows the chain is closed in both
    // directions.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command2"));
    // Moving focus sends nothing on the line.
    QCOMPARE(rig.lineChanges(), 0);
}

QTEST_MAIN(Form1StartUp)
#include "form1_startup_test.moc"
