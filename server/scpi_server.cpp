#include "server/scpi_server.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "core/number_text.h"
#include "core/update_cycle.h"
#include "lineio/demo_chip.h"
#include "lineio/port_name.h"
#include "server/scpi_client.h"
#include "settings/preset_setting.h"

namespace server {

namespace {

// How much of a kept text an error quotes: SCPI caps an error's description
// at 255 characters, and a preset field takes any length.
constexpr std::size_t kQuotedMost = 40;

// A kept text as an error quotes it: drivers read answers as ASCII, and a
// preset typed in the window may hold anything.
std::string Printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        if (shown.size() == kQuotedMost) return shown + "...";
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte >= 0x7f ? '?' : c;
    }
    return shown;
}

}  // namespace

ScpiServer::ScpiServer(core::TuningSession& session, core::InstrumentLock& lock,
                       std::string version)
    : session_(session),
      lock_(lock),
      version_(std::move(version)),
      requested_(session.lastRequested()) {
    dwell_.setSingleShot(true);
    dwell_.setTimerType(Qt::PreciseTimer);
    connect(&dwell_, &QTimer::timeout, this, &ScpiServer::sweepNext);
    session_.addWatcher(this);
}

ScpiServer::~ScpiServer() { shutDown(); }

ChipView ScpiServer::chipView(core::InstrumentLock::HolderId lockId) const {
    ChipView view;
    view.requested = requested_;
    // Sent is the load of the request itself, not an earlier load that
    // finished while it waits: a sweep's next step is not on the chip yet.
    view.loaded = session_.lastFinished().has_value();
    view.sent = session_.lastRequestOnChip();
    view.sweeping = sweep_.running;
    view.referenceKhz = session_.referenceKhz();
    view.portName = session_.portName();
    view.version = version_;
    view.demo = lineio::IsDemoPort(view.portName);
    if (view.demo) view.demoClk1Khz = lineio::DemoChipClk1Khz();
    view.questionable = questionable_;
    if (const auto& holder = lock_.holder()) {
        view.locked = true;
        view.lockHolder = holder->description;
        view.lockHeldHere = holder->id == lockId;
    }
    view.lockLost = lock_.lostBecause(lockId);
    return view;
}

ScpiClient* ScpiServer::addClient(std::unique_ptr<ClientTransport> transport) {
    auto* client = new ScpiClient(std::move(transport), *this);
    clients_.push_back(client);
    connect(client, &ScpiClient::finished, this, &ScpiServer::forget);
    LogLine(QStringLiteral("client %1 connected (%2 of %3)")
                .arg(client->peer())
                .arg(clients_.size())
                .arg(MAX_CLIENTS));
    return client;
}

bool ScpiServer::requestLock(ScpiClient* client) {
    const bool wasFree = !lock_.holder();
    if (!lock_.acquire(client->lockId(), client->peer().toStdString())) return false;
    if (wasFree) LogLine(QStringLiteral("client %1 took the lock").arg(client->peer()));
    return true;
}

void ScpiServer::releaseLock(ScpiClient* client) {
    if (lock_.release(client->lockId())) {
        LogLine(QStringLiteral("client %1 released the lock").arg(client->peer()));
    }
}

void ScpiServer::forget(ScpiClient* client) {
    std::erase(clients_, client);
    LogLine(QStringLiteral("client %1 disconnected: %2").arg(client->peer(), client->endReason()));
    // Every command it sent has been carried out by now; a sweep it started
    // goes on without it.
    if (lock_.release(client->lockId())) {
        LogLine(QStringLiteral("client %1's lock ended with its connection").arg(client->peer()));
    }
    lock_.forget(client->lockId());
    client->deleteLater();
}

void ScpiServer::submit(int sliderValue, std::function<void(const lineio::LineResult&)> done) {
    requested_ = sliderValue;
    // Kept: a client waits for each of its loads, which a newer load from
    // the window must not skip.
    const std::uint64_t ticket = session_.request(sliderValue, this, true);
    inFlight_.emplace_back(ticket, std::move(done));
}

