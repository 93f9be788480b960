#include "app/front_panel.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/window_module.h"
#include "core/instrument_lock.h"
#include "core/tuning_session.h"
#include "lineio/serial_lines.h"
#include "server/serve_address.h"
#include "server/serving.h"
#include "settings/port_setting.h"

namespace app {

int RunFrontPanel(int& argc, char** argv, const cli::Options& options) {
    std::string refusal;
    const std::optional<server::ServeAddress> address =
        server::ReadServeAddress(options.serve, refusal);
    if (!address) {
        std::fprintf(stderr,
                     "ics307-tune: --panel-serve: %s; see ics307-tune --help for the options\n",
                     refusal.c_str());
        return 2;
    }
    server::Protocols protocols;
    protocols.raw = options.serveRaw;
    protocols.vxi11 = options.serveVxi11;
    protocols.vxi11Asked = options.protocolsGiven && options.serveVxi11;

    // The window's session, as it makes its own: a newer value of the
    // slider takes the place of one that waits; the server marks its
    // clients' loads to be kept.
    lineio::SerialLines lines;
    core::TuningSession session(lines, options.port ? *options.port : settings::RememberedPort(),
                                core::TuningSession::Waiting::Replace);
    core::InstrumentLock lock;
    std::unique_ptr<server::Serving> serving;
    FrontPanel panel;
    panel.session = &session;
    panel.lock = &lock;
    panel.start = [&]() -> std::optional<std::string> {
        serving = std::make_unique<server::Serving>(session, lock, ICS307_VERSION);
        if (!serving->start(*address, protocols, session.portName())) {
            serving.reset();
            return std::nullopt;
        }
        return serving->listening();
    };
    // Before the window's application ends: the server's sockets are its.
    panel.stop = [&serving] { serving.reset(); };
    return RunWindowModule(argc, argv, options.port, options.referenceKhz, &panel);
}

}  // namespace app
