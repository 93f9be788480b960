#include "window/form1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/number_text.h"
#include "core/update_cycle.h"
#include "lineio/console_guard.h"
#include "lineio/port_name.h"
#include "settings/preset_setting.h"
#include "window/form_scale.h"
#include "window/reference_dialogs.h"
#include "window/status_line.h"
#include "window/step_scroll_bar.h"
#include "window/twips.h"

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
// Whether a listed port is the device that the window's port name stands
// for, also when one of them is a symlink such as a /dev/serial/by-id/ name.
bool SamePort(const std::string& portName, const lineio::PortEntry& entry) {
    return lineio::SameDevice(portName, entry.path);
}

// A menu entry's text, as --list-ports shows it: "ttyUSB0 — FT232R USB UART,
// serial A1B2C3, USB 0403:6001, /dev/serial/by-id/…", or the name alone.
QString EntryText(const lineio::PortEntry& entry) {
    // An ampersand in a device's description is text, not a shortcut.
    return Text(lineio::PortEntryText(entry)).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

// What the session tells the window. The outcome of a job comes back on the
// queue's thread, and the window takes it up on its own; a request of
// another front end's is shown at once when it is made on the window's
// thread, as the server's are.
class Form1::SessionWatcher : public core::TuningSession::Watcher {
public:
    explicit SessionWatcher(Form1* form) : form_(form) {}

    void requested(const core::CyclePlan& plan, const void* asker) override {
        if (asker == form_) return;
        QMetaObject::invokeMethod(
            form_, [form = form_, plan] { form->FollowRequest(plan); }, Qt::AutoConnection);
    }
    void referenceSet(double referenceKhz, const void* asker) override {
        if (asker == form_) return;
        QMetaObject::invokeMethod(
            form_, [form = form_, referenceKhz] { form->FollowReference(referenceKhz); },
            Qt::AutoConnection);
    }
    void jobDone(const chipload::LoadJob& job, const lineio::LineResult& result,
                 bool current) override {
        QMetaObject::invokeMethod(
            form_, [form = form_, job, result, current] { form->JobDone(job, result, current); },
            Qt::QueuedConnection);
    }

private:
    Form1* form_;
};

Form1::Form1(lineio::LineControl& lines, std::string portName, QWidget* parent)
    : Form1(&lines, std::move(portName), nullptr, parent) {}

Form1::Form1(core::TuningSession& shared, QWidget* parent)
    : Form1(nullptr, std::string(), &shared, parent) {}

Form1::Form1(lineio::LineControl* lines, std::string portName, core::TuningSession* shared,
             QWidget* parent)
    : QWidget(parent),
      portLister_([] { return lineio::AvailablePorts(lineio::ConsoleGuard()); }),
      portProber_(lineio::PortPresent),
      consoleTest_([](const std::string& name) {
          return !lineio::ConsoleGuard().check(lineio::DevicePathFor(name));
      }) {
    if (shared != nullptr) {
        session_ = shared;
        // Another front end may have set it already.
        referenceKhz_ = shared->referenceKhz();
    } else {
        ownSession_ = std::make_unique<core::TuningSession>(*lines, std::move(portName),
                                                            core::TuningSession::Waiting::Replace);
        session_ = ownSession_.get();
    }
    watcher_ = std::make_unique<SessionWatcher>(this);
    session_->addWatcher(watcher_.get());

    // The controls stand at fixed places; a right-to-left desktop must not
    // mirror the slider away from its "60 MHz" and "300 MHz" ends.
    setLayoutDirection(Qt::LeftToRight);

    // The form's own area keeps its twips layout and size; the menu bar
    // above it only makes the window taller.
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("FormArea"));
    CreateMenu();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar_);
    layout->addWidget(area_);
    layout->setSizeConstraint(QLayout::SetFixedSize);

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
        auto* control = new QLabel(text, area_);
        control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        control->setObjectName(QLatin1String(name));
        control->setAccessibleDescription(description);
        placements.push_back({control, twips});
        return control;
    };
    const auto field = [&](const char* name, const QString& text, const QString& accessibleName,
                           QRect twips) {
        auto* control = new QLineEdit(text, area_);
        place(control, name, accessibleName, twips);
        return control;
    };
    const auto button = [&](const char* name, const QString& text, const QString& accessibleName,
                            QRect twips) {
        auto* control = new QPushButton(text, area_);
        // Enter in a preset field applies that field's preset (see below),
        // never whichever button a dialog would take as its default.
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

    hScroll1_ = new StepScrollBar(area_);
    place(hScroll1_, "HScroll1", "CLK1 frequency", {600, 600, 6015, 375});
    hScroll1_->setRange(core::SLIDER_MINIMUM, core::SLIDER_MAXIMUM);
    hScroll1_->setValue(core::SLIDER_MINIMUM);
    hScroll1_->setSingleStep(1);
    hScroll1_->setPageStep(10);
    // A dragged thumb loads the chip once, where it is let go.
    hScroll1_->setTracking(false);

    text1_ = field("Text1", " ", "Requested CLK1 frequency in kHz", {720, 1560, 960, 375});
    label5_ = label("Label5", "kHz", "Unit of the CLK1 frequency", {1680, 1680, 855, 255});
    text2_ = field("Text2", " ", "Resulting CLK2 frequency in kHz", {3360, 1560, 1080, 375});
    label2_ = label("Label2", "kHz   Cl2", "Unit of the CLK2 frequency", {4440, 1680, 1695, 375});
    text3_ = field("Text3", settings::DefaultPresetText(1), "First preset CLK1 frequency in kHz",
                   {720, 2520, 1200, 375});
    command1_ = button("Command1", "f1", "Apply the first preset", {1920, 2520, 735, 375});
    text4_ = field("Text4", settings::DefaultPresetText(2), "Second preset CLK1 frequency in kHz",
                   {3480, 2520, 1080, 375});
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

    // The displays show the last update cycle's frequencies and nothing
    // else: typing there would show a value that the chip does not have.
    // Their text can still be selected and copied, and is read out.
    text1_->setReadOnly(true);
    text2_->setReadOnly(true);

    QWidget::setTabOrder(hScroll1_, text1_);
    QWidget::setTabOrder(text1_, text2_);
    QWidget::setTabOrder(text2_, text3_);
    QWidget::setTabOrder(text3_, command1_);
    QWidget::setTabOrder(command1_, text4_);
    QWidget::setTabOrder(text4_, command2_);
    hScroll1_->setFocus();

    area_->setFixedSize(TwipsToPixels(Scaled(7125, scale), dpiX),
                        TwipsToPixels(Scaled(3645, scale), dpiY));
    // Below the form, as the menu bar is above it: the window grows by it.
    statusLine_ = new StatusLine(this);
    statusLine_->fitWidth(area_->width(), label4_->x());
    layout->addWidget(statusLine_);

    linkProblem_ =
        new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, this);
    linkProblem_->setObjectName(QStringLiteral("LinkProblem"));
    presetRefused_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Preset out of range"),
                                     QStringLiteral("A preset must be a CLK1 frequency from 60000 "
                                                    "to 300000 kHz."),
                                     QMessageBox::Ok, this);
    presetRefused_->setObjectName(QStringLiteral("PresetRefused"));

    ShowPortName();
    layout->activate();

    replugPoll_ = new QTimer(this);
    replugPoll_->setInterval(REPLUG_POLL_MS);
    connect(replugPoll_, &QTimer::timeout, this, &Form1::LookForReturningPort);

    connect(hScroll1_, &QScrollBar::valueChanged, this, &Form1::ApplySliderValue);
    connect(command1_, &QPushButton::clicked, this, [this] { ApplyPreset(text3_); });
    connect(command2_, &QPushButton::clicked, this, [this] { ApplyPreset(text4_); });
    // Enter in a preset field does what its button does, as a user expects
    // after typing a value.
    connect(text3_, &QLineEdit::returnPressed, this, [this] { ApplyPreset(text3_); });
    connect(text4_, &QLineEdit::returnPressed, this, [this] { ApplyPreset(text4_); });

    // Nothing is sent at start-up: the chip keeps whatever it runs at until
    // the user acts.
    session_->open();
}

