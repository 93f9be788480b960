/*
 * Builds the server's status line from a label and a Go to local button and switches it between
 * two texts. showLocal names the listening address kept from construction and disables the button;
 * showRemote names the holder and enables the button. The line starts out local.
 */
#include "window/remote_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace window {

namespace {

const QString kSeparator = QStringLiteral("  \u00B7  ");

}  // namespace

RemoteLine::RemoteLine(const QString& listening, QWidget* parent)
    : QWidget(parent), listening_(listening) {
    setObjectName(QStringLiteral("RemoteLine"));
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("RemoteState"));
    state_->setTextFormat(Qt::PlainText);
    state_->setAccessibleDescription(
        QStringLiteral("Whether a client of the server holds the chip, and which"));
    button_ = new QPushButton(QStringLiteral("Go to local"), this);
    button_->setObjectName(QStringLiteral("GoToLocal"));
    button_->setAccessibleName(QStringLiteral("Go to local"));
    button_->setToolTip(QStringLiteral("Takes control back from the client (Ctrl+L)"));
    // Not auto-default, so pressing Enter in the form never presses it.
    button_->setAutoDefault(false);
    // The keyboard's way is the shortcut; Tab stays among the form's fields.
    button_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(state_, 1);
    layout->addWidget(button_);
    showLocal();
}

void RemoteLine::fitWidth(int width, int indent) {
    // The right and bottom margins are half and a quarter of the indent; for example, an indent of
    // 16 gives margins of 16, 0, 8 and 4.
    layout()->setContentsMargins(indent, 0, indent / 2, indent / 4);
    setFixedWidth(width);
}

void RemoteLine::showRemote(const QString& holder) {
    state_->setText(QStringLiteral("Remote") + kSeparator + holder +
                    QStringLiteral(" holds the lock"));
    button_->setEnabled(true);
}

void RemoteLine::showLocal() {
    state_->setText(QStringLiteral("Local") + kSeparator + QStringLiteral("serving SCPI on ") +
                    listening_);
    button_->setEnabled(false);
}

}  // namespace window
