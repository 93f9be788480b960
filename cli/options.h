#pragma once

#include <QStringList>
#include <optional>
#include <string>

#include "cli/value_reading.h"

// The program's options, read before any application object exists, so that
// the command-line modes never need a display.

namespace cli {

enum class Mode { Window, Set, Plan, Sweep, ListPorts, Calibrate, ForgetReference, Serve };

struct Options {
    Mode mode = Mode::Window;
    int sliderValue = 0;  // --set, --plan, --calibrate
    SweepRange sweep;     // --sweep, and --plan FROM:TO:STEP
    bool planRange = false;
    double measuredKhz = 0.0;  // --calibrate
    // --reference: for this run, in place of the kept one.
    std::optional<double> referenceKhz;
    double dwellMs = 0.0;
    bool json = false;
    std::optional<std::string> port;
    // --serve's [ADDRESS:]TCPPORT as given; the server reads it, and
    // refuses it before opening anything. With --panel-serve the mode is the
    // window, which serves there as well, as the instrument's front panel.
    std::string serve;
    bool panelServe = false;
    // --protocols, with --serve: what is offered. Without it, every one this
    // build has; given, a protocol that cannot be offered is an error
    // rather than left out.
    bool serveRaw = true;
    bool serveVxi11 = true;
    bool protocolsGiven = false;
    // --http's [ADDRESS:]TCPPORT, with --serve, where the build serves web
    // pages; empty for none.
    std::string http;
};

struct ParsedArguments {
    enum class Outcome { Run, Help, Version, Refused };
    Outcome outcome = Outcome::Run;
    Options options;
    // The help or version text for stdout, or the refusal for stderr; each
    // ends in a newline.
    std::string text;
};

// `arguments` as main gets them, the program's name first.
ParsedArguments ParseArguments(const QStringList& arguments);

}  // namespace cli
