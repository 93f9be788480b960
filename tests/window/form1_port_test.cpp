#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>

#include "tests/window/form_rig.h"
#include "tests/window/oracle_text.h"

using lineio::PortEntry;
using testsupport::MemoryLine;
using windowtest::FormRig;
using windowtest::Routine;

namespace {

const std::vector<PortEntry> kPorts = {
    {"ttyS0", "/dev/ttyS0", "", "system console"},
    {"ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART", ""},
    {"ttyACM0", "/dev/ttyACM0", "", ""},
};

QMenu* PortMenu(FormRig& rig) { return rig.form().findChild<QMenu*>("PortMenu"); }

// Opens the Port menu with a click on its title, as a user does.
QMenu* OpenPortMenu(FormRig& rig) {
    auto* bar = rig.form().findChild<QMenuBar*>("MenuBar");
    QMenu* menu = PortMenu(rig);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    if (!QTest::qWaitFor([&] { return menu->isVisible(); })) return nullptr;
    return menu;
}

QAction* Entry(QMenu* menu, const QString& startsWith) {
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(startsWith)) return action;
    }
    return nullptr;
}

void ClickEntry(QMenu* menu, QAction* action) {
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Chooses a listed port through the menu and lets its open finish; false
// when the menu or the entry is not there.
bool ChoosePort(FormRig& rig, const QString& name) {
    QMenu* menu = OpenPortMenu(rig);
    QAction* entry = menu ? Entry(menu, name) : nullptr;
    if (entry == nullptr) return false;
    ClickEntry(menu, entry);
    rig.settle();
    return true;
}

QList<Routine> NonLineCalls(const MemoryLine& line) {
    QList<Routine> out;
    for (const auto& call : line.calls()) {
        if (!call.isLineChange() && call.routine != Routine::DELAY) out << call.routine;
    }
    return out;
}

}  // namespace

class Form1Port : public QObject {
    Q_OBJECT
private slots:
    void captionNamesThePort_data();
    void captionNamesThePort();
    void menuListsThePortsAsTheyAreNow();
    void choosingAPortOpensItAndSendsNothing();
    void anotherPathByName();
    void unpluggedPortIsReloadedOnceWhenItReturns();
    void bottomLineSaysNothingSentOnANewPortUntilItsFirstLoad();
    void aReloadPendingAtASwitchNeverReachesThePortLeft();
    void theUnplugMessageGoesOnceTheReloadReachedTheChip();
    void choosingThePortInUseKeepsTheReloadOwedToIt();
};

void Form1Port::captionNamesThePort_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("default") << "COM1:"
                             << "COM1";
    QTest::newRow("COM12") << "com12:"
                           << "COM12";
    QTest::newRow("device") << "/dev/ttyUSB0"
                            << "ttyUSB0";
    QTest::newRow("by-id") << "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"
                           << "usb-FTDI_FT232R_A1-if00-port0";
}

void Form1Port::captionNamesThePort() {
    QFETCH(QString, port);
    QFETCH(QString, name);
    FormRig rig({}, port.toStdString());
    QCOMPARE(rig.form().windowTitle(), QStringLiteral("ICS307-2 %1  300 MHz CLK1").arg(name));
    QCOMPARE(rig.box("LinkProblem")->windowTitle(), QStringLiteral("ICS307-2 %1").arg(name));
}

void Form1Port::menuListsThePortsAsTheyAreNow() {
    FormRig rig({}, "/dev/ttyUSB0");
    std::vector<PortEntry> ports = kPorts;
    rig.form().setPortLister([&] { return ports; });
    QVERIFY(rig.showActive());

    QMenu* menu = OpenPortMenu(rig);
    QVERIFY(menu);
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    QCOMPARE(texts,
             (QStringList{QStringLiteral("ttyS0 \u2014 not usable: system console"),
                          QStringLiteral("ttyUSB0 \u2014 FT232R USB UART"),
                          QStringLiteral("ttyACM0"), QStringLiteral("---"),
                          QStringLiteral("Other\u2026"), QStringLiteral("Demo (no hardware)")}));
    QVERIFY(!Entry(menu, "ttyS0")->isEnabled());
    QVERIFY(Entry(menu, "ttyS0")->statusTip().contains(QStringLiteral("system console")));
    QVERIFY(Entry(menu, "ttyUSB0")->isChecked());
    QVERIFY(!Entry(menu, "ttyACM0")->isChecked());
    QVERIFY(Entry(menu, "ttyACM0")->isEnabled());
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());

    // An adapter pulled out since is gone from the menu the next time.
    ports.erase(ports.begin() + 1);
    menu = OpenPortMenu(rig);
    QVERIFY(menu);
    QVERIFY(!Entry(menu, "ttyUSB0"));
    QVERIFY(Entry(menu, "ttyACM0"));
}