Form1::~Form1() {
    if (lock_ != nullptr) lock_->removeListener(lockListener_);
    session_->close();
    // Once this returns, nothing of the session's reaches the window.
    session_->removeWatcher(watcher_.get());
}

void Form1::ApplySliderValue() {
    if (remote_) {
        // Under a client's lock the slider only follows the client: a change
        // that got past the disabled widget goes back to the value shown,
        // and nothing is loaded.
        const double shownKhz = core::ParseLeadingNumber(text1_->text().toStdString());
        const QSignalBlocker quiet(hScroll1_);
        hScroll1_->setValue(core::SliderValueForKhz(shownKhz).value_or(core::SLIDER_MINIMUM));
        return;
    }
    const core::CyclePlan plan = core::PlanCycle(hScroll1_->value(), referenceKhz_);
    // The load first: its thread starts the word while this one lays out
    // and repaints, rather than waiting behind them for a processor.
    session_->request(plan, this);
    text1_->setText(Text(plan.requestedText));
    text2_->setText(Text(plan.clk2Text));
    statusLine_->showPlan(plan);
}

void Form1::FollowRequest(const core::CyclePlan& plan) {
    referenceKhz_ = plan.referenceKhz;
    {
        // The slider moves without a load: the session has that one already.
        const QSignalBlocker quiet(hScroll1_);
        hScroll1_->setValue(plan.sliderValue);
    }
    text1_->setText(Text(plan.requestedText));
    text2_->setText(Text(plan.clk2Text));
    statusLine_->showPlan(plan);
}

