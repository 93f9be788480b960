/*
 * Adds the reference entries to the Chip menu and builds their two dialogs. Each dialog is made
 * once, as a child of the form, and reused: a menu action refills it from the form's current state
 * through openWith or openFor and shows it window-modal with open(). ReferenceDialog checks the
 * typed text only when OK is pressed and emits chosen. CalibrateDialog works out a
 * core::Calibration on every edit and emits kept only for an accepted one. Both signals go to
 * Form1::ChooseReference, so the form takes a typed reference and a calibrated one alike.
 */
#include "window/reference_dialogs.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "core/accuracy_text.h"
#include "core/number_text.h"
#include "core/update_cycle.h"
#include "window/form1.h"

namespace window {

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The text from NumberText is trimmed, so any padding it carries does not show inside a sentence.
QString Khz(double kilohertz) { return Text(core::NumberText(kilohertz)).trimmed(); }

// Hyphen-minus becomes U+2212, the minus sign, so a negative offset reads as a true minus in the
// label.
QString Ppm(double ppm) {
    return Text(core::PpmText(ppm)).replace(QLatin1Char('-'), QChar(0x2212));
}

// Plain text, so a typed entry quoted in a message is never taken as markup. Word wrap lets a long
// message grow the dialog downward rather than wider.
QLabel* WrappedLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A window manager elides a title that does not fit between the frame's
// icon and buttons (openbox showed "Referenc…requency"). The dialog takes the
// title's width in the desktop's title font, bold as most themes draw it,
// and a title bar's height for each of the window icon and the minimise,
// maximise and close buttons.
void WidenForTitle(QDialog* dialog) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const int buttons =
        4 * dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog);
    const int width = QFontMetrics(font).horizontalAdvance(dialog->windowTitle()) + buttons;
    // max keeps any larger minimum already set, such as CalibrateDialog's 60 average characters.
    dialog->setMinimumWidth(std::max(dialog->minimumWidth(), width));
}

}  // namespace

// Both dialogs are parented to form and live as long as it does. The lambdas hold their raw
// pointers; each connection has form as its context and is dropped along with it.
void AddReferenceActions(QMenu* chipMenu, Form1* form) {
    auto* referenceDialog = new ReferenceDialog(form);
    auto* calibrateDialog = new CalibrateDialog(form);
    QObject::connect(referenceDialog, &ReferenceDialog::chosen, form, &Form1::ChooseReference);
    QObject::connect(calibrateDialog, &CalibrateDialog::kept, form, &Form1::ChooseReference);

    QAction* reference = chipMenu->addAction(QStringLiteral("&Reference frequency\u2026"));
    reference->setObjectName(QStringLiteral("ReferenceAction"));
    QObject::connect(reference, &QAction::triggered, form,
                     [form, referenceDialog] { referenceDialog->openWith(form->referenceKhz()); });
    QAction* calibrate = chipMenu->addAction(QStringLiteral("&Calibrate\u2026"));
    calibrate->setObjectName(QStringLiteral("CalibrateAction"));
    QObject::connect(calibrate, &QAction::triggered, form, [form, calibrateDialog] {
        // An empty loadedSliderValue is passed on as it is; the dialog then explains what to do
        // and disables its field.
        calibrateDialog->openFor(form->loadedSliderValue(), form->referenceKhz());
    });
    // Without it a calibration could only be undone by calibrating again with
    // a reading that matches the dividers.
    QAction* forget = chipMenu->addAction(QStringLiteral("&Forget the kept reference"));
    forget->setObjectName(QStringLiteral("ForgetReferenceAction"));
    forget->setStatusTip(
        QStringLiteral("Plans at 20000 kHz again, here and on the command line, and forgets the "
                       "reference kept by Calibrate\u2026 or Reference frequency\u2026"));
    // The Forget entry starts from the form's current state and then follows referenceKeptChanged,
    // so it is disabled whenever nothing is kept.
    forget->setEnabled(form->referenceKept());
    QObject::connect(form, &Form1::referenceKeptChanged, forget, &QAction::setEnabled);
    QObject::connect(forget, &QAction::triggered, form, &Form1::ForgetReference);
}

ReferenceDialog::ReferenceDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ReferenceDialog"));
    setWindowTitle(QStringLiteral("Reference frequency"));
    auto* layout = new QVBoxLayout(this);
    auto* ask = WrappedLabel("ReferenceQuestion", this);
    ask->setText(QStringLiteral("The frequency of the crystal or oscillator that the chip runs "
                                "from, in kHz (%1, decimals allowed):")
                     .arg(Text(core::ReferenceRangeText())));
    layout->addWidget(ask);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("ReferenceField"));
    field_->setAccessibleName(QStringLiteral("Reference frequency in kHz"));
    ask->setBuddy(field_);
    layout->addWidget(field_);
    problem_ = WrappedLabel("ReferenceProblem", this);
    problem_->setAccessibleDescription(QStringLiteral("Why the reference was not taken"));
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // accepted goes to tryAccept rather than accept, so a refused value keeps the dialog open with
    // its reason shown in problem_.
    connect(buttons, &QDialogButtonBox::accepted, this, &ReferenceDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    WidenForTitle(this);
}

// The field is refilled and selected on every open, so typing replaces the current value, and a
// refusal left over from an earlier attempt is cleared.
void ReferenceDialog::openWith(double currentKhz) {
    field_->setText(Text(core::ReferenceText(currentKhz)));
    field_->selectAll();
    problem_->clear();
    open();
}