void Form1Port::choosingAPortOpensItAndSendsNothing() {
    FormRig rig;
    rig.form().setPortLister([] { return kPorts; });
    QSignalSpy chosen(&rig.form(), &window::Form1::portChosen);
    QVERIFY(rig.showActive());
    rig.startAt(7000);

    QVERIFY(ChoosePort(rig, "ttyACM0"));

    QCOMPARE(NonLineCalls(rig.line), (QList<Routine>{Routine::OPENCOM, Routine::TIMEINIT}));
    QCOMPARE(rig.line.calls().front().text, std::string("/dev/ttyACM0"));
    QCOMPARE(rig.lineChanges(), 0);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.front().front().toString(), QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(rig.form().windowTitle(), QStringLiteral("ICS307-2 ttyACM0  300 MHz CLK1"));
    QCOMPARE(rig.box("LinkProblem")->windowTitle(), QStringLiteral("ICS307-2 ttyACM0"));

    // The next change loads there, on the port now open.
    rig.line.clearCalls();
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QCOMPARE(rig.loads(), QStringList{windowtest::OracleBytes(7001)});
    QVERIFY(NonLineCalls(rig.line).isEmpty());

    QMenu* menu = OpenPortMenu(rig);
    QVERIFY(menu);
    QVERIFY(Entry(menu, "ttyACM0")->isChecked());
    QVERIFY(!Entry(menu, "ttyUSB0")->isChecked());
    QTest::keyClick(menu, Qt::Key_Escape);

    // A port that will not open is reported as at start-up.
    const std::string busy = "Could not open the serial port /dev/ttyUSB0: it is in use.";
    rig.line.failOpen(busy);
    QVERIFY(ChoosePort(rig, "ttyUSB0"));
    QTRY_VERIFY(rig.box("LinkProblem")->isVisible());
    QCOMPARE(rig.box("LinkProblem")->text(), QString::fromStdString(busy));
    QCOMPARE(rig.box("LinkProblem")->windowTitle(), QStringLiteral("ICS307-2 ttyUSB0"));
    QCOMPARE(chosen.count(), 2);

    // Back to a port that opens, then to the busy one again: the same
    // reason is worth telling again, since a port opened in between.
    rig.box("LinkProblem")->close();
    rig.line.failOpen(std::nullopt);
    QVERIFY(ChoosePort(rig, "ttyACM0"));
    QVERIFY(!rig.box("LinkProblem")->isVisible());
    rig.line.failOpen(busy);
    QVERIFY(ChoosePort(rig, "ttyUSB0"));
    QTRY_VERIFY(rig.box("LinkProblem")->isVisible());
}

void Form1Port::anotherPathByName() {
    FormRig rig;
    rig.form().setPortLister([] { return std::vector<PortEntry>{}; });
    QSignalSpy chosen(&rig.form(), &window::Form1::portChosen);
    QVERIFY(rig.showActive());

    QMenu* menu = OpenPortMenu(rig);
    QVERIFY(menu);
    QVERIFY(!Entry(menu, "No serial ports")->isEnabled());
    ClickEntry(menu, Entry(menu, "Other"));
    auto* dialog = rig.form().findChild<QInputDialog*>("OtherPort");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    auto* edit = dialog->findChild<QLineEdit*>();
    QCOMPARE(edit->text(), QStringLiteral("COM1:"));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("/dev/serial/by-id/usb-FTDI-port0"));
    QTest::keyClick(edit, Qt::Key_Return);

    QTRY_COMPARE(chosen.count(), 1);
    QCOMPARE(chosen.front().front().toString(), QStringLiteral("/dev/serial/by-id/usb-FTDI-port0"));
    rig.settle();
    QCOMPARE(rig.line.calls().back().routine, Routine::TIMEINIT);
    QCOMPARE(rig.line.count(Routine::OPENCOM), 2);
    QCOMPARE(rig.form().windowTitle(), QStringLiteral("ICS307-2 usb-FTDI-port0  300 MHz CLK1"));
}

