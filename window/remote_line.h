#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The front panel's line below the status line, when the window serves: who
// has the chip. "Local  ·  serving SCPI on 127.0.0.1:5025" while no client
// holds the lock, "Remote  ·  127.0.0.1:40312 holds the lock" while one
// does, with the Go to local button that takes control back. It keeps one
// height, so the window does not jump when a client comes and goes.

namespace window {

class RemoteLine : public QWidget {
    Q_OBJECT
public:
    // `listening`: where the server listens, as its first line names it.
    RemoteLine(const QString& listening, QWidget* parent);

    // Takes `width`, the form area's, with its text `indent` pixels in.
    void fitWidth(int width, int indent);
    // Remote, with the holder as the server's log names it; or local.
    void showRemote(const QString& holder);
    void showLocal();

    QPushButton* goToLocal() const { return button_; }

private:
    QString listening_;
    QLabel* state_;
    QPushButton* button_;
};

}  // namespace window