void ScpiServer::jobDone(const chipload::LoadJob& job, const lineio::LineResult& result,
                         bool /*current*/) {
    // Opening the port sends nothing. The reload after a replug answers no
    // request, but puts its word on the chip, as the window's loads do.
    if (job.kind == chipload::LoadJob::Kind::Open) return;
    const std::uint64_t ticket = job.kind == chipload::LoadJob::Kind::Load ? job.ticket : 0;
    // Back to the event loop, where every client's state lives.
    QMetaObject::invokeMethod(
        this,
        [this, word = job.word, ticket, result] {
            if (shutDown_) return;
            // The condition first: the client that waits for this load goes
            // on with its next command at once.
            if (result) {
                onChip_ = word;
                updateQuestionable();
            }
            if (ticket != 0) loadFinished(ticket, result);
        },
        Qt::QueuedConnection);
}

void ScpiServer::jobDropped(const chipload::LoadJob& job) {
    if (job.kind != chipload::LoadJob::Kind::Load) return;
    // Only the port chosen in the window, or the window's closing, drops one
    // of ours; its client hears why rather than waiting for ever.
    QMetaObject::invokeMethod(
        this,
        [this, ticket = job.ticket] {
            if (shutDown_) return;
            loadFinished(ticket, lineio::LineResult::Failure(
                                     "The load was not made: the front panel chose another "
                                     "port, or closed, first."));
        },
        Qt::QueuedConnection);
}

void ScpiServer::requested(const core::CyclePlan& plan, const void* asker) {
    if (asker == this) return;
    // The window's setting is the frequency last asked for, as a client's
    // is: FREQ? and the chip queries describe it.
    QMetaObject::invokeMethod(
        this,
        [this, value = plan.sliderValue] {
            if (!shutDown_) requested_ = value;
        },
        Qt::AutoConnection);
}

void ScpiServer::referenceSet(double /*referenceKhz*/, const void* asker) {
    if (asker == this) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!shutDown_) updateQuestionable();
        },
        Qt::AutoConnection);
}

void ScpiServer::updateQuestionable() {
    const bool beyond =
        onChip_ && core::BeyondRating(core::Clk1OutKhzOfWord(*onChip_, session_.referenceKhz()));
    const int condition = beyond ? StatusRegisters::QUESTIONABLE_FREQUENCY : 0;
    const int rose = condition & ~questionable_;
    questionable_ = condition;
    if (rose == 0) return;
    for (ScpiClient* client : clients_) client->status().questionableRose(rose);
}

void ScpiServer::load(ScpiClient* client, int sliderValue) {
    QPointer<ScpiClient> waiting(client);
    submit(sliderValue, [waiting](const lineio::LineResult& result) {
        // A client that left before its load ended has no one to tell.
        if (waiting) waiting->loadDone(result);
    });
}

bool ScpiServer::setReference(ScpiClient* client, double referenceKhz) {
    const double before = session_.referenceKhz();
    session_.setReference(referenceKhz, this);
    // The word on the chip makes another CLK1 from the reference now known.
    updateQuestionable();
    if (!requested_ || core::PlanCycle(*requested_, before).word ==
                           core::PlanCycle(*requested_, referenceKhz).word) {
        return false;
    }
    load(client, *requested_);
    return true;
}

void ScpiServer::savePreset(ScpiClient* client, int which, int sliderValue) {
    // In kHz, as the window's field is typed and read.
    const std::string text = std::to_string(sliderValue * 10);
    const std::string failure = settings::RememberPreset(which, QString::fromStdString(text));
    if (!failure.empty()) client->status().report({MASS_STORAGE_ERROR, failure});
}