void Form1Port::unpluggedPortIsReloadedOnceWhenItReturns() {
    FormRig rig({}, "/dev/ttyUSB0");
    bool present = true;
    rig.form().setPortProber([&](const std::string& name) { return present && !name.empty(); });
    QVERIFY(rig.showActive());
    rig.startAt(8000);
    QMessageBox* box = rig.box("LinkProblem");

    // Pulled out: the load fails part way and the port is released.
    const std::string gone =
        "Could not turn RTS on at /dev/ttyUSB0: the adapter seems to be unplugged.";
    present = false;
    rig.line.failLineChangesFrom(4, gone, true);
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QVERIFY(rig.label4().endsWith(QStringLiteral(" not sent")));
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), QString::fromStdString("The program word was not loaded: " + gone));
    QVERIFY(box->informativeText().contains(QStringLiteral("Once the port is back")));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(!rig.line.isOpen());

    // Nothing is tried while the port is away.
    rig.line.clearCalls();
    QTest::qWait(2 * window::Form1::REPLUG_POLL_MS + 100);
    rig.settle();
    QVERIFY(rig.line.calls().empty());

    // Back, but not yet usable: tried again quietly, no new message.
    rig.line.failLineChangesFrom(1'000'000, "");
    rig.line.failOpen("Could not open the serial port /dev/ttyUSB0: permission denied.");
    present = true;
    QTRY_VERIFY(rig.line.count(Routine::OPENCOM) >= 2);
    QVERIFY(!box->isVisible());
    QVERIFY(rig.label4().endsWith(QStringLiteral(" not sent")));

    // Usable: exactly one load, of the value the window shows, without input.
    rig.line.failOpen(std::nullopt);
    rig.line.clearCalls();
    QTRY_COMPARE(rig.loads().size(), 1);
    QCOMPARE(rig.text1(), QStringLiteral("80010"));
    QCOMPARE(rig.loads(), QStringList{windowtest::OracleBytes(8001)});
    QCOMPARE(rig.label4(), windowtest::OracleLabel4(8001));
    QTest::qWait(2 * window::Form1::REPLUG_POLL_MS + 100);
    QCOMPARE(rig.loads().size(), 1);
    QVERIFY(!box->isVisible());
}

void Form1Port::bottomLineSaysNothingSentOnANewPortUntilItsFirstLoad() {
    FormRig rig;
    rig.form().setPortLister([] { return kPorts; });
    QVERIFY(rig.showActive());
    rig.startAt(7000);
    QCOMPARE(rig.label4(), windowtest::OracleLabel4(7000));

    // The bytes shown went to the chip on COM1, not to the one on ttyACM0.
    QVERIFY(ChoosePort(rig, "ttyACM0"));
    auto* bottom = rig.label("Label4");
    QCOMPARE(rig.label4(), QStringLiteral(" nothing sent on ttyACM0 yet"));
    QCOMPARE(bottom->toolTip(), QString());
    QCOMPARE(rig.text1(), QStringLiteral("70000"));

    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QCOMPARE(rig.label4(), windowtest::OracleLabel4(7001));

    // A name too long for the line is left to the caption.
    const std::string byId =
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4E5F6G7H8I9J0K1L2M3"
        "N4O5P6Q7R8S9T0-if00-port0";
    rig.form().ChoosePort(byId);
    QCOMPARE(rig.label4(), QStringLiteral(" nothing sent on this port yet"));
    QVERIFY(rig.form().windowTitle().contains(QStringLiteral("usb-FTDI_FT232R_USB_UART")));
}

