#include <QApplication>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <random>

#include "chipload/load_sequence.h"
#include "tests/support/divider_oracle.h"
#include "tests/window/form_rig.h"

// Thousands of random actions through the window's own input paths, each
// checked against a model of the slider that never reads the slider first,
// and against the chip as the line's record reaches it. A failure prints the
// seed and the actions leading up to it; ICS307_SOAK_SEED replays or varies
// the run.

using windowtest::FormRig;

namespace {

constexpr unsigned kDefaultSeed = 307;
constexpr int kActions = 3000;
constexpr int kMinimum = 6000;
constexpr int kMaximum = 30000;

// What the window should show for slider value v, worked out by the test's
// own divider search and word packing (tests/support/divider_oracle.h), not
// by the code under test nor from the window's text rules.
struct Shown {
    QString text1, text2, label4;
    std::uint32_t word = 0;
};

Shown Expected(int v) {
    const testsupport::OracleChoice choice = testsupport::OracleDividersForSlider(v);
    const auto bytes = testsupport::OracleWordBytes(choice);
    return {QString::number(v * 10),
            QString::fromStdString(testsupport::OracleClk2Text(choice.vco)),
            QStringLiteral(" %1  %2  %3").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]),
            testsupport::WordOf(bytes[0], bytes[1], bytes[2])};
}

// The lines as a load leaves them, "DTR RTS TXD": strobe and clock high,
// data low, so that nothing can shift into the chip between loads.
QString LinesAfter(const std::vector<testsupport::LineCall>& calls) {
    using Routine = testsupport::LineCall::Routine;
    std::map<Routine, int> last;
    for (const auto& call : calls) {
        if (call.isLineChange() && !call.failed) last[call.routine] = call.state;
    }
    return QStringLiteral("%1 %2 %3")
        .arg(last.count(Routine::DTR) ? last[Routine::DTR] : -1)
        .arg(last.count(Routine::RTS) ? last[Routine::RTS] : -1)
        .arg(last.count(Routine::TXD) ? last[Routine::TXD] : -1);
}

int Clamped(int v) { return std::clamp(v, kMinimum, kMaximum); }

// Slider value for a preset of 10n + d kHz, -4 <= d <= 5: the nearest
// 10 kHz step, a half going to the even neighbour.
int Rounded(int n, int d) { return d == 5 && n % 2 != 0 ? n + 1 : n; }

class Soak {
public:
    Soak(FormRig& rig, unsigned seed) : rig_(rig), random_(seed) {}

    // One random action; returns the slider value it should leave and
    // whether a refusal message should be open.
    std::pair<int, bool> act(int v);

    QString last() const { return description_; }
    const std::map<QString, int>& tally() const { return tally_; }
    void count(const QString& what) { ++tally_[what]; }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    void focusSliderByTab();
    std::pair<int, bool> key(int v);
    int arrow(int v);
    int trough(int v);
    std::pair<int, bool> preset(int v);

    FormRig& rig_;
    std::mt19937 random_;
    QString description_;
    std::map<QString, int> tally_;
};

std::pair<int, bool> Soak::act(int v) {
    const int roll = pick(0, 99);
    if (roll < 35) return key(v);
    if (roll < 50) return {arrow(v), false};
    if (roll < 65) return {trough(v), false};
    return preset(v);
}

