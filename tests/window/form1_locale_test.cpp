#include <QApplication>
#include <QLocale>
#include <QTest>
#include <clocale>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

#include "tests/window/form_rig.h"

using windowtest::FormRig;

namespace {

// A C++ locale that writes "1,5"; it needs no locale data on the machine.
class CommaDecimals : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Runs a slider move and two presets and checks every shown number against
// what a period-only, ungrouped reading gives.
void CheckTheWindowIgnoresTheLocale() {
    FormRig rig;
    QVERIFY(rig.showActive());
    QLineEdit* preset = rig.field("Text3");

    QTest::mouseClick(preset, Qt::LeftButton);
    QTest::keyClick(preset, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(preset, "123450");
    QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
    QCOMPARE(rig.text1(), QStringLiteral("123450"));
    QCOMPARE(rig.text2(), QStringLiteral(" 61724.1"));
    QCOMPARE(rig.label4(), QStringLiteral(" 57  85  155"));

    // The period is the separator here too: "100015.5" is 10001.55 steps,
    // while the comma ends the number, leaving 100015 and so 10001.5 steps.
    QTest::keyClick(preset, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(preset, "100015.5");
    QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
    QCOMPARE(rig.slider()->value(), 10002);
    QTest::keyClick(preset, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(preset, "100005,9");
    QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
    QCOMPARE(rig.slider()->value(), 10000);
    QCOMPARE(rig.text2(), QStringLiteral(" 50000"));
    QCOMPARE(rig.loads().size(), 3);
}

}  // namespace

class Form1Locale : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void commaDecimalCLocale();
    void commaDecimalCppAndQtLocale();

private:
    std::string savedCLocale_ = std::setlocale(LC_ALL, nullptr);
};

void Form1Locale::cleanup() {
    std::setlocale(LC_ALL, savedCLocale_.c_str());
    std::locale::global(std::locale::classic());
    QLocale::setDefault(QLocale::c());
}

void Form1Locale::commaDecimalCLocale() {
    // Qt adopts the environment's locale for the C library at start-up, so
    // a German desktop puts the process here.
    const char* chosen = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, name) && std::string(std::localeconv()->decimal_point) == ",") {
            chosen = name;
            break;
        }
    }
    if (!chosen) {
        QSKIP(
            "No locale with a decimal comma is available (tried de_DE and fr_FR); "
            "the test registration generates de_DE.UTF-8 where localedef and the "
            "locales data are installed.");
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    char written[16];
    std::snprintf(written, sizeof written, "%g", 1.5);
    QCOMPARE(QString::fromLatin1(written), QStringLiteral("1,5"));  // the locale bites
    CheckTheWindowIgnoresTheLocale();
}

void Form1Locale::commaDecimalCppAndQtLocale() {
    std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::ostringstream written;
    written << 61724.1 << ' ' << 123450;
    QCOMPARE(QString::fromStdString(written.str()), QStringLiteral("61.724,1 123.450"));
    QCOMPARE(QLocale().toString(1.5), QStringLiteral("1,5"));
    CheckTheWindowIgnoresTheLocale();
}

QTEST_MAIN(Form1Locale)
#include "form1_locale_test.moc"