void Form1Port::aReloadPendingAtASwitchNeverReachesThePortLeft() {
    FormRig rig({}, "/dev/ttyUSB0");
    std::atomic<bool> present = true;
    std::atomic<int> foundBack = 0;
    rig.form().setPortProber([&](const std::string& name) {
        if (present && name == "/dev/ttyUSB0") ++foundBack;
        return present.load();
    });
    QVERIFY(rig.showActive());
    rig.startAt(8000);

    // Pulled out during a load: the session watches for the port.
    present = false;
    rig.line.failLineChangesFrom(4, "the adapter seems to be unplugged", true);
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QTRY_VERIFY(rig.box("LinkProblem")->isVisible());
    QTest::mouseClick(rig.box("LinkProblem")->button(QMessageBox::Ok), Qt::LeftButton);

    // Back, on a slow line whose next load fails near its end: it runs for
    // longer than the watch's period, so the watch finds the port while it
    // runs and queues its reload behind it; the user switches ports then.
    rig.line.setLatency(std::chrono::microseconds(8000));
    rig.line.failLineChangesFrom(70, "Could not turn RTS on at /dev/ttyUSB0: I/O error.");
    rig.line.clearCalls();
    present = true;
    foundBack = 0;
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QTRY_VERIFY_WITH_TIMEOUT(foundBack > 0, 5000);
    rig.form().ChoosePort("/dev/ttyACM0");
    rig.line.setLatency(std::chrono::microseconds(0));
    rig.settle();

    // The load under way ended (cut by its failure, not by the switch); the
    // reload was dropped with the port: the port left was not opened again.
    QStringList opened;
    for (const auto& call : rig.line.calls()) {
        if (call.routine == Routine::OPENCOM) opened << QString::fromStdString(call.text);
    }
    QCOMPARE(opened, (QStringList{"/dev/ttyUSB0", "/dev/ttyACM0"}));
    // Its failure belongs to the port left: no message, and the bottom line
    // speaks of the new port.
    QCOMPARE(rig.label4(), QStringLiteral(" nothing sent on ttyACM0 yet"));
    QVERIFY(!rig.box("LinkProblem")->isVisible());
    QTest::qWait(2 * window::Form1::REPLUG_POLL_MS + 100);
    rig.settle();
    QCOMPARE(rig.line.count(Routine::OPENCOM), 2);
}

void Form1Port::theUnplugMessageGoesOnceTheReloadReachedTheChip() {
    FormRig rig({}, "/dev/ttyUSB0");
    std::atomic<bool> present = true;
    rig.form().setPortProber([&](const std::string&) { return present.load(); });
    QVERIFY(rig.showActive());
    rig.startAt(9000);
    QMessageBox* box = rig.box("LinkProblem");

    present = false;
    rig.line.failLineChangesFrom(4, "the adapter seems to be unplugged", true);
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QTRY_VERIFY(box->isVisible());

    // Still up while the port is away.
    QTest::qWait(2 * window::Form1::REPLUG_POLL_MS + 100);
    QVERIFY(box->isVisible());

    // Back: the reload reaches the chip and the message goes by itself.
    rig.line.failLineChangesFrom(1'000'000, "");
    rig.line.clearCalls();
    present = true;
    QTRY_VERIFY_WITH_TIMEOUT(!box->isVisible(), 5000);
    QCOMPARE(rig.loads(), QStringList{windowtest::OracleBytes(9001)});
    QCOMPARE(rig.label4(), windowtest::OracleLabel4(9001));
}

void Form1Port::choosingThePortInUseKeepsTheReloadOwedToIt() {
    // The window runs on the bare name; the menu lists the device's path.
    FormRig rig({}, "ttyUSB0");
    rig.form().setPortLister([] { return kPorts; });
    std::atomic<bool> present = true;
    rig.form().setPortProber([&](const std::string&) { return present.load(); });
    QSignalSpy chosen(&rig.form(), &window::Form1::portChosen);
    QVERIFY(rig.showActive());
    rig.startAt(8000);

    present = false;
    rig.line.failLineChangesFrom(4, "the adapter seems to be unplugged", true);
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QTRY_VERIFY(rig.box("LinkProblem")->isVisible());
    QTest::mouseClick(rig.box("LinkProblem")->button(QMessageBox::Ok), Qt::LeftButton);
    const QString notSent = rig.label4();
    QVERIFY(notSent.endsWith(QStringLiteral(" not sent")));

    rig.line.clearCalls();
    QVERIFY(ChoosePort(rig, "ttyUSB0"));
    QCOMPARE(rig.label4(), notSent);
    QCOMPARE(chosen.count(), 0);
    QVERIFY(NonLineCalls(rig.line).isEmpty());

    // Back: the reload that was promised is made, once.
    rig.line.failLineChangesFrom(1'000'000, "");
    present = true;
    QTRY_COMPARE_WITH_TIMEOUT(rig.loads().size(), 1, 5000);
    QCOMPARE(rig.loads(), QStringList{windowtest::OracleBytes(8001)});
    QCOMPARE(rig.label4(), windowtest::OracleLabel4(8001));
}

QTEST_MAIN(Form1Port)
#include "form1_port_test.moc"