bool ScpiServer::recallPreset(ScpiClient* client, int which) {
    // The window's default when nothing was kept, as its field shows it.
    const QString kept = settings::PresetText(which);
    const std::string name = "preset " + std::to_string(which);
    if (kept.trimmed().isEmpty()) {
        client->status().report(
            {SETTINGS_CONFLICT, name + " is empty; *SAV " + std::to_string(which) + " keeps one"});
        return false;
    }
    // Read as the window's field reads it when its button is pressed.
    const std::string text = kept.toStdString();
    const std::optional<int> value = core::SliderValueForKhz(core::ParseLeadingNumber(text));
    if (!value) {
        client->status().report(
            {SETTINGS_CONFLICT, name + " holds \"" + Printable(text) +
                                    "\", which is no frequency from 60000 to 300000 kHz"});
        return false;
    }
    load(client, *value);
    return true;
}

void ScpiServer::loadFinished(std::uint64_t ticket, const lineio::LineResult& result) {
    if (shutDown_) return;
    const auto found = std::find_if(inFlight_.begin(), inFlight_.end(),
                                    [ticket](const auto& entry) { return entry.first == ticket; });
    // A load of the window's.
    if (found == inFlight_.end()) return;
    auto done = std::move(found->second);
    inFlight_.erase(found);
    if (!result) {
        LogLine(
            QStringLiteral("a load was not sent: %1").arg(QString::fromStdString(result.reason())));
    }
    done(result);
}

void ScpiServer::startSweep(ScpiClient* client, const SweepPlan& plan) {
    sweep_ = Sweep{};
    sweep_.running = true;
    sweep_.plan = plan;
    sweep_.next = plan.from;
    sweep_.starter = client;
    sweepNext();
}

void ScpiServer::sweepNext() {
    const SweepPlan& plan = sweep_.plan;
    const int direction = plan.to >= plan.from ? 1 : -1;
    if (!sweep_.running || sweep_.aborting || shutDown_ ||
        sweep_.next * direction > plan.to * direction) {
        endSweep();
        return;
    }
    const int value = sweep_.next;
    sweep_.next += direction * plan.stepUnits;
    sweep_.loadInFlight = true;
    submit(value, [this](const lineio::LineResult& result) {
        sweep_.loadInFlight = false;
        if (!result) {
            // As the command line's sweep does, the first failure ends it.
            if (sweep_.starter) sweep_.starter->status().report({HARDWARE_ERROR, result.reason()});
            endSweep();
            return;
        }
        const int sign = sweep_.plan.to >= sweep_.plan.from ? 1 : -1;
        const bool more = sweep_.next * sign <= sweep_.plan.to * sign;
        if (more && !sweep_.aborting && sweep_.plan.dwellMs > 0.0) {
            dwell_.start(static_cast<int>(sweep_.plan.dwellMs + 0.5));
        } else {
            sweepNext();
        }
    });
}

void ScpiServer::abortSweep() {
    if (!sweep_.running) return;
    sweep_.aborting = true;
    // The load in progress finishes whole and then ends the sweep.
    if (!sweep_.loadInFlight) {
        dwell_.stop();
        endSweep();
    }
}

void ScpiServer::endSweep() {
    if (!sweep_.running) return;
    dwell_.stop();
    sweep_.running = false;
    sweep_.aborting = false;
    const std::vector<ScpiClient*> clients = clients_;
    for (ScpiClient* client : clients) client->operationsDone();
}

void ScpiServer::shutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    // Once this returns no call of the session's is under way or to come.
    session_.removeWatcher(this);
    dwell_.stop();
    inFlight_.clear();
    const std::vector<ScpiClient*> clients = std::exchange(clients_, {});
    for (ScpiClient* client : clients) {
        if (lock_.release(client->lockId())) {
            LogLine(
                QStringLiteral("client %1's lock ended as the server stopped").arg(client->peer()));
        }
        client->drop();
        delete client;
    }
}

}  // namespace server
