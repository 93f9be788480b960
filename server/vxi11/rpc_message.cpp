/*
 * Turns a record into a Call by decoding the RPC call header with libtirpc's xdr_callmsg over
 * memory. The Call keeps the whole record and the offset where the header ended, so that
 * ReadArguments can later decode the procedure's arguments from there with the rpcgen'd routine
 * and FreeArguments can release them. Replies are built as accepted rpc_msg structures with a null
 * verifier and encoded by Encode into a string sized to fit. A success reply carries its results
 * through the routine given; a refusal carries only its status.
 */
#include "server/vxi11/rpc_message.h"

#include <rpc/rpc.h>

#include <cstring>

namespace server::vxi11 {

namespace {

xdrproc_t Proc(XdrRoutine routine) { return reinterpret_cast<xdrproc_t>(routine); }

// The credentials and verifier are read and then ignored: the server asks
// for no authentication, as VXI-11 instruments do not.
struct AuthSpace {
    // Set as oa_base before decoding, these give the credential and verifier bodies a place on the
    // stack for the length of ReadCall.
    char credentials[2 * MAX_AUTH_BYTES];
    char verifier[2 * MAX_AUTH_BYTES];
};

std::string Encode(rpc_msg& reply, std::size_t sizeHint) {
    // Room for the results plus 512 bytes for the reply header: a read reply with a hint of 1000
    // gets a 1512-byte buffer.
    std::string out(sizeHint + 512, '\0');
    XDR xdrs;
    xdrmem_create(&xdrs, out.data(), static_cast<u_int>(out.size()), XDR_ENCODE);
    const bool encoded = xdr_replymsg(&xdrs, &reply) != 0;
    // A reply that does not fit, or fails to encode, leaves length 0, so the string comes back
    // empty.
    const u_int length = encoded ? xdr_getpos(&xdrs) : 0;
    xdr_destroy(&xdrs);
    out.resize(length);
    return out;
}

}  // namespace

std::optional<Call> ReadCall(std::string record) {
    AuthSpace auth;
    rpc_msg message;
    // Zeroed first, so that fields the decode does not fill read as zero; the auth pointers must
    // be set after this.
    std::memset(&message, 0, sizeof message);
    message.rm_call.cb_cred.oa_base = auth.credentials;
    message.rm_call.cb_verf.oa_base = auth.verifier;
    XDR xdrs;
    xdrmem_create(&xdrs, record.data(), static_cast<u_int>(record.size()), XDR_DECODE);
    const bool decoded = xdr_callmsg(&xdrs, &message) != 0;
    // Where the call header ends is where the procedure's arguments begin; it becomes argumentsAt.
    const u_int at = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    // A partial decode, a reply sent as a call, or another RPC version all give no Call, and the
    // channel then closes the connection.
    if (!decoded || message.rm_direction != CALL || message.rm_call.cb_rpcvers != RPC_MSG_VERSION) {
        return std::nullopt;
    }
    Call call;
    call.xid = static_cast<std::uint32_t>(message.rm_xid);
    call.program = static_cast<std::uint32_t>(message.rm_call.cb_prog);
    call.version = static_cast<std::uint32_t>(message.rm_call.cb_vers);
    call.procedure = static_cast<std::uint32_t>(message.rm_call.cb_proc);
    // Moved in after decoding, so argumentsAt stays an offset into these same bytes.
    call.record = std::move(record);
    call.argumentsAt = at;
    return call;
}

bool ReadArguments(const Call& call, XdrRoutine routine, void* arguments) {
    XDR xdrs;
    // Decoding only reads the buffer.
    auto* data = const_cast<char*>(call.record.data()) + call.argumentsAt;
    // Only the bytes after the header are given, so a routine cannot read the header as arguments.
    xdrmem_create(&xdrs, data, static_cast<u_int>(call.record.size() - call.argumentsAt),
                  XDR_DECODE);
    const bool decoded = Proc(routine)(&xdrs, arguments, 0) != 0;
    xdr_destroy(&xdrs);
    return decoded;
}

void FreeArguments(XdrRoutine routine, void* arguments) {
    xdr_free(Proc(routine), static_cast<char*>(arguments));
}

std::string SuccessReply(std::uint32_t xid, XdrRoutine routine, const void* results,
                         std::size_t sizeHint) {
    rpc_msg reply;
    std::memset(&reply, 0, sizeof reply);
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    // A null verifier in every reply, since no authentication is checked.
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = SUCCESS;
    reply.acpted_rply.ar_results.where = static_cast<caddr_t>(const_cast<void*>(results));
    reply.acpted_rply.ar_results.proc = Proc(routine);
    return Encode(reply, sizeHint);
}

std::string RefusalReply(std::uint32_t xid, Refusal refusal, std::uint32_t version) {
    rpc_msg reply;
    std::memset(&reply, 0, sizeof reply);
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    switch (refusal) {
        case Refusal::ProgramUnavailable:
            reply.acpted_rply.ar_stat = PROG_UNAVAIL;
            break;
        case Refusal::VersionMismatch:
            // Low and high are the same one version, so the client is told that it is the only
            // version served.
            reply.acpted_rply.ar_stat = PROG_MISMATCH;
            reply.acpted_rply.ar_vers.low = version;
            reply.acpted_rply.ar_vers.high = version;
            break;
        case Refusal::ProcedureUnavailable:
            reply.acpted_rply.ar_stat = PROC_UNAVAIL;
            break;
        case Refusal::GarbageArguments:
            reply.acpted_rply.ar_stat = GARBAGE_ARGS;
            break;
    }
    // No results follow a refusal, so no size hint is needed.
    return Encode(reply, 0);
}

}  // namespace server::vxi11