void Form1::FollowReference(double referenceKhz) {
    referenceKhz_ = referenceKhz;
    // A word that changes with it is loaded by whoever set it, and shown
    // then; the frequencies the word shown makes change now.
    const std::optional<int> shown = shownSliderValue();
    if (!shown) {
        statusLine_->showReference(referenceKhz_);
        return;
    }
    const core::CyclePlan plan = core::PlanCycle(*shown, referenceKhz_);
    text2_->setText(Text(plan.clk2Text));
    statusLine_->showPlan(plan);
}

void Form1::LoadAgain() {
    if (remote_) return;
    // The value shown is the slider's: every change of the slider runs a
    // cycle. At start nothing is shown, and this cycle shows it.
    ApplySliderValue();
}

QString Form1::presetText(int which) const { return (which == 1 ? text3_ : text4_)->text(); }

void Form1::setPresetText(int which, const QString& text) {
    (which == 1 ? text3_ : text4_)->setText(text);
}

void Form1::ChoosePort(const std::string& portName) {
    // Whatever waits for the port left is dropped, a reload among them. The
    // port in use, by any of its names, keeps all that, and the bytes shown.
    if (!session_->choosePort(portName)) return;
    ShowPortName();
    // Watching for the old port's return means nothing for the new one.
    replugPoll_->stop();
    // The bytes shown went to the chip on the port left; this one has had
    // nothing yet.
    const QString name = Text(lineio::PortDisplayName(portName));
    QString nothing = QStringLiteral(" nothing sent on %1 yet").arg(name);
    if (label4_->fontMetrics().horizontalAdvance(nothing) > label4_->contentsRect().width()) {
        nothing = QStringLiteral(" nothing sent on this port yet");
    }
    label4_->setText(nothing);
    label4_->setToolTip(QString());
    emit portChosen(Text(portName));
}

void Form1::setReference(double referenceKhz) {
    const double before = referenceKhz_;
    referenceKhz_ = referenceKhz;
    session_->setReference(referenceKhz_, this);
    const std::optional<int> shown = shownSliderValue();
    if (!shown) {
        statusLine_->showReference(referenceKhz_);
        return;
    }
    const core::CyclePlan plan = core::PlanCycle(*shown, referenceKhz_);
    if (plan.word != core::PlanCycle(*shown, before).word) {
        ApplySliderValue();
        return;
    }
    text2_->setText(Text(plan.clk2Text));
    statusLine_->showPlan(plan);
}

void Form1::ChooseReference(double referenceKhz) {
    setReference(referenceKhz);
    setReferenceKept(true);
    emit referenceChosen(referenceKhz);
}

void Form1::setReferenceKept(bool kept) {
    if (kept == referenceKept_) return;
    referenceKept_ = kept;
    emit referenceKeptChanged(kept);
}

void Form1::ForgetReference() {
    setReference(unkeptReferenceKhz_);
    setReferenceKept(false);
    emit referenceForgotten();
}

std::optional<int> Form1::shownSliderValue() const {
    if (text1_->text().trimmed().isEmpty()) return std::nullopt;
    return hScroll1_->value();
}