// Keyboard focus goes back to the slider the way a user's Tab would take
// it there, which, unlike a click on the thumb, cannot move the value.
void Soak::focusSliderByTab() {
    for (int i = 0; i < 8 && QApplication::focusWidget() != rig_.slider(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr) return;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
}

std::pair<int, bool> Soak::key(int v) {
    struct Key {
        Qt::Key key;
        const char* name;
        int step;  // 0: to an end
    };
    static constexpr std::array<Key, 8> kKeys{{{Qt::Key_Left, "Left", -1},
                                               {Qt::Key_Right, "Right", 1},
                                               {Qt::Key_Up, "Up", -1},
                                               {Qt::Key_Down, "Down", 1},
                                               {Qt::Key_PageUp, "PageUp", -10},
                                               {Qt::Key_PageDown, "PageDown", 10},
                                               {Qt::Key_Home, "Home", 0},
                                               {Qt::Key_End, "End", 0}}};
    const Key& k = kKeys[static_cast<std::size_t>(pick(0, static_cast<int>(kKeys.size()) - 1))];
    description_ = QStringLiteral("key %1 at %2").arg(QLatin1String(k.name)).arg(v);
    focusSliderByTab();
    QWidget* focus = QApplication::focusWidget();
    if (focus != rig_.slider()) {
        description_ += QStringLiteral(" (focus is not on the slider)");
        return {-1, false};
    }
    QTest::keyClick(focus, k.key);
    if (k.step != 0) return {Clamped(v + k.step), false};
    return {k.key == Qt::Key_Home ? kMinimum : kMaximum, false};
}

int Soak::arrow(int v) {
    const bool up = pick(0, 1) == 1;
    description_ = QStringLiteral("%1 arrow at %2").arg(up ? "right" : "left").arg(v);
    const QRect r =
        rig_.sliderPartRect(up ? QStyle::SC_ScrollBarAddLine : QStyle::SC_ScrollBarSubLine);
    QTest::mouseClick(rig_.slider(), Qt::LeftButton, {}, r.center());
    return Clamped(v + (up ? 1 : -1));
}

int Soak::trough(int v) {
    bool up = pick(0, 1) == 1;
    QRect r = rig_.sliderPartRect(up ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage);
    // Next to an end the thumb leaves no trough on that side.
    if (r.width() <= 0) {
        up = !up;
        r = rig_.sliderPartRect(up ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage);
    }
    // Anywhere in the trough, not just its middle: a click far from the
    // thumb must page as well, not jump.
    const QPoint at(pick(r.left(), r.right()), r.center().y());
    description_ = QStringLiteral("trough %1 of the thumb at x=%2, at %3")
                       .arg(up ? "right" : "left")
                       .arg(at.x())
                       .arg(v);
    QTest::mouseClick(rig_.slider(), Qt::LeftButton, {}, at);
    return Clamped(v + (up ? 10 : -10));
}

std::pair<int, bool> Soak::preset(int v) {
    const bool first = pick(0, 1) == 0;
    QLineEdit* field = rig_.field(first ? "Text3" : "Text4");
    QPushButton* button = rig_.button(first ? "Command1" : "Command2");

    // The typed kHz and the slider value it should give, or none.
    QString typed;
    std::optional<int> value;
    const int kind = pick(0, 99);
    if (kind < 45) {
        const int n = pick(kMinimum, kMaximum);
        const int d = pick(-4, 5);
        typed = QString::number(10 * n + d);
        value = Clamped(Rounded(n, d));
    } else if (kind < 65) {
        typed = QString::number(10 * v);
        value = v;
    } else if (kind < 75) {
        value = pick(0, 1) == 0 ? kMinimum : kMaximum;
        typed = QString::number(10 * *value);
    } else if (kind < 85) {
        typed = QString::number(pick(-1000000, 59994));
    } else if (kind < 95) {
        typed = QString::number(pick(300006, 5000000));
    } else {
        typed = pick(0, 1) == 0 ? QString() : QStringLiteral("abc");
    }
    // A unit or a fraction after the number changes nothing.
    if (value && !typed.isEmpty()) {
        const int form = pick(0, 2);
        if (form == 1) typed += QStringLiteral(" kHz");
        if (form == 2) typed += QStringLiteral(".0");
    }
    description_ = QStringLiteral("preset \"%1\" in %2 and click %3, at %4")
                       .arg(typed, field->objectName(), button->objectName())
                       .arg(v);

    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, typed);
    if (field->text() != typed) {
        description_ += QStringLiteral(" (the field holds \"%1\")").arg(field->text());
        return {-1, false};
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return value ? std::pair{*value, false} : std::pair{v, true};
}

}  // namespace

