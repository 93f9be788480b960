#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <functional>
#include <string>

#include "chipload/load_sequence.h"
#include "tests/support/chip_model.h"
#include "tests/support/held_line.h"
#include "tests/support/memory_line.h"
#include "window/form1.h"

// A Form1 on an in-memory line, with what the window shows and what reached
// the chip at hand. The window loads on a thread of its own: whatever reads
// what was sent (the record, the bottom line) settles first.

namespace windowtest {

using testsupport::LineCall;
using Routine = LineCall::Routine;

class FormRig {
public:
    // `prepare` sets the line up before the window opens it.
    explicit FormRig(const std::function<void(testsupport::MemoryLine&)>& prepare = {},
                     const std::string& portName = "COM1:")
        : form_(Prepared(line, prepare), portName) {
        // Whether a name is this machine's console is the machine's own
        // business; the tests' ports never are one unless a test says so.
        form_.setConsoleTest([](const std::string&) { return false; });
    }
    // A load still held must not keep the window's close from ending.
    ~FormRig() { line.release(); }

    testsupport::HeldLine line;

    window::Form1& form() { return form_; }
    QScrollBar* slider() { return form_.findChild<QScrollBar*>("HScroll1"); }
    QLineEdit* field(const char* name) { return form_.findChild<QLineEdit*>(name); }
    QLabel* label(const char* name) { return form_.findChild<QLabel*>(name); }
    QPushButton* button(const char* name) { return form_.findChild<QPushButton*>(name); }
    QMessageBox* box(const char* name) { return form_.findChild<QMessageBox*>(name); }

    QString text1() { return field("Text1")->text(); }
    QString text2() { return field("Text2")->text(); }
    QString label4() {
        settle();
        return label("Label4")->text();
    }

    // Waits until every queued load has run and the window shows its outcome.
    void settle() { form_.waitForLoads(); }

    // Shows the window and gives it the keyboard, as a user's click would.
    bool showActive() {
        form_.show();
        form_.activateWindow();
        return QTest::qWaitForWindowActive(&form_);
    }

    // Puts the slider elsewhere (a whole cycle runs) and forgets the record,
    // so that a test sees only what its own action sent.
    void startAt(int value) {
        slider()->setValue(value);
        settle();
        line.clearCalls();
    }

    // The words the chip took over, as "b1 b2 b3" per load, decoded from the
    // line's record by the chip model. Timing faults are listed as well, so
    // a comparison shows them.
    QStringList loads() {
        settle();
        testsupport::ChipModel chip;
        chip.feed(line.calls(), chipload::PAUSE_LENGTH);
        QStringList out;
        for (const testsupport::Latch& latch : chip.latches()) {
            out << QStringLiteral("%1 %2 %3")
                       .arg((latch.word >> 16) & 0xFF)
                       .arg((latch.word >> 8) & 0xFF)
                       .arg(latch.word & 0xFF);
            if (latch.bitsShifted != 24) out << QStringLiteral("%1 bits").arg(latch.bitsShifted);
        }
        for (const std::string& fault : chip.faults()) out << QString::fromStdString(fault);
        return out;
    }

    int lineChanges() {
        settle();
        int n = 0;
        for (const LineCall& call : line.calls()) n += call.isLineChange() ? 1 : 0;
        return n;
    }

    // Where a part of the slider is on screen, in the slider's coordinates.
    QRect sliderPartRect(QStyle::SubControl part) {
        QScrollBar* bar = slider();
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        option.state |= QStyle::State_Horizontal;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
    }
    QPoint sliderPart(QStyle::SubControl part) { return sliderPartRect(part).center(); }

private:
    static testsupport::MemoryLine& Prepared(
        testsupport::MemoryLine& line,
        const std::function<void(testsupport::MemoryLine&)>& prepare) {
        if (prepare) prepare(line);
        return line;
    }

    window::Form1 form_;
};

// Label4's text as the chip model writes a load: " 57  5  4" -> "57 5 4".
inline QString SentBytes(const QString& label4) { return label4.simplified(); }

}  // namespace windowtest
