#include "settings/preset_setting.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "settings/port_setting.h"

// The preset fields' texts, kept in a settings folder of the test's own:
// whatever the user typed comes back as typed, beside the port.
class PresetSetting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }

    void nothingRememberedAtFirst() {
        QCOMPARE(settings::RememberedPreset(1), std::nullopt);
        QCOMPARE(settings::RememberedPreset(2), std::nullopt);
        // The window's defaults, which *RCL reads too.
        QCOMPARE(settings::PresetText(1), QStringLiteral("100000"));
        QCOMPARE(settings::PresetText(2), QStringLiteral("200000"));
    }

    void textsComeBackAsTyped_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("number") << "123450";
        QTest::newRow("blanks and a unit") << "100 015 kHz";
        // QSettings would read an unquoted comma as a list.
        QTest::newRow("comma") << "1,5";
        QTest::newRow("QSettings' own marker") << "@Invalid()";
        QTest::newRow("empty") << "";
        QTest::newRow("not Latin-1") << "\u00b5 \u4e00 \U0001F600";
    }

    void textsComeBackAsTyped() {
        QFETCH(QString, text);
        settings::RememberPreset(1, text);
        settings::RememberPreset(2, text + QStringLiteral("2"));
        QCOMPARE(settings::RememberedPreset(1), std::optional<QString>(text));
        QCOMPARE(settings::RememberedPreset(2), std::optional<QString>(text + QStringLiteral("2")));
        // A kept text, an empty one too, stands in place of the default.
        QCOMPARE(settings::PresetText(1), text);
    }

    void keptBesideThePort() {
        settings::RememberPort("/dev/ttyUSB3");
        settings::RememberPreset(2, QStringLiteral("250000"));
        QCOMPARE(settings::RememberedPort(), std::string("/dev/ttyUSB3"));
        QFile file(config_.filePath(QStringLiteral("ics307-tune/ics307-tune.conf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.contains("port=/dev/ttyUSB3"));
        QVERIFY(content.contains("preset2=250000"));
    }

private:
    QTemporaryDir config_;
};

QTEST_GUILESS_MAIN(PresetSetting)
#include "preset_setting_test.moc"
