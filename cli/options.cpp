/*
 * Turns the program's arguments into Options, or into a refusal, a help text or a version text,
 * using QCommandLineParser. Qt's window options are split off first. The rest is checked for a
 * value-taking option that has no value before Qt parses it, and after parsing for stray
 * arguments, repeated options and more than one mode. The one mode set picks which reader fills
 * Options, and options that go only with some modes are refused with the others. Every refusal
 * goes through Refuse, so each carries the program's name and ends in a newline.
 */
#include "cli/options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <optional>
#include <utility>
#include <vector>

#include "cli/toolkit_options.h"
#include "lineio/port_name.h"

namespace cli {

namespace {

// Appended to refusals that point at the options as a whole: a missing value, a parse error, a
// stray argument, a repeated option and an empty --http.
constexpr char kSeeHelp[] = "; see ics307-tune --help for the options";

// Only outcome and text are set; every other field keeps its default.
ParsedArguments Refuse(std::string message) {
    ParsedArguments parsed;
    parsed.outcome = ParsedArguments::Outcome::Refused;
    parsed.text = "ics307-tune: " + std::move(message) + "\n";
    return parsed;
}

std::string Std(const QString& text) { return text.toStdString(); }

// An option takes a value exactly when it was built with a value name, as each value option in
// ParseArguments is.
bool TakesValue(const QCommandLineOption& option) { return !option.valueName().isEmpty(); }

// Anything starting with -- counts as an option name, even one the parser does not know. A single
// dash counts only when the rest is the name of one of `options`, so "-h" is a name while "-5" or
// a lone "-" still passes as a value.
bool IsOptionName(const QString& argument, const QList<QCommandLineOption>& options) {
    if (argument.startsWith(QLatin1String("--"))) return true;
    if (!argument.startsWith(QLatin1Char('-'))) return false;
    for (const QCommandLineOption& option : options) {
        if (option.names().contains(argument.mid(1))) return true;
    }
    return false;
}

// The first option that takes a value but has none: it is given last, or
// another option follows it ("--port --set 123450"), which Qt would take as
// its value and so leave the real value over as a stray argument. A value
// given with '=' is its value whatever it looks like.
std::optional<QString> OptionWithoutValue(const QStringList& arguments,
                                          const QList<QCommandLineOption>& options) {
    // Index 0 is the program itself, as the parser expects, and is skipped.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // After --, everything is positional and left to the parser.
        if (argument == QLatin1String("--")) break;
        // Only -- forms are checked here; single-dash short options are left to the parser.
        if (!argument.startsWith(QLatin1String("--"))) continue;
        // With '=' the name keeps its tail, as in "port=demo", matches no option and is passed
        // over.
        const QString name = argument.mid(2);
        for (const QCommandLineOption& option : options) {
            if (!TakesValue(option) || !option.names().contains(name)) continue;
            // For "--port --set 123450", --port takes a value and "--set" is an option name, so
            // "--port" is returned.
            if (i + 1 == arguments.size() || IsOptionName(arguments[i + 1], options)) {
                return argument;
            }
            // Steps over the value so that the next pass looks at the argument after it.
            ++i;  // its value
            // The name has matched; no other option needs to be tried for it.
            break;
        }
    }
    return std::nullopt;
}

// The value read, or none with `refused` made the refusal.
template <typename T>
std::optional<T> Value(const Reading<T>& reading, ParsedArguments& refused) {
    // A Refusal becomes the refusal in `refused`, which the caller returns as it stands.
    if (const auto* refusal = std::get_if<Refusal>(&reading)) {
        refused = Refuse(refusal->message);
        return std::nullopt;
    }
    return std::get<T>(reading);
}

#ifdef ICS307_WITH_VXI11
// Named at the end of a refusal of an unknown protocol.
constexpr char kProtocols[] = "raw, vxi11, or both with a comma between";
#else
constexpr char kProtocols[] = "raw, the only one";
#endif

// --protocols' comma-separated words; false with `refusal` said.
bool ReadProtocols(const QString& text, Options& options, std::string& refusal) {
    // Starts from none, so only the words listed are served: "raw" alone turns VXI-11 off.
    options.serveRaw = false;
    options.serveVxi11 = false;
    options.protocolsGiven = true;
    // Each word is trimmed and lowercased, so " VXI11" is read as vxi11. An empty word, as from
    // "raw," or an empty value, matches nothing and is refused.
    for (const QString& word : text.split(QLatin1Char(','))) {
        const QString name = word.trimmed().toLower();
        if (name == QLatin1String("raw")) {
            options.serveRaw = true;
#ifdef ICS307_WITH_VXI11
        } else if (name == QLatin1String("vxi11") || name == QLatin1String("vxi-11")) {
            options.serveVxi11 = true;
#endif
        } else {
            // The word is quoted trimmed but in its own case.
            refusal = "--protocols: \"" + Std(word.trimmed()) + "\" is not a protocol this build " +
                      "serves; give " + kProtocols;
            return false;
        }
    }
    return true;
}

}  // namespace

