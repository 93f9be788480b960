#include "settings/port_setting.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The port that the window remembers and the command line falls back on,
// kept in a settings folder of the test's own.
class PortSetting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }

    void nothingRememberedMeansCom1() {
        QCOMPARE(settings::RememberedPort(), std::string("COM1:"));
    }

    void aChosenPortIsReadBackAndKeptInTheUsualFile() {
        settings::RememberPort("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
        QCOMPARE(settings::RememberedPort(),
                 std::string("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"));
        QFile file(config_.filePath(QStringLiteral("ics307-tune/ics307-tune.conf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("port=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"));
    }

private:
    QTemporaryDir config_;
};

QTEST_GUILESS_MAIN(PortSetting)
#include "port_setting_test.moc"
