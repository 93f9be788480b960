#include "window/form1.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QWindow>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "window/form_scale.h"
#include "window/number_text.h"
#include "window/step_scroll_bar.h"
#include "window/twips.h"
#include "window/update_cycle.h"

namespace window {

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// A field's text quoted in a message, cut short so that a pasted page
// cannot stretch the message box across the screen.
QString Quoted(const QString& text) {
    constexpr int kLongest = 24;
    return QStringLiteral("\u201C%1\u201D")
        .arg(text.size() > kLongest ? text.left(kLongest) + QChar(0x2026) : text);
}

// The widest texts the fields and the bytes' label show ('0' stands for
// any digit): a CLK1 frequency in kHz, a CLK2 frequency with its leading
// blank and one decimal, and three bytes that did not reach the chip.
const QString kFrequencyWidest = QStringLiteral("000000");
const QString kClk2Widest = QStringLiteral(" 000000.0");
const QString kBytesWidest = QStringLiteral(" 000  000  000 not sent");

}  // namespace

Form1::Form1(lineio::LineControl& lines, std::string portName, QWidget* parent)
    : QWidget(parent), lines_(lines), portName_(std::move(portName)) {
    setWindowTitle(QStringLiteral("ICS307-2 COM1  300 MHz CLK1"));
    // The controls stand at fixed places; a right-to-left desktop must not
    // mirror the slider away from its "60 MHz" and "300 MHz" ends.
    setLayoutDirection(Qt::LeftToRight);

    const int dpiX = logicalDpiX();
    const int dpiY = logicalDpiY();
    // Each control is made first and placed once the scale is known.
    struct Placement {
        QWidget* control;
        QRect twips;
    };
    std::vector<Placement> placements;
    const auto place = [&](QWidget* control, const char* name, const QString& accessibleName,
                           QRect twips) {
        control->setObjectName(QLatin1String(name));
        control->setAccessibleName(accessibleName);
        placements.push_back({control, twips});
    };
    // A label's accessible name is its text, which changes with every load;
    // what the label is for is its description.
    const auto label = [&](const char* name, const QString& text, const QString& description,
                           QRect twips) {
        auto* control = new QLabel(text, this);
        control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        control->setObjectName(QLatin1String(name));
        control->setAccessibleDescription(description);
        placements.push_back({control, twips});
        return control;
    };
    const auto field = [&](const char* name, const QString& text, const QString& accessibleName,
                           QRect twips) {
        auto* control = new QLineEdit(text, this);
        place(control, name, accessibleName, twips);
        return control;
    };
    const auto button = [&](const char* name, const QString& text, const QString& accessibleName,
                            QRect twips) {
        auto* control = new QPushButton(text, this);
        // Enter in a preset field must not press a button behind the user's
        // back; a QPushButton would act as default inside a dialog.
        control->setAutoDefault(false);
        control->setDefault(false);
        place(control, name, accessibleName, twips);
        return control;
    };

    // The fields and labels reach up to their right-hand neighbour (or the
    // window's edge), so that their widest contents have room; see FormScale
    // for desktop fonts too large even for that.
    label1_ = label("Label1", "60 MHz", "Lowest CLK1 frequency", {600, 240, 1200, 255});
    label3_ = label("Label3", "300 MHz", "Highest CLK1 frequency", {6000, 240, 1125, 255});

    hScroll1_ = new StepScrollBar(this);
    place(hScroll1_, "HScroll1", "CLK1 frequency", {600, 600, 6015, 375});
    hScroll1_->setRange(SLIDER_MINIMUM, SLIDER_MAXIMUM);
    hScroll1_->setValue(SLIDER_MINIMUM);
    hScroll1_->setSingleStep(1);
    hScroll1_->setPageStep(10);
    // A dragged thumb loads the chip once, where it is let go.
    hScroll1_->setTracking(false);

    text1_ = field("Text1", " ", "Requested CLK1 frequency in kHz", {720, 1560, 960, 375});
    label5_ = label("Label5", "kHz", "Unit of the CLK1 frequency", {1680, 1680, 855, 255});
    text2_ = field("Text2", " ", "Resulting CLK2 frequency in kHz", {3360, 1560, 1080, 375});
    label2_ = label("Label2", "kHz   Cl2", "Unit of the CLK2 frequency", {4440, 1680, 1695, 375});
    text3_ = field("Text3", "100000", "First preset CLK1 frequency in kHz", {720, 2520, 1200, 375});
    command1_ = button("Command1", "f1", "Apply the first preset", {1920, 2520, 735, 375});
    text4_ =
        field("Text4", "200000", "Second preset CLK1 frequency in kHz", {3480, 2520, 1080, 375});
    command2_ = button("Command2", "f2", "Apply the second preset", {4560, 2520, 735, 375});
    label4_ = label("Label4", " ", "Program word bytes sent to the chip", {720, 3240, 6405, 255});

    const double scale = FormScale(
        {
            {text1_, kFrequencyWidest, 960},
            {text2_, kClk2Widest, 1080},
            {text3_, kFrequencyWidest, 1200},
            {text4_, kFrequencyWidest, 1080},
            {label1_, label1_->text(), 1200},
            {label3_, label3_->text(), 1125},
            {label5_, label5_->text(), 855},
            {label2_, label2_->text(), 1695},
            {label4_, kBytesWidest, 6405},
        },
        dpiX);
    for (const Placement& p : placements) {
        p.control->setGeometry(TwipsRect(Scaled(p.twips.x(), scale), Scaled(p.twips.y(), scale),
                                         Scaled(p.twips.width(), scale),
                                         Scaled(p.twips.height(), scale), dpiX, dpiY));
    }

    QWidget::setTabOrder(hScroll1_, text1_);
    QWidget::setTabOrder(text1_, text2_);
    QWidget::setTabOrder(text2_, text3_);
    QWidget::setTabOrder(text3_, command1_);
    QWidget::setTabOrder(command1_, text4_);
    QWidget::setTabOrder(text4_, command2_);
    hScroll1_->setFocus();

    setFixedSize(TwipsToPixels(Scaled(7125, scale), dpiX),
                 TwipsToPixels(Scaled(3645, scale), dpiY));

    linkProblem_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("ICS307-2 COM1"), QString(),
                                   QMessageBox::Ok, this);
    linkProblem_->setObjectName(QStringLiteral("LinkProblem"));
    linkProblem_->setInformativeText(
        QStringLiteral("The frequencies are still worked out, but nothing reaches the chip. "
                       "Once the cause is put right, the next change of frequency tries again."));
    presetRefused_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Preset out of range"),
                                     QStringLiteral("A preset must be a CLK1 frequency from 60000 "
                                                    "to 300000 kHz."),
                                     QMessageBox::Ok, this);
    presetRefused_->setObjectName(QStringLiteral("PresetRefused"));

    connect(hScroll1_, &QScrollBar::valueChanged, this, &Form1::ApplySliderValue);
    connect(command1_, &QPushButton::clicked, this, [this] { ApplyPreset(text3_); });
    connect(command2_, &QPushButton::clicked, this, [this] { ApplyPreset(text4_); });

    // Nothing is sent at start-up: the chip keeps whatever it runs at until
    // the first change.
    if (const lineio::LineResult opened = OpenLink(); !opened) ReportLinkProblem(opened.reason());
}

