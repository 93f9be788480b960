// The window as the front panel of the server that shares its session: the
// remote state while a client holds the lock, and Go to local.

#include <QAction>
#include <QDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "window/form1.h"
#include "window/remote_line.h"
#include "window/status_line.h"
#include "window/step_scroll_bar.h"

namespace window {

namespace {

// What the client whose lock was broken is told when it next changes
// something: -203 with this, or VXI-11's error 11.
constexpr char kTookControl[] = "the front panel took control; ask for the lock again to go on";

}  // namespace

void Form1::serveAsPanel(core::InstrumentLock& lock, const QString& listening) {
    lock_ = &lock;
    remoteLine_ = new RemoteLine(listening, this);
    remoteLine_->fitWidth(area_->width(), label4_->x());
    layout()->addWidget(remoteLine_);
    connect(remoteLine_->goToLocal(), &QPushButton::clicked, this, &Form1::GoToLocal);

    chipMenu_->addSeparator();
    goToLocal_ = chipMenu_->addAction(QStringLiteral("Go to l&ocal"));
    goToLocal_->setObjectName(QStringLiteral("GoToLocalAction"));
    goToLocal_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    goToLocal_->setStatusTip(QStringLiteral("Takes control back from the client that holds it"));
    connect(goToLocal_, &QAction::triggered, this, &Form1::GoToLocal);
    // The shortcut works while the menu is closed, and the slider is off.
    addAction(goToLocal_);

    lockListener_ = lock.addListener(
        [this](const std::optional<core::InstrumentLock::Holder>& holder) { ShowHolder(holder); });
    ShowHolder(lock.holder());
}

void Form1::GoToLocal() {
    if (lock_ == nullptr) return;
    const std::optional<core::InstrumentLock::Holder> had = lock_->breakLock(kTookControl);
    if (!had) return;
    std::fprintf(stderr,
                 "ics307-tune: client %s lost the lock: Go to local at the front panel; its next "
                 "change is refused until it asks for the lock again\n",
                 had->description.c_str());
    std::fflush(stderr);
}

void Form1::ShowHolder(const std::optional<core::InstrumentLock::Holder>& holder) {
    remote_ = holder.has_value();
    if (remote_) {
        remoteLine_->showRemote(QString::fromStdString(holder->description));
    } else {
        remoteLine_->showLocal();
    }
    // Read-only as an instrument's panel is under remote lock: what would
    // load, or change what the next load is, waits for Go to local.
    hScroll1_->setEnabled(!remote_);
    command1_->setEnabled(!remote_);
    command2_->setEnabled(!remote_);
    text3_->setReadOnly(remote_);
    text4_->setReadOnly(remote_);
    portMenu_->menuAction()->setEnabled(!remote_);
    for (QAction* action : chipMenu_->actions()) {
        if (action != goToLocal_ && !action->isSeparator()) action->setEnabled(!remote_);
    }
    goToLocal_->setEnabled(remote_);
    if (!remote_) return;
    // A dialog opened before (a reference, a port) would change the chip
    // behind the client's back once accepted.
    for (QDialog* dialog : findChildren<QDialog*>()) {
        if (dialog->isVisible() && qobject_cast<QMessageBox*>(dialog) == nullptr) dialog->reject();
    }
}

}  // namespace window