std::optional<int> Form1::loadedSliderValue() const {
    const std::optional<int> shown = shownSliderValue();
    // The load of the value shown must itself have finished: an earlier
    // load that reached the chip says nothing about the one still to come.
    const std::optional<core::TuningSession::FinishedLoad> finished = session_->lastFinished();
    if (!shown || !session_->lastRequestOnChip() || !finished || finished->value != *shown) {
        return std::nullopt;
    }
    return shown;
}

void Form1::waitForLoads() {
    session_->waitIdle();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Form1::JobDone(const chipload::LoadJob& job, const lineio::LineResult& result, bool current) {
    // A job of a port left since says nothing about the chip in use now.
    if (!current) return;
    if (job.kind == chipload::LoadJob::Kind::Open) {
        // A port that opens is worth a message again when it next fails.
        if (result) shownReason_.clear();
        if (!result) ReportLinkProblem(result.reason(), Problem::Open);
        return;
    }
    const QString bytes = Text(core::BytesText(job.word));
    if (result) {
        label4_->setText(bytes);
        label4_->setToolTip(QString());
        shownReason_.clear();
        replugPoll_->stop();
        // A message about the port (the adapter unplugged, above all) says
        // no more once a load has reached the chip.
        linkProblemPending_ = false;
        if (linkProblem_->isVisible()) linkProblem_->done(QMessageBox::Ok);
        return;
    }
    label4_->setText(bytes + QStringLiteral(" not sent"));
    label4_->setToolTip(Text(result.reason()));
    if (session_->watchingForReplug()) replugPoll_->start();
    // A reload may fail while the system is still setting the device up;
    // the user has already been told that it went away.
    if (job.kind == chipload::LoadJob::Kind::Reopen) return;
    ReportLinkProblem(result.reason(), result.deviceGone() ? Problem::DeviceGone : Problem::Load);
}

void Form1::LookForReturningPort() {
    if (!session_->watchingForReplug()) {
        replugPoll_->stop();
        return;
    }
    // The one load the window makes on its own, through the session: the
    // chip is to agree with what the window shows.
    session_->pollReplug(portProber_);
}

void Form1::CreateMenu() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MenuBar"));
    portMenu_ = menuBar_->addMenu(QStringLiteral("&Port"));
    portMenu_->setObjectName(QStringLiteral("PortMenu"));
    // Adapters come and go: the list is read each time the menu opens.
    connect(portMenu_, &QMenu::aboutToShow, this, &Form1::FillPortMenu);

    chipMenu_ = menuBar_->addMenu(QStringLiteral("&Chip"));
    chipMenu_->setObjectName(QStringLiteral("ChipMenu"));
    QAction* loadAgain = chipMenu_->addAction(QStringLiteral("&Load again"));
    loadAgain->setObjectName(QStringLiteral("LoadAgain"));
    loadAgain->setShortcut(QKeySequence(Qt::Key_F5));
    loadAgain->setStatusTip(QStringLiteral("Loads the frequency shown into the chip once more"));
    connect(loadAgain, &QAction::triggered, this, &Form1::LoadAgain);
    // The shortcut works while the menu is closed, too.
    addAction(loadAgain);
    chipMenu_->addSeparator();
    AddReferenceActions(chipMenu_, this);
}

void Form1::FillPortMenu() {
    portMenu_->clear();
    const std::vector<lineio::PortEntry> ports = portLister_();
    for (const lineio::PortEntry& entry : ports) {
        QAction* action = portMenu_->addAction(EntryText(entry));
        action->setCheckable(true);
        action->setChecked(SamePort(portName(), entry));
        action->setEnabled(entry.unusableReason.empty());
        action->setStatusTip(Text(entry.path));
        if (!entry.unusableReason.empty()) {
            action->setStatusTip(Text(entry.path + " is not usable: " + entry.unusableReason));
        }
        // The by-id name, where there is one, still names this adapter
        // after a replug, in this run and the next.
        const std::string path = lineio::ChosenPath(entry);
        connect(action, &QAction::triggered, this, [this, path] { ChoosePort(path); });
    }
    if (ports.empty())
        portMenu_->addAction(QStringLiteral("No serial ports found"))->setEnabled(false);
    portMenu_->addSeparator();
    connect(portMenu_->addAction(QStringLiteral("Other\u2026")), &QAction::triggered, this,
            &Form1::AskForOtherPort);
    // The chip that lives in the program, to try the tool with no hardware.
    QAction* demo = portMenu_->addAction(QStringLiteral("Demo (no hardware)"));
    demo->setCheckable(true);
    demo->setChecked(lineio::IsDemoPort(portName()));
    connect(demo, &QAction::triggered, this, [this] { ChoosePort(lineio::DEMO_PORT); });
}

