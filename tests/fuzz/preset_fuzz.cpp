// Arbitrary bytes as the text of a preset field of the real window, on Qt's
// offscreen platform and an in-memory line. Each input is typed into both
// preset fields in turn (read as UTF-8 into the first, as Latin-1 into the
// second, so that every byte value reaches the window in some form) and its
// button pressed; the window must then agree with an independent reading of
// the text and with what reached the chip. The raw bytes also go straight to
// the number reader, which must agree with the C library's conversion.

#include <locale.h>
#include <stdlib.h>

#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chipload/load_sequence.h"
#include "chipload/program_word.h"
#include "core/number_text.h"
#include "planning/divider_search.h"
#include "tests/support/chip_model.h"
#include "tests/support/memory_line.h"
#include "window/form1.h"

namespace {

constexpr int kSliderMinimum = 6000;
constexpr int kSliderMaximum = 30000;

[[noreturn]] void Fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "preset_fuzz: %s\n  text (%zu bytes):", what, text.size());
    for (unsigned char c : text) std::fprintf(stderr, " %02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

void Require(bool holds, const char* what, std::string_view text) {
    if (!holds) Fail(what, text);
}

// The number at the start of the text as the C library converts it, for
// comparison with the window's own reader. Only the prefix that the reader's
// documented grammar covers is handed over, since strtod also takes hex
// numbers, "inf" and "nan"; the conversion itself, where the hard cases lie
// (long mantissas, huge exponents, rounding at the ends of the double
// range), is left entirely to strtod. The "C" locale is named, because Qt
// puts the environment's locale into effect at start-up.
double ReferenceReading(std::string_view text) {
    std::string s;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n') s.push_back(c);
    }
    const auto digitsFrom = [&s](std::size_t i) {
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i;
    };
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t mantissaStart = i;
    i = digitsFrom(i);
    std::size_t digits = i - mantissaStart;
    if (i < s.size() && s[i] == '.') {
        const std::size_t fractionStart = i + 1;
        i = digitsFrom(fractionStart);
        digits += i - fractionStart;
    }
    if (digits == 0) return 0.0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (const std::size_t end = digitsFrom(j); end > j) i = end;
    }
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(s.substr(0, i).c_str(), nullptr, cLocale);
}

struct Rig {
    testsupport::MemoryLine line;
    window::Form1 form{line};
    QScrollBar* slider = form.findChild<QScrollBar*>("HScroll1");
    QLineEdit* text1 = form.findChild<QLineEdit*>("Text1");
    QLabel* label4 = form.findChild<QLabel*>("Label4");
    QMessageBox* refused = form.findChild<QMessageBox*>("PresetRefused");
    QMessageBox* linkProblem = form.findChild<QMessageBox*>("LinkProblem");
};

Rig* rig = nullptr;

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform says so each time a message box changes size, which
// would bury anything of interest in the run's output.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
    defaultHandler(type, context, message);
}

// Types `typed` into the field, presses its button and checks the outcome.
void PressPreset(const char* fieldName, const char* buttonName, const QString& typed) {
    QLineEdit* field = rig->form.findChild<QLineEdit*>(fieldName);
    field->setText(typed);
    // The field may not keep the text as given (it has a length limit);
    // what the button reads is what it holds.
    const std::string text = field->text().toStdString();

    const int before = rig->slider->value();
    const QString label4Before = rig->label4->text();
    const double q = ReferenceReading(text) / 10.0;
    // nearbyint rounds halfway cases to even in the default rounding mode.
    const double nearest = std::isfinite(q) ? std::nearbyint(q) : 0.0;
    const bool accepted = nearest >= kSliderMinimum && nearest <= kSliderMaximum;

    rig->form.waitForLoads();
    rig->line.clearCalls();
    rig->form.findChild<QPushButton*>(buttonName)->click();
    // The load runs on the window's queue; its outcome is what is checked.
    rig->form.waitForLoads();

    Require(!rig->linkProblem->isVisible(), "a link problem was reported", text);

    if (!accepted) {
        Require(rig->refused->isVisible(), "a refused preset showed no message", text);
        rig->refused->hide();
        Require(rig->slider->value() == before, "a refused preset moved the slider", text);
        Require(rig->line.calls().empty(), "a refused preset reached the line", text);
        Require(rig->label4->text() == label4Before, "a refused preset changed Label4", text);
        return;
    }

    const int n = static_cast<int>(nearest);
    Require(!rig->refused->isVisible(), "an accepted preset was refused", text);
    Require(rig->slider->value() == n, "the slider does not hold the preset", text);
    if (n == before) {
        Require(rig->line.calls().empty(), "the same value reached the line again", text);
        Require(rig->label4->text() == label4Before, "the same value changed Label4", text);
        return;
    }

    const planning::DividerChoice choice = planning::FindDividers(20.0 * n);
    const chipload::ProgramWord word =
        chipload::BuildProgramWord(chipload::OUTPUT_SELECT, choice.vdw, choice.rdw);
    testsupport::ChipModel chip;
    chip.feed(rig->line.calls(), chipload::PAUSE_LENGTH);
    Require(chip.faults().empty(), "the load broke the chip's timing", text);
    Require(chip.latches().size() == 1, "not exactly one load reached the chip", text);
    Require(chip.latches()[0].bitsShifted == 24, "the load was not 24 bits long", text);
    Require(
        chip.latches()[0].word == testsupport::WordOf(word.bytes[0], word.bytes[1], word.bytes[2]),
        "the chip took another word than the preset's", text);
    const QString bytes =
        QStringLiteral("%1 %2 %3").arg(word.bytes[0]).arg(word.bytes[1]).arg(word.bytes[2]);
    Require(rig->label4->text().simplified() == bytes, "Label4 does not show the bytes sent", text);
    Require(rig->text1->text() == QString::number(n * 10), "Text1 does not show the preset", text);
}

}  // namespace

// Fontconfig loses a little memory for good when it reads its configuration
// and when it looks up a fallback font for characters new to the message
// box. It is none of ours, and would fail every run; the suppression is built
// in so that a run by hand needs no setup.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    defaultHandler = qInstallMessageHandler(QuietHandler);
    // QApplication keeps a reference to the count and the vector; neither
    // libFuzzer's options are meant for it.
    static int argc = 1;
    static char name[] = "preset_fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    rig = new Rig;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const double read = core::ParseLeadingNumber(raw);
    const double expected = ReferenceReading(raw);
    // == also holds for infinities, and takes -0 and 0 as equal.
    Require(read == expected, "the reader disagrees with strtod", raw);

    const QByteArray bytes(raw.data(), static_cast<qsizetype>(raw.size()));
    PressPreset("Text3", "Command1", QString::fromUtf8(bytes));
    PressPreset("Text4", "Command2", QString::fromLatin1(bytes));
    // Showing and hiding the message posts events; without a loop running
    // they would pile up over millions of inputs.
    QCoreApplication::sendPostedEvents();
    return 0;
}
