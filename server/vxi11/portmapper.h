#pragma once

#include <QHostAddress>
#include <string>

// The VXI-11 core program's registration with the machine's portmapper
// (rpcbind), which is how a client finds the core channel's port. The
// portmapper holds one registration of a program, so there is one VXI-11
// server per machine.

namespace server::vxi11 {

// Registers the core channel at `port` of `address`, under "tcp" for an
// IPv4 address and "tcp6" for an IPv6 one. False with the reason in words:
// the program is registered already, under either (another server has it),
// or no portmapper answers. A registration whose port no longer takes
// connections (its server was killed) is taken over, with a note for the
// log in `reason`.
bool RegisterCoreProgram(const QHostAddress& address, quint16 port, std::string& reason);
// Takes the registration back, as the server stops, if it is still the one
// made for `port` of `address`.
void UnregisterCoreProgram(const QHostAddress& address, quint16 port);

}  // namespace server::vxi11
