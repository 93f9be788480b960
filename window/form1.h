#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chipload/load_queue.h"
#include "core/instrument_lock.h"
#include "core/tuning_session.h"
#include "lineio/line_control.h"
#include "lineio/port_list.h"
#include "planning/divider_search.h"

class QAction;
class QCloseEvent;
class QInputDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMessageBox;
class QPushButton;
class QShowEvent;
class QTimer;

// The tool's one window: a slider for the CLK1 frequency in 10 kHz steps,
// two preset fields with their buttons, the requested CLK1 and resulting
// CLK2 frequencies, and the three bytes last sent to the chip. Every change
// of the slider runs one update cycle that loads the chip.
//
// The loads go through a tuning session, whose queue runs on a thread of its
// own, so the window keeps taking input on a slow adapter: it shows the
// frequencies at once and the bytes when the load is done. A Port menu above
// the form chooses the port; a Chip menu loads the chip again.

namespace window {

class RemoteLine;
class StatusLine;
class StepScrollBar;

class Form1 : public QWidget {
    Q_OBJECT
public:
    // The serial ports to offer in the Port menu.
    using PortLister = std::function<std::vector<lineio::PortEntry>()>;
    // Whether the named port is there, e.g. an adapter plugged back in.
    using PortProber = std::function<bool(const std::string&)>;
    // Whether the named port is a console of this system, which the tool
    // never drives.
    using ConsoleTest = std::function<bool(const std::string&)>;

    // How often a port that has gone away is looked for, in milliseconds.
    static constexpr int REPLUG_POLL_MS = core::TuningSession::REPLUG_POLL_MS;

    // The window opens the port at once (from then on only its session's
    // queue touches `lines`, which must outlive the window). The port is named
    // like "COM1:" or by a device path.
    explicit Form1(lineio::LineControl& lines,
                   std::string portName = "COM1:", QWidget* parent = nullptr);
    // The same on a session that another front end shares (a server, when
    // the window is its front panel), which must outlive the window: what
    // the others ask for moves the slider and the displays as a change here
    // would, without a load of the window's own.
    explicit Form1(core::TuningSession& shared, QWidget* parent = nullptr);
    // Closes the session, as closing the window does: a word is never cut,
    // and the value shown is loaded.
    ~Form1() override;

    // Makes the window the front panel of a server listening at `listening`
    // ("127.0.0.1:5025"), whose clients share `lock`, which must outlive the
    // window. While a client holds the lock the line below the status line
    // says "Remote" with its address and the controls that would load (the
    // slider, the presets, the Chip menu's loads and references, the Port
    // menu) are read-only, until Go to local.
    void serveAsPanel(core::InstrumentLock& lock, const QString& listening);
    // Whether a client holds the lock of the server the window is the front
    // panel of.
    bool remote() const { return remote_; }
    // Breaks a client's lock, so that the controls work again; the client
    // lost it, and its next change is refused until it asks again. Logged.
    void GoToLocal();

    // The update cycle for the slider's current value: show the requested
    // frequency, find the dividers and show CLK2 at once, then queue the load
    // (which opens the port first while it is still not open, so that a port
    // freed by another program is taken without a restart); the bytes follow
    // when it is done.
    void ApplySliderValue();

    // Makes `portName` the window's port: drops whatever waits for the port
    // left, opens the new one at once, sends nothing, names it in the
    // caption, says in the bottom line that nothing has been sent there yet,
    // and announces it with portChosen.
    void ChoosePort(const std::string& portName);
    std::string portName() const { return session_->portName(); }

    // The reference the search plans with. A change shows the frequencies it
    // gives at once, and when the frequency shown needs other words with it,
    // loads them, so that the chip makes what the window shows.
    void setReference(double referenceKhz);
    double referenceKhz() const { return referenceKhz_; }
    // setReference, announced with referenceChosen: a choice of the user's,
    // which is then kept.
    void ChooseReference(double referenceKhz);
    // Whether a reference chosen or calibrated earlier is kept, so that there
    // is one to forget. Set at start from the settings, and by the choices.
    void setReferenceKept(bool kept);
    bool referenceKept() const { return referenceKept_; }
    // Plans with the reference of setUnkeptReference again (loading the
    // words that gives for the frequency shown, if they differ), and
    // announces it with referenceForgotten, so that the kept value goes too.
    void ForgetReference();
    // What ForgetReference goes back to: this run's --reference when one was
    // given, else 20000 kHz.
    void setUnkeptReference(double referenceKhz) { unkeptReferenceKhz_ = referenceKhz; }
    // The slider value whose frequencies the window shows; none before the
    // first change.
    std::optional<int> shownSliderValue() const;
    // The slider value shown, when the chip has taken its word: the one a
    // counter's reading can be compared with.
    std::optional<int> loadedSliderValue() const;