class Form1Soak : public QObject {
    Q_OBJECT
private slots:
    void randomActionsLoadExactlyWhatTheSliderShows();
};

void Form1Soak::randomActionsLoadExactlyWhatTheSliderShows() {
    bool seedGiven = false;
    const unsigned givenSeed = qEnvironmentVariable("ICS307_SOAK_SEED").toUInt(&seedGiven);
    const unsigned seed = seedGiven ? givenSeed : kDefaultSeed;

    FormRig rig;
    QVERIFY(rig.showActive());
    QMessageBox* refused = rig.box("PresetRefused");
    Soak soak(rig, seed);
    // The chip sees the whole run, so a load that left a line out of its
    // resting state would show up in the next one.
    testsupport::ChipModel chip;

    int value = kMinimum;
    Shown shown{rig.text1(), rig.text2(), rig.label4(), 0};
    std::deque<QString> recent;
    int action = 0;
    const auto replay = qScopeGuard([&] {
        if (!QTest::currentTestFailed()) return;
        qWarning(
            "Soak failed with seed %u (ICS307_SOAK_SEED=%u replays it) at action %d of %d. "
            "The last actions, the failing one last:",
            seed, seed, action, kActions);
        for (const QString& line : recent) qWarning("  %s", qPrintable(line));
    });

    for (action = 1; action <= kActions; ++action) {
        rig.line.clearCalls();
        const auto [expected, refusal] = soak.act(value);
        recent.push_back(soak.last());
        if (recent.size() > 8) recent.pop_front();
        QVERIFY2(expected >= 0, "the action could not be made with real input");

        QCOMPARE(rig.slider()->value(), expected);
        QCOMPARE(refused->isVisible(), refusal);
        if (expected == value) {
            QVERIFY2(rig.line.calls().empty(), "nothing changed, so nothing may reach the line");
            soak.count(refusal ? QStringLiteral("refused presets")
                       : expected == kMinimum || expected == kMaximum
                           ? QStringLiteral("no change at an end")
                           : QStringLiteral("no change inside the range"));
        } else {
            shown = Expected(expected);
            const std::size_t latched = chip.latches().size();
            chip.feed(rig.line.calls(), chipload::PAUSE_LENGTH);
            QCOMPARE(chip.latches().size(), latched + 1);
            QCOMPARE(chip.latches().back().word, shown.word);
            QCOMPARE(chip.latches().back().bitsShifted, 24);
            QVERIFY2(chip.faults().empty(),
                     chip.faults().empty() ? "" : chip.faults().front().c_str());
            QCOMPARE(LinesAfter(rig.line.calls()), QStringLiteral("1 1 0"));
            soak.count(QStringLiteral("loads"));
        }
        QCOMPARE(rig.text1(), shown.text1);
        QCOMPARE(rig.text2(), shown.text2);
        QCOMPARE(rig.label4(), shown.label4);
        value = expected;

        if (refusal) {
            // Dismissed with its own button, and the window gets the
            // keyboard back before the next action.
            QTest::mouseClick(refused->button(QMessageBox::Ok), Qt::LeftButton);
            QVERIFY(!refused->isVisible());
            QVERIFY(QTest::qWaitForWindowActive(&rig.form()));
        }
    }

    QStringList tally;
    for (const auto& [what, n] : soak.tally()) tally << QStringLiteral("%1 %2").arg(n).arg(what);
    qInfo("seed %u: %s", seed, qPrintable(tally.join(QStringLiteral(", "))));
    // The run is only worth its time if every outcome came up.
    QCOMPARE(soak.tally().size(), std::size_t{4});
}

QTEST_MAIN(Form1Soak)
#include "form1_soak_test.moc"
