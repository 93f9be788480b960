/*
 * Checks the remembered serial port against a settings folder of the test's own. QTest runs
 * initTestCase first and then the slots in their declared order, so the first test sees an empty
 * folder and the third overwrites the file the second wrote. The third test also captures standard
 * error at the descriptor level to check the words printed about a bad setting.
 */
#include "settings/port_setting.h"

#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>

// The port that the window remembers and the command line falls back on,
// kept in a settings folder of the test's own.
class PortSetting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(config_.isValid());
        // Set before any settings call, so the file is written to ics307-tune/ics307-tune.conf
        // under the temporary folder rather than the user's own.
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

    void aSettingThatIsNotOneNameIsIgnoredWithWordsOnStandardError() {
        // Edited by hand into a list, which QSettings reads back as two.
        const QString path = config_.filePath(QStringLiteral("ics307-tune/ics307-tune.conf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\nport=/dev/ttyUSB0, /dev/ttyUSB1\n");
        file.close();

        QTemporaryFile said;
        QVERIFY(said.open());
        std::fflush(stderr);
        // Keeps the real standard error to put back afterwards; the flushes on either side keep
        // earlier and captured output apart.
        const int kept = ::dup(2);
        ::dup2(said.handle(), 2);
        const std::string first = settings::RememberedPort();
        const std::string second = settings::RememberedPort();
        std::fflush(stderr);
        ::dup2(kept, 2);
        ::close(kept);

        QCOMPARE(first, std::string("COM1:"));
        QCOMPARE(second, std::string("COM1:"));
        // The writes through descriptor 2 moved the shared file offset to the end.
        said.seek(0);
        const QByteArray text = said.readAll();
        // One line for two reads: the warning is printed only once.
        QCOMPARE(text, "ics307-tune: the remembered port (the setting \"port\" in " +
                           QFile::encodeName(path) +
                           ") is not one port name, so it is ignored and COM1: is used.\n");
    }

private:
    QTemporaryDir config_;
};

QTEST_GUILESS_MAIN(PortSetting)
#include "port_setting_test.moc"
