#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "tests/window/form_rig.h"

using lineio::PortEntry;
using windowtest::FormRig;
using windowtest::Routine;

namespace {

QMenu* OpenPortMenu(FormRig& rig) {
    auto* bar = rig.form().findChild<QMenuBar*>("MenuBar");
    auto* menu = rig.form().findChild<QMenu*>("PortMenu");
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

}  // namespace

// Two adapters of one make, told apart in the Port menu by their serial
// numbers; choosing one takes its by-id name, so the choice (and the setting
// it is remembered in) survives the adapter coming back as another ttyUSB.
class Form1PortChoice : public QObject {
    Q_OBJECT
private slots:
    void twinAdaptersAreToldApartAndChosenByTheirByIdName();
};

void Form1PortChoice::twinAdaptersAreToldApartAndChosenByTheirByIdName() {
    // Files stand in for the devices and their by-id symlinks, so that the
    // menu can see which entry the chosen name leads to.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QDir dir(scratch.path());
    QVERIFY(dir.mkpath(QStringLiteral("by-id")));
    std::vector<PortEntry> ports;
    for (const char* serial : {"A1", "B2"}) {
        const QString device = dir.filePath(QStringLiteral("ttyUSB%1").arg(ports.size()));
        const QString byId =
            dir.filePath(QStringLiteral("by-id/usb-FTDI_FT232R_USB_UART_%1-if00-port0")
                             .arg(QLatin1String(serial)));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(device, byId));
        PortEntry entry{QStringLiteral("ttyUSB%1").arg(ports.size()).toStdString(),
                        device.toStdString(), "FT232R USB UART", ""};
        entry.serialNumber = serial;
        entry.vendorId = 0x0403;
        entry.productId = 0x6001;
        entry.byIdPath = byId.toStdString();
        ports.push_back(entry);
    }

    FormRig rig;
    rig.form().setPortLister([&] { return ports; });
    QSignalSpy chosen(&rig.form(), &window::Form1::portChosen);
    QVERIFY(rig.showActive());
    rig.settle();
    rig.line.clearCalls();

    QMenu* menu = OpenPortMenu(rig);
    QVERIFY(menu);
    const QString twin =
        QStringLiteral("ttyUSB%1 \u2014 FT232R USB UART, serial %2, USB 0403:6001, ");
    QAction* second = Entry(menu, twin.arg(1).arg(QStringLiteral("B2")));
    QVERIFY(Entry(menu, twin.arg(0).arg(QStringLiteral("A1"))));
    QVERIFY(second);
    QVERIFY(second->text().endsWith(QString::fromStdString(ports[1].byIdPath)));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(second).center());
    rig.settle();

    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.front().front().toString(), QString::fromStdString(ports[1].byIdPath));
    QCOMPARE(rig.line.calls().front().routine, Routine::OPENCOM);
    QCOMPARE(rig.line.calls().front().text, ports[1].byIdPath);
    QCOMPARE(rig.form().windowTitle(),
             QStringLiteral("ICS307-2 usb-FTDI_FT232R_USB_UART_B2-if00-port0  300 MHz CLK1"));

    // The by-id name leads to the second entry's device, so that entry is
    // the one checked.
    menu = OpenPortMenu(rig);
    QVERIFY(menu);
    QVERIFY(Entry(menu, QStringLiteral("ttyUSB1"))->isChecked());
    QVERIFY(!Entry(menu, QStringLiteral("ttyUSB0"))->isChecked());
}

QTEST_MAIN(Form1PortChoice)
#include "form1_port_choice_test.moc"
