#pragma once

#include <QHostAddress>
#include <string>

// The VXI-11 core program's registration with the machine's portmapper
// (rpcbind), which is how a client finds the core channel's port. The
// portmapper holds one registration of a program, so there is one VXI-11
// server per machine.

namespace server::vxi11 {

// Registers the core channel at `port` of `address` for TCP. False with the
// reason in words: the program is registered already (another server has
// it), or no portmapper answers. A registration whose port no longer takes
// connections (its server was killed) is taken over, with a note for the
// log in `reason`.
bool RegisterCoreProgram(const QHostAddress& address, quint16 port, std::string& reason);
// Takes the registration back, as the server stops.
void UnregisterCoreProgram();

}  // namespace server::vxi11
