#pragma once

#include <optional>
#include <string>

#include "core/update_cycle.h"
#include "server/scpi/scpi_message.h"
#include "server/scpi/status_registers.h"

// What a command does to the instrument: its settings, shared by every
// client, and one client's status. Loads and sweeps are left to the front
// end, which makes them on the tuning session and carries on with the next
// command once they are done. No toolkit, so that the fuzzer drives it too.

namespace server {

// Frequencies in the slider's 10 kHz units.
struct InstrumentSettings {
    int stepUnits = 1;  // FREQ:STEP, of UP and DOWN
    bool sweepMode = false;
    int startValue = core::SLIDER_MINIMUM;
    int stopValue = core::SLIDER_MAXIMUM;
    int sweepStepUnits = 1;
    double dwellSeconds = 0.0;
};

// The loads of one sweep: from, from +/- step, ... up to `to`.
struct SweepPlan {
    int from = 0;
    int to = 0;
    int stepUnits = 1;
    double dwellMs = 0.0;
};

// What a command sees of the chip when it runs.
struct ChipView {
    std::optional<int> requested;  // the value last asked for, by any client
    bool loaded = false;           // a load has finished on this port
    bool sent = false;             // the load of the value last asked for reached the chip
    bool sweeping = false;
    double referenceKhz = planning::REFERENCE_KHZ;  // what the loads are planned with
    std::string portName;
    std::string version;
    bool demo = false;
    std::optional<double> demoClk1Khz;
    // The questionable condition: StatusRegisters::QUESTIONABLE_FREQUENCY
    // while the real CLK1 of the last load that reached the chip is beyond
    // the 200 MHz rating.
    int questionable = 0;
    // Whether anyone holds the lock, who ("127.0.0.1:40312"; a holder may
    // have no name), and whether the client whose command runs is that
    // holder. Held or not is `locked`, never whether the name is empty.
    bool locked = false;
    std::string lockHolder;
    bool lockHeldHere = false;
    // Why the client whose command runs lost the lock (the front panel took
    // control), until it asks for it again: its changes are refused.
    std::string lockLost;

    // The holder as a refusal and SYSTem:LOCK:OWNer? name it: "" only when
    // no one holds the lock.
    std::string lockHolderName() const {
        if (!locked) return {};
        return lockHolder.empty() ? "an unnamed client" : lockHolder;
    }
};

struct Action {
    enum class Kind {
        None,
        Load,               // load sliderValue, then go on
        WaitForOperations,  // go on (answering `answerAfterWait`) once no sweep runs
        StartSweep,
        AbortSweep,
        SetReference,  // later loads are planned with referenceKhz
        SavePreset,    // keep sliderValue as the window's preset `preset`
        RecallPreset,  // load the window's preset `preset`, then go on
        LockRequest,   // take the lock if free, answering 1 if this client holds it, else 0
        LockRelease,   // give the lock back if this client holds it
    };
    Kind kind = Kind::None;
    int sliderValue = 0;
    int preset = 0;  // 1 or 2
    double referenceKhz = 0.0;
    SweepPlan sweep;
    std::string answerAfterWait;
};

// Carries out one unit: a query's answer goes to `answer`, errors to the
// client's queue, and what is left for the front end is returned. While
// another client holds the lock, a command that changes what every client
// shares is refused with -203 naming the holder; queries still answer.
Action ExecuteUnit(const ProgramUnit& unit, StatusRegisters& status, InstrumentSettings& settings,
                   const ChipView& chip, std::string& answer);

// The instrument as *IDN? names it, each field as IEEE 488.2 allows (no
// comma, semicolon or control character). The LXI identification page and
// the DNS-SD announcement give the same four.
struct Identity {
    std::string manufacturer;
    std::string model;
    std::string serialNumber;  // the serial port: one chip per port
    std::string firmwareVersion;
};
Identity InstrumentIdentity(const std::string& portName, const std::string& version);

// The largest step of UP, DOWN and a sweep: the whole range.
inline constexpr int MAX_STEP_UNITS = core::SLIDER_MAXIMUM - core::SLIDER_MINIMUM;
inline constexpr double MAX_DWELL_SECONDS = 3600.0;

}  // namespace server