// Each check returns at its first refusal, so only one problem is reported, in the order of the
// checks below.
ParsedArguments ParseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sets the CLK1 frequency of an ICS307-2 clock synthesizer wired to a serial port's RTS, "
        "TXD and DTR lines.\nWithout a mode option the window opens. Frequencies are in kHz, "
        "60000 to 300000, to the nearest 10 kHz. The window also takes Qt's own options "
        "(-platform, -style, -geometry, -display, ...)."));
    // Qt's own help option would also offer --help-all with the toolkit's
    // window options, which the program reads only once a window opens.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    // Qt's -v and --version, answered further down with the application's name and version.
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption set(QStringLiteral("set"),
                                 QStringLiteral("Set CLK1 to <kHz> once, print what was sent, and "
                                                "exit."),
                                 QStringLiteral("kHz"));
    const QCommandLineOption plan(
        QStringLiteral("plan"),
        QStringLiteral("Print the real CLK1 and its offset, the divider words, VCO, CLK2 and bytes "
                       "for <kHz>, or for every step of FROM:TO:STEP; no port is opened."),
        QStringLiteral("kHz|FROM:TO:STEP"));
    const QCommandLineOption sweep(
        QStringLiteral("sweep"),
        QStringLiteral("Load FROM, FROM +/- STEP, ... up to TO, printing each load as it is "
                       "sent. STEP is a positive multiple of 10 kHz; FROM > TO sweeps down."),
        QStringLiteral("FROM:TO:STEP"));
    const QCommandLineOption listPorts(
        QStringLiteral("list-ports"),
        QStringLiteral("List the serial ports with what tells them apart: description, serial "
                       "number, USB vendor:product and /dev/serial/by-id/ name."));
    const QCommandLineOption dwell(
        QStringLiteral("dwell"),
        QStringLiteral("With --sweep: wait <time> after each load, in milliseconds (500, 500ms) "
                       "or in seconds with s (0.5s); 0 by default, a day at most."),
        QStringLiteral("time"));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("Print one JSON object per line and per load, with its time."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("The serial port: %1 (by default the one last chosen in the window, "
                       "else COM1:); demo is a chip inside the program, for a try with no "
                       "hardware.")
            .arg(QString::fromStdString(lineio::AcceptedPortNames())),
        QStringLiteral("name"));
    const QCommandLineOption reference(
        QStringLiteral("reference"),
        QStringLiteral("The chip's reference frequency, 5000 to 27000 kHz with decimals, for this "
                       "run (by default the one kept by --calibrate or the window, else 20000)."),
        QStringLiteral("kHz"));
    const QCommandLineOption calibrate(
        QStringLiteral("calibrate"),
        QStringLiteral("The chip is set to KHZ and a counter reads MEASURED_KHZ on CLK1: print the "
                       "true reference and keep it as the reference. No port is opened."),
        QStringLiteral("KHZ:MEASURED_KHZ"));
    const QCommandLineOption forgetReference(
        QStringLiteral("forget-reference"),
        QStringLiteral("Forget the reference kept by --calibrate or the window, so that later "
                       "runs plan at 20000 kHz again (or with --reference). No port is opened."));
    const QCommandLineOption serve(
        QStringLiteral("serve"),
        QStringLiteral("Serve SCPI commands on a TCP port until stopped (Ctrl+C, SIGTERM). "
                       "ADDRESS is 127.0.0.1 unless given; [::]:5025 for IPv6."),
        QStringLiteral("[ADDRESS:]TCPPORT"));
    const QCommandLineOption panelServe(
        QStringLiteral("panel-serve"),
        QStringLiteral("Open the window and serve SCPI as --serve does, on the window's session: "
                       "the window is the instrument's front panel, showing what clients set, "
                       "read-only while a client holds the lock, until Go to local (Ctrl+L)."),
        QStringLiteral("[ADDRESS:]TCPPORT"));
    const QCommandLineOption protocols(
        QStringLiteral("protocols"),
#ifdef ICS307_WITH_VXI11
        QStringLiteral("With --serve or --panel-serve: what to offer, separated by commas: raw "
                       "(SCPI on TCPPORT) "
                       "and vxi11 (VXI-11, TCPIP0::HOST::inst0::INSTR, found through rpcbind). "
                       "Both by default, VXI-11 where it can be."),
#else
        QStringLiteral("With --serve or --panel-serve: what to offer: raw (SCPI on TCPPORT), the "
                       "only one this "
                       "build has."),
#endif
        QStringLiteral("LIST"));
    const QCommandLineOption http(
        QStringLiteral("http"),
        QStringLiteral("With --serve: serve the LXI identification (/lxi/identification) and a "
                       "welcome page over HTTP. ADDRESS is 127.0.0.1 unless given. Beyond "
                       "loopback, the server is announced by DNS-SD, with or without it."),
        QStringLiteral("[ADDRESS:]TCPPORT"));
    // Every option, so that the checks below see each one that takes a value.
    QList<QCommandLineOption> all = {help,      version,         set,   plan,       sweep,
                                     listPorts, dwell,           json,  port,       reference,
                                     calibrate, forgetReference, serve, panelServe, protocols};
    // help and version are already added; http joins both lists only in builds with LAN presence.
    parser.addOptions({set, plan, sweep, listPorts, dwell, json, port, reference, calibrate,
                       forgetReference, serve, panelServe, protocols});
