#include <QApplication>
#include <QMenuBar>
#include <QTest>

#include "tests/window/form_rig.h"

using windowtest::FormRig;
using windowtest::Routine;

class Form1StartUp : public QObject {
    Q_OBJECT
private slots:
    void controlsStandWhereTheyBelong_data();
    void controlsStandWhereTheyBelong();
    void windowAndSlider();
    void opensThePortAndSendsNothing();
    void focusStartsOnTheSliderAndTabFollowsTheTabIndex();
};

void Form1StartUp::controlsStandWhereTheyBelong_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label1") << "QLabel" << QRect(600, 240, 1200, 255) << "60 MHz";
    QTest::newRow("Label3") << "QLabel" << QRect(6000, 240, 1125, 255) << "300 MHz";
    QTest::newRow("HScroll1") << "QScrollBar" << QRect(600, 600, 6015, 375) << QString();
    QTest::newRow("Text1") << "QLineEdit" << QRect(720, 1560, 960, 375) << " ";
    QTest::newRow("Label5") << "QLabel" << QRect(1680, 1680, 855, 255) << "kHz";
    QTest::newRow("Text2") << "QLineEdit" << QRect(3360, 1560, 1080, 375) << " ";
    QTest::newRow("Label2") << "QLabel" << QRect(4440, 1680, 1695, 375) << "kHz   Cl2";
    QTest::newRow("Text3") << "QLineEdit" << QRect(720, 2520, 1200, 375) << "100000";
    QTest::newRow("Command1") << "QPushButton" << QRect(1920, 2520, 735, 375) << "f1";
    QTest::newRow("Text4") << "QLineEdit" << QRect(3480, 2520, 1080, 375) << "200000";
    QTest::newRow("Command2") << "QPushButton" << QRect(4560, 2520, 735, 375) << "f2";
    QTest::newRow("Label4") << "QLabel" << QRect(720, 3240, 6405, 255) << " ";
}

void Form1StartUp::controlsStandWhereTheyBelong() {
    QFETCH(QString, kind);
    QFETCH(QRect, twips);
    QFETCH(QString, text);

    FormRig rig;
    // The expected pixels below are twips / 15, which holds at 96 DPI only.
    QCOMPARE(rig.form().logicalDpiX(), 96);
    QCOMPARE(rig.form().logicalDpiY(), 96);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    auto* control = rig.form().findChild<QWidget*>(name);
    QVERIFY(control);
    QVERIFY(control->inherits(kind.toLatin1()));
    QCOMPARE(control->parentWidget(), rig.form().findChild<QWidget*>("FormArea"));
    // The fields and labels reach up to their right-hand neighbour, and at
    // the default font the layout is not enlarged.
    QCOMPARE(control->geometry(),
             QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));

    if (auto* label = qobject_cast<QLabel*>(control)) {
        // A screen reader reads a label's text, and learns what it is for.
        QVERIFY(!label->accessibleDescription().isEmpty());
        QCOMPARE(label->text(), text);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        QVERIFY2(!field->accessibleName().isEmpty(), "says what the field is to a screen reader");
        QCOMPARE(field->text(), text);
        QVERIFY(!field->isReadOnly());
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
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
    QCOMPARE(area->geometry(), QRect(0, menuBar->height(), 475, 243));
    QCOMPARE(statusLine->geometry(), QRect(0, menuBar->height() + 243, 475, statusLine->height()));
    QCOMPARE(rig.form().size(), QSize(475, 243 + menuBar->height() + statusLine->height()));
    QCOMPARE(rig.form().minimumSize(), rig.form().maximumSize());

    QScrollBar* bar = rig.slider();
    QCOMPARE(bar->orientation(), Qt::Horizontal);
    QCOMPARE(bar->minimum(), 6000);
    QCOMPARE(bar->maximum(), 30000);
    QCOMPARE(bar->value(), 6000);
    QCOMPARE(bar->singleStep(), 1);
    QCOMPARE(bar->pageStep(), 10);
    QVERIFY(!bar->hasTracking());
}

void Form1StartUp::opensThePortAndSendsNothing() {
    FormRig rig;
    QVERIFY(rig.showActive());
    rig.settle();
    const auto& calls = rig.line.calls();
    QCOMPARE(calls.size(), 2u);
    QCOMPARE(calls[0].routine, Routine::OPENCOM);
    QCOMPARE(calls[0].text, std::string("COM1:"));
    QCOMPARE(calls[1].routine, Routine::TIMEINIT);
    QCOMPARE(rig.text1(), QStringLiteral(" "));
    QCOMPARE(rig.text2(), QStringLiteral(" "));
    QCOMPARE(rig.label4(), QStringLiteral(" "));
    QVERIFY(!rig.box("LinkProblem")->isVisible());
}

void Form1StartUp::focusStartsOnTheSliderAndTabFollowsTheTabIndex() {
    FormRig rig;
    QVERIFY(rig.showActive());
    QCOMPARE(QApplication::focusWidget(), rig.slider());

    const QStringList order = {"Text1", "Text2",    "Text3",   "Command1",
                               "Text4", "Command2", "HScroll1"};
    for (const QString& next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command2"));
    QCOMPARE(rig.lineChanges(), 0);
}

QTEST_MAIN(Form1StartUp)
#include "form1_startup_test.moc"