    void setPortLister(PortLister lister) { portLister_ = std::move(lister); }
    void setPortProber(PortProber prober) { portProber_ = std::move(prober); }
    void setConsoleTest(ConsoleTest test) { consoleTest_ = std::move(test); }

    // Loads the value the window shows once more, e.g. after the chip was
    // powered off and on; at start, with nothing shown yet, it runs the
    // update cycle for the slider's value.
    void LoadAgain();

    // The preset fields' texts, as typed.
    QString presetText(int which) const;
    void setPresetText(int which, const QString& text);

    // Returns once every queued load has run and the window shows its
    // outcome. For tests and measurements; the window itself never waits.
    void waitForLoads();

    // Moves the slider to the preset frequency (kHz) typed in `field`;
    // a value the slider cannot take is refused with a message.
    void ApplyPreset(QLineEdit* field);

signals:
    // The window closes: before the session does, so that a server sharing
    // it can end its clients' work first.
    void aboutToClose();
    // A port chosen in the Port menu, worth remembering for the next start.
    void portChosen(const QString& portName);
    // A reference chosen or calibrated in the Chip menu, worth remembering.
    void referenceChosen(double referenceKhz);
    // The Chip menu's "Forget the kept reference": the kept value is to go.
    void referenceForgotten();
    void referenceKeptChanged(bool kept);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class SessionWatcher;

    Form1(lineio::LineControl* lines, std::string portName, core::TuningSession* shared,
          QWidget* parent);
    // What another front end asked for, shown as the window's own change
    // would be.
    void FollowRequest(const core::CyclePlan& plan);
    void FollowReference(double referenceKhz);
    void ShowHolder(const std::optional<core::InstrumentLock::Holder>& holder);
    void CreateMenu();
    void FillPortMenu();
    void AskForOtherPort();
    void ShowPortName();
    void JobDone(const chipload::LoadJob& job, const lineio::LineResult& result, bool current);
    void LookForReturningPort();
    void OpenPendingLinkProblem();
    void OpenCentred(QMessageBox* box);
    enum class Problem { Load, DeviceGone, Open };
    void ReportLinkProblem(const std::string& reason, Problem problem = Problem::Load);
    void RefusePreset(const QString& text, double kilohertz);

    double referenceKhz_ = planning::REFERENCE_KHZ;
    bool referenceKept_ = false;
    double unkeptReferenceKhz_ = planning::REFERENCE_KHZ;
    PortLister portLister_;
    PortProber portProber_;
    ConsoleTest consoleTest_;

    QMenuBar* menuBar_;
    QMenu* portMenu_;
    QMenu* chipMenu_;
    QInputDialog* otherPort_ = nullptr;
    QWidget* area_;

    QLabel* label1_;
    QLabel* label3_;
    StepScrollBar* hScroll1_;
    QLineEdit* text1_;
    QLabel* label5_;
    QLineEdit* text2_;
    QLabel* label2_;
    QLineEdit* text3_;
    QPushButton* command1_;
    QLineEdit* text4_;
    QPushButton* command2_;
    QLabel* label4_;
    StatusLine* statusLine_;

    QMessageBox* linkProblem_;
    QMessageBox* presetRefused_;
    // The reason last put in front of the user; the same reason is not shown
    // again until a load has succeeded, so a dead port does not raise a
    // message on every step of the slider.
    std::string shownReason_;
    bool linkProblemPending_ = false;

    // After an unplug: the session looks for the port until a load has
    // reached the chip.
    QTimer* replugPoll_;

    // The front panel's: the server's lock, and the line that shows it.
    core::InstrumentLock* lock_ = nullptr;
    int lockListener_ = 0;
    bool remote_ = false;
    RemoteLine* remoteLine_ = nullptr;
    QAction* goToLocal_ = nullptr;

    std::unique_ptr<SessionWatcher> watcher_;
    core::TuningSession* session_ = nullptr;
    // Last, so that it goes first: its thread posts to the window. None
    // when the session is shared.
    std::unique_ptr<core::TuningSession> ownSession_;
};

}  // namespace window