#ifdef ICS307_WITH_LAN_PRESENCE
    // Windows builds have no HTTP server module: no option to offer.
    all.append(http);
    parser.addOption(http);
#endif

    // Qt's window options are left to QApplication, which the window makes.
    const SplitArguments split = SplitToolkitOptions(arguments);
    // Runs on the arguments left once the window options are split off, before Qt parses them, so
    // a value Qt would swallow never surfaces as a stray argument.
    if (const std::optional<QString> bare = OptionWithoutValue(split.own, all)) {
        return Refuse(Std(*bare) + " needs a value" + kSeeHelp);
    }
    if (!parser.parse(split.own)) {
        std::string error = Std(parser.errorText());
        // A trailing full stop is dropped so that kSeeHelp continues the sentence.
        if (!error.empty() && error.back() == '.') error.pop_back();
        return Refuse(error + kSeeHelp);
    }
    // Help and version come before every later check, so stray arguments and clashing modes do not
    // stop them.
    if (parser.isSet(help)) {
        ParsedArguments parsed;
        parsed.outcome = ParsedArguments::Outcome::Help;
        // Without an application object Qt does not know the program's name.
        parsed.text = Std(parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                    QCoreApplication::applicationName()));
        return parsed;
    }
    if (parser.isSet(version)) {
        ParsedArguments parsed;
        parsed.outcome = ParsedArguments::Outcome::Version;
        parsed.text = Std(QCoreApplication::applicationName() + QLatin1Char(' ') +
                          QCoreApplication::applicationVersion()) +
                      "\n";
        return parsed;
    }
    // The parser accepts positional arguments; none is used, so the first one is refused.
    if (!parser.positionalArguments().isEmpty()) {
        return Refuse("unexpected argument \"" + Std(parser.positionalArguments().first()) +
                      "\"; options start with --" + kSeeHelp);
    }
    // The parser keeps every occurrence of a value option; a second occurrence is refused rather
    // than having one of them picked.
    for (const QCommandLineOption& once : all) {
        if (TakesValue(once) && parser.values(once).size() > 1) {
            return Refuse("--" + Std(once.names().first()) + " is given more than once" + kSeeHelp);
        }
    }

    // Only the first two modes found are named in the refusal, in the order of this list.
    std::vector<std::string> modes;
    for (const QCommandLineOption* mode :
         {&set, &plan, &sweep, &listPorts, &calibrate, &forgetReference, &serve, &panelServe}) {
        if (parser.isSet(*mode)) modes.push_back("--" + Std(mode->names().first()));
    }
    if (modes.size() > 1) {
        return Refuse(modes[0] + " and " + modes[1] +
                      " cannot be used together; give one of --set, --plan, --sweep, "
                      "--list-ports, --calibrate, --forget-reference, --serve and "
                      "--panel-serve");
    }

    ParsedArguments parsed;
    Options& options = parsed.options;
    // Checked whatever the mode, so a bad port name is refused even with a mode that opens no
    // port.
    if (parser.isSet(port)) {
        options.port = Std(parser.value(port));
        // Refused here, before any port is opened, with the forms accepted.
        if (const std::optional<std::string> problem = lineio::PortNameProblem(*options.port)) {
            return Refuse("--port: " + *problem);
        }
    }
    options.json = parser.isSet(json);
    // Exactly one branch runs: the check above allows at most one mode option.
    if (parser.isSet(set)) {
        options.mode = Mode::Set;
        const std::optional<int> value = Value(ReadKhz("--set", Std(parser.value(set))), parsed);
        // `parsed` now holds the refusal that Value made.
        if (!value) return parsed;
        options.sliderValue = *value;
    } else if (parser.isSet(plan) && parser.value(plan).contains(QLatin1Char(':'))) {
        options.mode = Mode::Plan;
        options.planRange = true;
        const std::optional<SweepRange> range =
            Value(ReadSweep(Std(parser.value(plan)), "--plan"), parsed);
        if (!range) return parsed;
        options.sweep = *range;
    } else if (parser.isSet(plan)) {
        options.mode = Mode::Plan;
        const std::optional<int> value = Value(ReadKhz("--plan", Std(parser.value(plan))), parsed);
        if (!value) return parsed;
        options.sliderValue = *value;
    } else if (parser.isSet(calibrate)) {
        options.mode = Mode::Calibrate;
        const std::optional<CalibrationReading> reading =
            Value(ReadCalibration(Std(parser.value(calibrate))), parsed);
        if (!reading) return parsed;
        options.sliderValue = reading->sliderValue;
        options.measuredKhz = reading->measuredKhz;
    } else if (parser.isSet(sweep)) {
        options.mode = Mode::Sweep;
        const std::optional<SweepRange> range = Value(ReadSweep(Std(parser.value(sweep))), parsed);
        if (!range) return parsed;
        options.sweep = *range;
    } else if (parser.isSet(listPorts)) {
        options.mode = Mode::ListPorts;
    } else if (parser.isSet(forgetReference)) {
        options.mode = Mode::ForgetReference;
        // A reference for this run would be used by nothing here.
        if (parser.isSet(reference)) {
            return Refuse(
                "--reference does not go with --forget-reference; give it to the runs "
                "that plan with it");
        }
    } else if (parser.isSet(serve)) {
        options.mode = Mode::Serve;
        options.serve = Std(parser.value(serve));
    } else if (parser.isSet(panelServe)) {
        // The window, serving as well: --serve alone stays headless, as a
        // service or a remote shell without a display needs it.
        options.panelServe = true;
        options.serve = Std(parser.value(panelServe));
    }
    if (parser.isSet(protocols)) {
        // Refused before its words are read when neither --serve nor --panel-serve was given.
        if (options.mode != Mode::Serve && !options.panelServe) {
            return Refuse("--protocols goes with --serve or --panel-serve only");
        }
        std::string refusal;
        if (!ReadProtocols(parser.value(protocols), options, refusal)) return Refuse(refusal);
    }