void Form1::AskForOtherPort() {
    if (!otherPort_) {
        otherPort_ = new QInputDialog(this);
        otherPort_->setObjectName(QStringLiteral("OtherPort"));
        otherPort_->setWindowTitle(QStringLiteral("Other port"));
        otherPort_->setLabelText(
            QStringLiteral("A device path such as /dev/serial/by-id/\u2026, a device name such as "
                           "ttyUSB0, or COMn:"));
        connect(otherPort_, &QInputDialog::textValueSelected, this, [this](const QString& name) {
            if (!name.trimmed().isEmpty()) ChoosePort(name.trimmed().toLocal8Bit().toStdString());
        });
    }
    otherPort_->setTextValue(Text(portName()));
    otherPort_->open();
}

void Form1::ShowPortName() {
    const QString name = QStringLiteral("ICS307-2 ") + Text(lineio::PortDisplayName(portName()));
    setWindowTitle(name + QStringLiteral("  300 MHz CLK1"));
    linkProblem_->setWindowTitle(name);
}

void Form1::ApplyPreset(QLineEdit* field) {
    // Enter in a field that is read-only under remote control.
    if (remote_) return;
    const QString text = field->text();
    const double kilohertz = core::ParseLeadingNumber(text.toStdString());
    const std::optional<int> n = core::SliderValueForKhz(kilohertz);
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

void Form1::closeEvent(QCloseEvent* event) {
    // The load in progress finishes whole, then the value shown is loaded
    // if it still waits; a port that has gone away ends it at once.
    emit aboutToClose();
    session_->close();
    QWidget::closeEvent(event);
}

void Form1::ReportLinkProblem(const std::string& reason, Problem problem) {
    if (reason == shownReason_) return;
    shownReason_ = reason;
    linkProblem_->setText(Text(reason));
    QString what;
    switch (problem) {
        case Problem::DeviceGone:
            what = QStringLiteral(
                "The frequencies are still worked out, but nothing reaches the chip. Once the "
                "port is back, the chip is loaded with the frequency shown here.");
            break;
        case Problem::Load:
            what = QStringLiteral(
                "The frequencies are still worked out, but nothing reaches the chip. Once the "
                "cause is put right, the next change of frequency tries again.");
            break;
        case Problem::Open:
            what = QStringLiteral(
                "Choose the port the adapter is on in the Port menu, or start the tool with "
                "--port. Until a port opens, the frequencies are still worked out, but nothing "
                "reaches the chip");
            // A console is never driven: there is no cause to put right.
            what += consoleTest_(portName())
                        ? QStringLiteral(".")
                        : QStringLiteral(
                              "; once the cause is put right, the next change of "
                              "frequency tries again.");
            break;
    }
    linkProblem_->setInformativeText(what);
    // At start-up the window may not be on screen yet, even once shown (the
    // port is opened on the loads' thread); the message waits for it rather
    // than popping up on its own in a corner of the screen.
    if (isVisible() && windowHandle() != nullptr && windowHandle()->isExposed()) {
        OpenCentred(linkProblem_);
    } else {
        linkProblemPending_ = true;
        if (windowHandle() != nullptr) windowHandle()->installEventFilter(this);
    }
}

void Form1::RefusePreset(const QString& text, double kilohertz) {
    const QString reading =
        text.trimmed().isEmpty()
            ? QStringLiteral("The field is empty.")
            : QStringLiteral("%1 reads as %2 kHz.")
                  .arg(Quoted(text), Text(core::NumberText(kilohertz)).trimmed());
    presetRefused_->setInformativeText(
        reading + QStringLiteral(" The slider stays at %1 kHz and nothing is sent.")
                      .arg(Text(std::to_string(std::int32_t{hScroll1_->value()} * 10))));
    OpenCentred(presetRefused_);
}

}  // namespace window