// chosen is emitted before accept(), so the form holds the new reference before the dialog closes.
// A refusal quotes at most the first 24 characters typed, next to what ParseLeadingNumber read
// from the start of the text and the range the chip takes.
void ReferenceDialog::tryAccept() {
    const std::string text = field_->text().toStdString();
    if (const std::optional<double> khz = core::ReadReferenceKhz(text)) {
        emit chosen(*khz);
        accept();
        return;
    }
    problem_->setText(QStringLiteral("%1 reads as %2 kHz: the chip takes %3.")
                          .arg(QStringLiteral("\u201C%1\u201D").arg(field_->text().left(24)),
                               Khz(core::ParseLeadingNumber(text)),
                               Text(core::ReferenceRangeText())));
    // Focus goes back to the field so the value can be corrected at once.
    field_->setFocus();
}

CalibrateDialog::CalibrateDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CalibrateDialog"));
    setWindowTitle(QStringLiteral("Calibrate the reference"));
    auto* layout = new QVBoxLayout(this);
    setting_ = WrappedLabel("CalibrateSetting", this);
    layout->addWidget(setting_);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("MeasuredField"));
    field_->setAccessibleName(QStringLiteral("Counter reading of CLK1 in kHz"));
    setting_->setBuddy(field_);
    layout->addWidget(field_);
    result_ = WrappedLabel("CalibrateResult", this);
    result_->setAccessibleDescription(
        QStringLiteral("The reference that the reading gives, or why it cannot be used"));
    layout->addWidget(result_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    // Keep is added as an AcceptRole button to a box that otherwise has only Cancel. The workOut
    // call in openFor disables it, and only an accepted calibration enables it again.
    keep_ = buttons->addButton(QStringLiteral("&Keep"), QDialogButtonBox::AcceptRole);
    keep_->setObjectName(QStringLiteral("KeepButton"));
    layout->addWidget(buttons);
    // workOut runs on every edit, so the result line and Keep always match the text in the field.
    connect(field_, &QLineEdit::textChanged, this, &CalibrateDialog::workOut);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Checked here as well as through Keep's enabled state: accepted closes the dialog only
        // when the current calibration was accepted.
        if (!calibration_ || !calibration_->accepted()) return;
        emit kept(calibration_->referenceKhz);
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // At least 60 average characters wide, so the long setting sentence wraps to fewer lines;
    // WidenForTitle can only raise this.
    setMinimumWidth(fontMetrics().averageCharWidth() * 60);
    WidenForTitle(this);
}

// The step and nominal reference stored here are what workOut uses for every reading until the
// next openFor.
void CalibrateDialog::openFor(std::optional<int> sliderValue, double nominalReferenceKhz) {
    sliderValue_ = sliderValue;
    nominalKhz_ = nominalReferenceKhz;
    field_->clear();
    if (!sliderValue_) {
        setting_->setText(QStringLiteral(
            "The chip has not taken the frequency the window shows: none is set yet, or its "
            "load was not sent (or is still under way). Set CLK1 with the slider, a preset or "
            "Load again (F5) first, and measure it once the bytes show that it was sent."));
        field_->setEnabled(false);
    } else {
        // The plan is made with the nominal reference, so RDW, VDW and the CLK1 output shown are
        // the values computed with the reference now in use.
        const core::CyclePlan plan = core::PlanCycle(*sliderValue_, nominalKhz_);
        setting_->setText(
            QStringLiteral("The chip is set to CLK1 %1 kHz: RDW %2 and VDW %3 give %4 kHz "
                           "with the reference %5 kHz. Measure CLK1 (not CLK2) with a frequency "
                           "counter and give its reading in kHz:")
                .arg(Text(plan.requestedText))
                .arg(plan.choice.rdw)
                .arg(plan.choice.vdw)
                .arg(Text(core::Clk1OutText(plan)), Text(core::ReferenceText(nominalKhz_))));
        field_->setEnabled(true);
    }
    // Called directly because clear() emits textChanged only when the field had text. Focus is set
    // after open(), once the dialog is showing.
    workOut();
    open();
    field_->setFocus();
}

// Each call starts from nothing: calibration_ is reset and Keep disabled, so an earlier result can
// never be kept. With no step, or with empty or blank input, the result line stays empty instead
// of showing an error.
void CalibrateDialog::workOut() {
    calibration_.reset();
    keep_->setEnabled(false);
    const QString typed = field_->text();
    if (!sliderValue_ || typed.trimmed().isEmpty()) {
        result_->clear();
        return;
    }
    const std::optional<double> reading = core::ReadReadingKhz(typed.toStdString());
    if (!reading) {
        result_->setText(
            QStringLiteral("Not a number: give the counter's reading of CLK1 in kHz, "
                           "e.g. 100000.42."));
        return;
    }
    // CalibrateReference can still refuse a valid number; its refusal is shown word for word and
    // Keep stays disabled.
    calibration_ = core::CalibrateReference(*sliderValue_, *reading, nominalKhz_);
    if (!calibration_->accepted()) {
        result_->setText(Text(calibration_->refusal));
        return;
    }
    result_->setText(QStringLiteral("Reference %1 kHz, %2 ppm from %3 kHz. Keep it to plan with it "
                                    "from now on.")
                         .arg(Text(core::ReferenceText(calibration_->referenceKhz)),
                              Ppm(calibration_->offsetPpm),
                              Text(core::ReferenceText(nominalKhz_))));
    keep_->setEnabled(true);
}

}  // namespace window
