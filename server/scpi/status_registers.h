#pragma once

#include <cstdint>
#include <deque>

#include "server/scpi/scpi_error.h"

// One connection's IEEE 488.2 status: the error queue, the standard event
// status register with its enable register, the service request enable
// register, and SCPI's questionable event register with its enable. Each
// client has its own, so one client's errors never show up in another's
// queue. The questionable condition is the instrument's, shared by every
// client: the front end hands each client the bits that come on.

namespace server {

class StatusRegisters {
public:
    // The standard event status register's bits.
    static constexpr int OPERATION_COMPLETE = 1 << 0;
    static constexpr int QUERY_ERROR = 1 << 2;
    static constexpr int DEVICE_ERROR = 1 << 3;
    static constexpr int EXECUTION_ERROR = 1 << 4;
    static constexpr int COMMAND_ERROR_BIT = 1 << 5;
    // The questionable status register's bits.
    static constexpr int QUESTIONABLE_FREQUENCY = 1 << 5;
    // The status byte's bits.
    static constexpr int ERROR_QUEUE_BIT = 1 << 2;
    static constexpr int QUESTIONABLE_SUMMARY_BIT = 1 << 3;
    static constexpr int EVENT_SUMMARY_BIT = 1 << 5;
    static constexpr int SERVICE_REQUEST_BIT = 1 << 6;

    // The queue keeps this many entries; when it is full, its last one
    // becomes -350 queue overflow and newer errors are lost.
    static constexpr std::size_t QUEUE_CAPACITY = 16;

    // Queues the error and sets its class's event bit.
    void report(const ScpiError& error);
    // The oldest error, taken from the queue; 0,"No error" when it is empty.
    ScpiError next();
    std::size_t count() const { return queue_.size(); }

    void setOperationComplete() { esr_ |= OPERATION_COMPLETE; }
    // *ESR?: the register, which reading clears.
    int takeEventStatus();
    int statusByte() const;
    // *CLS: the queue and the event registers emptied.
    void clear();

    // Condition bits that have just come on latch in the event register, as
    // SCPI's default transition filter passes them (rising edges only).
    void questionableRose(int bits) { questionableEvent_ |= bits; }
    // STATus:QUEStionable[:EVENt]?: the register, which reading clears.
    int takeQuestionableEvent();

    int eventEnable = 0;         // *ESE
    int serviceEnable = 0;       // *SRE
    int questionableEnable = 0;  // STATus:QUEStionable:ENABle
    // *OPC during a sweep: the bit is set when the sweep ends.
    bool operationCompletePending = false;
    // Commands refused because another client holds the lock (-203), for a
    // transport with an error of its own for that (VXI-11's); never reset.
    unsigned lockRefusals = 0;

private:
    std::deque<ScpiError> queue_;
    int esr_ = 0;
    int questionableEvent_ = 0;
};

}  // namespace server