lineio::LineResult Form1::OpenLink() {
    lineio::LineResult opened = lines_.OPENCOM(portName_);
    lines_.TIMEINIT();
    return opened;
}

void Form1::ApplySliderValue() {
    const CyclePlan plan = PlanCycle(hScroll1_->value());
    text1_->setText(Text(plan.requestedText));
    text2_->setText(Text(plan.clk2Text));

    const lineio::LineResult sent = LoadCycle(lines_, portName_, plan);

    const QString bytes = Text(plan.bytesText);
    if (sent) {
        label4_->setText(bytes);
        label4_->setToolTip(QString());
        shownReason_.clear();
    } else {
        label4_->setText(bytes + QStringLiteral(" not sent"));
        label4_->setToolTip(Text(sent.reason()));
        ReportLinkProblem(sent.reason());
    }
}

void Form1::ApplyPreset(QLineEdit* field) {
    const QString text = field->text();
    const double kilohertz = ParseLeadingNumber(text.toStdString());
    const std::optional<int> n = SliderValueForKhz(kilohertz);
    if (!n) {
        RefusePreset(text, kilohertz);
        return;
    }
    // The same value gives no valueChanged, so the chip is not loaded again.
    hScroll1_->setValue(*n);
}

void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A message opened now would be centred on a window that the window
    // manager has not placed yet, and so land in a corner of the screen. It
    // waits until the window is on screen, where it has its place.
    if (linkProblemPending_ && windowHandle() != nullptr) {
        windowHandle()->installEventFilter(this);
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        // After the expose has been handled, with the window's position known.
        QMetaObject::invokeMethod(this, &Form1::OpenPendingLinkProblem, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::OpenPendingLinkProblem() {
    if (!linkProblemPending_) return;
    linkProblemPending_ = false;
    OpenCentred(linkProblem_);
}

void Form1::OpenCentred(QMessageBox* box) {
    box->open();
    // Qt centres a dialog's frame, reckoned with the decorations' whole
    // height above it, which leaves it a title bar's height too high; the
    // message is put with its middle on the window's middle instead, both
    // without their decorations. Its size is final once it is shown.
    if (QWindow* handle = box->windowHandle()) {
        handle->setPosition(mapToGlobal(rect().center()) - box->rect().center());
    }
}

void Form1::ReportLinkProblem(const std::string& reason) {
    if (reason == shownReason_) return;
    shownReason_ = reason;
    linkProblem_->setText(Text(reason));
    // At start-up the window is not on screen yet; the message waits for it
    // rather than popping up on its own.
    if (isVisible()) {
        OpenCentred(linkProblem_);
    } else {
        linkProblemPending_ = true;
    }
}

void Form1::RefusePreset(const QString& text, double kilohertz) {
    const QString reading = text.trimmed().isEmpty()
                                ? QStringLiteral("The field is empty.")
                                : QStringLiteral("%1 reads as %2 kHz.")
                                      .arg(Quoted(text), Text(NumberText(kilohertz)).trimmed());
    presetRefused_->setInformativeText(
        reading + QStringLiteral(" The slider stays at %1 kHz and nothing is sent.")
                      .arg(Text(std::to_string(std::int32_t{hScroll1_->value()} * 10))));
    OpenCentred(presetRefused_);
}

}  // namespace window
