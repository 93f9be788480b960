#pragma once

#include <cstdint>
#include <optional>
#include <string>

// ONC RPC calls and replies (RFC 5531) as records, encoded and decoded by
// libtirpc's XDR routines over memory. Only the rpcgen'd routines of the
// interface know its structures; these take them as opaque pointers.

struct __rpc_xdr;  // libtirpc's XDR

namespace server::vxi11 {

// An XDR routine of the interface, as rpcgen makes them.
using XdrRoutine = int (*)(__rpc_xdr*, void*);

template <typename T>
XdrRoutine Routine(int (*routine)(__rpc_xdr*, T*)) {
    return reinterpret_cast<XdrRoutine>(routine);
}

struct Call {
    std::uint32_t xid = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
    std::string record;
    unsigned argumentsAt = 0;  // where the arguments begin in the record
};

// The call in `record`, or none when it is no call this server can answer.
std::optional<Call> ReadCall(std::string record);

// Decodes the call's arguments into `arguments`, which starts zeroed; false when
// they do not match the procedure. Whatever was decoded is freed with
// FreeArguments.
bool ReadArguments(const Call& call, XdrRoutine routine, void* arguments);
void FreeArguments(XdrRoutine routine, void* arguments);

enum class Refusal { ProgramUnavailable, VersionMismatch, ProcedureUnavailable, GarbageArguments };

// The replies, as records (without their record marking).
std::string SuccessReply(std::uint32_t xid, XdrRoutine routine, const void* results,
                         std::size_t sizeHint);
std::string RefusalReply(std::uint32_t xid, Refusal refusal, std::uint32_t version);

}  // namespace server::vxi11
