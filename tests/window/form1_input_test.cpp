/*
 * Drives the window's scroll bar with keys, arrow and trough clicks, a thumb drag and a right
 * click through FormRig, then checks the slider value, the CLK1 field in Text1 and the bytes
 * loaded over the in-memory line. Each test builds its own rig, shows it active and sets a start
 * value with startAt before any input. settle() lets queued work run before the recorded line
 * calls are read. Input that leaves the value unchanged must send nothing, and each change must
 * give exactly one load whose bytes match Label4.
 */
#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include "tests/window/form_rig.h"

using windowtest::FormRig;
using windowtest::SentBytes;

namespace {

// Stands in for the styles and platform themes that jump the thumb to a
// click in the trough.
class JumpingTroughStyle : public QProxyStyle {
public:
    // Only the one hint below differs from Fusion, and the test that installs this style puts
    // plain Fusion back afterwards.
    JumpingTroughStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // A non-zero value for this hint makes a left click in the trough set the value to the
        // clicked spot instead of paging.
        if (hint == SH_ScrollBar_LeftClickAbsolutePosition) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

class Form1Input : public QObject {
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void clicks_data();
    void clicks();
    void troughClickPagesEvenWhenTheStyleJumps();
    void draggedThumbLoadsOnceOnRelease();
    void rightClickOffersNoScrollMenu();
};

void Form1Input::keys_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");

    // Arrow keys move by the single step of 1 and page keys by the page step of 10: Right and Down
    // raise the value, Left and Up lower it.
    QTest::newRow("Right") << 10000 << int(Qt::Key_Right) << 10001;
    QTest::newRow("Down") << 10000 << int(Qt::Key_Down) << 10001;
    QTest::newRow("Left") << 10000 << int(Qt::Key_Left) << 9999;
    QTest::newRow("Up") << 10000 << int(Qt::Key_Up) << 9999;
    QTest::newRow("Page Down") << 10000 << int(Qt::Key_PageDown) << 10010;
    QTest::newRow("Page Up") << 10000 << int(Qt::Key_PageUp) << 9990;
    // At an end the value stays, so nothing runs.
    QTest::newRow("Left at the minimum") << 6000 << int(Qt::Key_Left) << 6000;
    // 6005 less a page of 10 would be 5995, so the value stops at the 6000 minimum.
    QTest::newRow("Page Up near the minimum") << 6005 << int(Qt::Key_PageUp) << 6000;
    QTest::newRow("Page Down at the maximum") << 30000 << int(Qt::Key_PageDown) << 30000;
}

void Form1Input::keys() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, value);

    FormRig rig;
    QVERIFY(rig.showActive());
    rig.startAt(start);
    QCOMPARE(QApplication::focusWidget(), rig.slider());
    const QString label4 = rig.label4();

    // The key goes to whatever has focus, which the check above has just shown is the slider.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(rig.slider()->value(), value);
    // With the value unchanged, settling first lets any queued work run, so an empty call list
    // shows that nothing reached the line.
    if (value == start) {
        rig.settle();
        QVERIFY(rig.line.calls().empty());
        QCOMPARE(rig.label4(), label4);
    } else {
        // Text1 shows ten times the slider value, so 10001 reads 100010.
        QCOMPARE(rig.text1(), QString::number(value * 10));
        QCOMPARE(rig.loads(), QStringList{SentBytes(rig.label4())});
    }
}

void Form1Input::clicks_data() {
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("bytes");

    // Around 12345 every neighbour takes other dividers, so the bytes show
    // that the cycle ran for the value the click gave.
    QTest::newRow("right arrow") << int(QStyle::SC_ScrollBarAddLine) << 12346 << "57 156 178";
    QTest::newRow("left arrow") << int(QStyle::SC_ScrollBarSubLine) << 12344 << "57 85 155";
    QTest::newRow("trough right of the thumb")
        << int(QStyle::SC_ScrollBarAddPage) << 12355 << "57 187 188";
    QTest::newRow("trough left of the thumb")
        << int(QStyle::SC_ScrollBarSubPage) << 12335 << "57 14 132";
}