#ifdef ICS307_WITH_LAN_PRESENCE
    if (parser.isSet(http)) {
        // --panel-serve does not count here: only --serve takes --http.
        if (options.mode != Mode::Serve) return Refuse("--http goes with --serve only");
        options.http = Std(parser.value(http));
        // "--http=" gets past the missing-value checks with an empty value, so it is refused here.
        if (options.http.empty()) {
            return Refuse(std::string("--http needs [ADDRESS:]TCPPORT") + kSeeHelp);
        }
    }
#endif

    // An empty value, which the systemd unit passes for an unset variable, is the default.
    if (parser.isSet(reference) && !parser.value(reference).isEmpty()) {
        // Read for every mode that gets this far; with --forget-reference it was already refused
        // above.
        const std::optional<double> khz =
            Value(ReadReference(Std(parser.value(reference))), parsed);
        if (!khz) return parsed;
        options.referenceKhz = *khz;
    }
    if (parser.isSet(dwell)) {
        // Any mode but --sweep refuses it before its value is read, --set included.
        if (options.mode != Mode::Sweep) return Refuse("--dwell goes with --sweep only");
        const std::optional<double> ms = Value(ReadDwell(Std(parser.value(dwell))), parsed);
        if (!ms) return parsed;
        options.dwellMs = *ms;
    }
    if (options.json && (options.mode == Mode::Window || options.mode == Mode::Serve ||
                         options.mode == Mode::ForgetReference)) {
        return Refuse("--json goes with --set, --plan, --sweep, --list-ports or --calibrate");
    }
    // A window option given with any other mode is refused, naming the first one found.
    if (!split.toolkit.isEmpty() && options.mode != Mode::Window) {
        return Refuse(Std(split.toolkit.first()) + " is one of Qt's window options, for the " +
                      "window only; it does not go with " + modes.front());
    }
    // A window option that is missing its value is reported only once every other check has
    // passed.
    if (!split.missingValue.empty()) return Refuse(split.missingValue + " needs a value");
    // Every option given has now been read into options.
    return parsed;
}

}  // namespace cli
