#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "app/front_panel.h"
#include "app/window_module.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "server/run_server.h"
#include "settings/port_setting.h"
#include "settings/reference_setting.h"

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("ics307-tune"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ICS307_VERSION));

    // Read before any application object exists: the command-line modes must
    // not need a display, and a QApplication would insist on one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const cli::ParsedArguments parsed = cli::ParseArguments(arguments);
    switch (parsed.outcome) {
        case cli::ParsedArguments::Outcome::Help:
        case cli::ParsedArguments::Outcome::Version:
            std::fputs(parsed.text.c_str(), stdout);
            return cli::EXIT_DONE;
        case cli::ParsedArguments::Outcome::Refused:
            std::fputs(parsed.text.c_str(), stderr);
            return cli::EXIT_BAD_INPUT;
        case cli::ParsedArguments::Outcome::Run:
            break;
    }

    if (parsed.options.mode == cli::Mode::Serve) {
        QCoreApplication app(argc, argv);
        const cli::Options& options = parsed.options;
        // The reference as the command line takes it: --reference, else the
        // kept one, else 20000 kHz.
        double reference = 0.0;
        if (options.referenceKhz) {
            reference = *options.referenceKhz;
        } else {
            const settings::KeptReference kept = settings::RememberedReference();
            if (!kept.problem.empty()) {
                std::fprintf(stderr, "ics307-tune: warning: %s\n", kept.problem.c_str());
            }
            reference = kept.khz;
        }
        server::Protocols protocols;
        protocols.raw = options.serveRaw;
        protocols.vxi11 = options.serveVxi11;
        protocols.vxi11Asked = options.protocolsGiven && options.serveVxi11;
        protocols.http = options.http;
        return server::RunServer(options.serve, protocols,
                                 options.port ? *options.port : settings::RememberedPort(),
                                 ICS307_VERSION, reference);
    }
    if (parsed.options.panelServe) return app::RunFrontPanel(argc, argv, parsed.options);
    if (parsed.options.mode != cli::Mode::Window) {
        QCoreApplication app(argc, argv);
        return cli::RunCommandLine(parsed.options);
    }
    // A display that cannot be opened, or none at all, is told in words by
    // the module, which sees what Qt makes of -platform, -display and the
    // environment.
    return app::RunWindowModule(argc, argv, parsed.options.port, parsed.options.referenceKhz);
}