void Form1Input::clicks() {
    QFETCH(int, part);
    QFETCH(int, value);
    QFETCH(QString, bytes);

    FormRig rig;
    QVERIFY(rig.showActive());
    rig.startAt(12345);
    // sliderPart gives a point inside the named part, so the click lands on the arrow or trough
    // side that the row names.
    QTest::mouseClick(rig.slider(), Qt::LeftButton, {}, rig.sliderPart(QStyle::SubControl(part)));
    QCOMPARE(rig.slider()->value(), value);
    QCOMPARE(rig.loads(), QStringList{bytes});
    QCOMPARE(SentBytes(rig.label4()), bytes);
    QCOMPARE(rig.text1(), QString::number(value * 10));
}

void Form1Input::troughClickPagesEvenWhenTheStyleJumps() {
    QApplication::setStyle(new JumpingTroughStyle);

    // The premise: under this style a plain scroll bar jumps to the click.
    QWidget host;
    QScrollBar plain(Qt::Horizontal, &host);
    plain.setGeometry(40, 40, 401, 25);
    plain.setRange(6000, 30000);
    plain.setPageStep(10);
    plain.setValue(10000);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // At 10000 in 6000..30000 the thumb sits near the left end, so x 300 is well to its right; a
    // value past one page proves that the style jumps.
    QTest::mouseClick(&plain, Qt::LeftButton, {}, QPoint(300, 12));
    QVERIFY(plain.value() > 10010);

    {
        FormRig rig;
        QVERIFY(rig.showActive());
        rig.startAt(10000);
        QTest::mouseClick(rig.slider(), Qt::LeftButton, {}, QPoint(300, 12));
        // The same click on the window's slider pages by exactly 10 instead.
        QCOMPARE(rig.slider()->value(), 10010);
        QTest::mouseClick(rig.slider(), Qt::LeftButton, {},
                          rig.sliderPart(QStyle::SC_ScrollBarSubPage));
        QCOMPARE(rig.slider()->value(), 10000);
        // One load for each of the two clicks.
        QCOMPARE(rig.loads().size(), 2);
    }
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

void Form1Input::draggedThumbLoadsOnceOnRelease() {
    FormRig rig;
    QVERIFY(rig.showActive());
    rig.startAt(10000);
    QScrollBar* bar = rig.slider();
    const QPoint grip = rig.sliderPart(QStyle::SC_ScrollBarSlider);

    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    for (int dx = 10; dx <= 100; dx += 10) {
        QTest::mouseMove(bar, grip + QPoint(dx, 0));
        // While the button is held only the slider position follows the mouse; the value stays, so
        // nothing is loaded mid-drag.
        QCOMPARE(bar->value(), 10000);
        rig.settle();
        QVERIFY(rig.line.calls().empty());
    }
    QVERIFY(bar->isSliderDown());
    const int position = bar->sliderPosition();
    QVERIFY2(position > 10000 + 100, "the thumb follows the mouse while it is dragged");

    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(100, 0));
    // On release the value takes the dragged position, and that one change gives the single load.
    QCOMPARE(bar->value(), position);
    QCOMPARE(rig.text1(), QString::number(position * 10));
    QCOMPARE(rig.loads(), QStringList{SentBytes(rig.label4())});
}

void Form1Input::rightClickOffersNoScrollMenu() {
    // Qt's own scroll bar menu would offer "Scroll here", a jump of the
    // thumb that a click in the trough must not make. The click goes to the
    // window, as the platform delivers it, since that is where Qt makes the
    // context menu event; a menu that opens is closed again and noted.
    FormRig rig;
    QVERIFY(rig.showActive());
    rig.startAt(10000);
    bool menuOpened = false;
    QTimer closer;
    // Polling every 20 ms catches any popup, which is how a context menu would show itself.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuOpened = true;
            popup->close();
        }
    });
    closer.start(20);
    const QPoint inTrough =
        rig.slider()->mapTo(&rig.form(), rig.sliderPart(QStyle::SC_ScrollBarAddPage));
    QTest::mouseClick(rig.form().windowHandle(), Qt::RightButton, {}, inTrough);
    // The 100 ms wait gives the timer several turns to find and close a menu before the check.
    QTest::qWait(100);
    QVERIFY(!menuOpened);
    QCOMPARE(rig.slider()->value(), 10000);
    rig.settle();
    QVERIFY(rig.line.calls().empty());
}

QTEST_MAIN(Form1Input)
#include "form1_input_test.moc"
