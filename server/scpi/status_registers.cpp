/*
 * Keeps one client's error queue, its standard event register and its questionable event register,
 * and builds the status byte from them. report sorts each error by its code's hundreds range into
 * an event bit and queues it up to a fixed capacity. next and the take methods read a value and
 * clear it. statusByte only reads, checking each register against its enable mask.
 */
#include "server/scpi/status_registers.h"

namespace server {

void StatusRegisters::report(const ScpiError& error) {
    if (!error) return;
    const int code = error.code;
    if (code == COMMAND_PROTECTED) ++lockRefusals;
    // For example, -113 lies in -100 to -199 and sets the command error bit. A code from -1 to -99
    // sets no bit but is still queued.
    if (code <= -100 && code > -200) esr_ |= COMMAND_ERROR_BIT;
    if (code <= -200 && code > -300) esr_ |= EXECUTION_ERROR;
    if (code <= -300 && code > -400) esr_ |= DEVICE_ERROR;
    if (code <= -400 && code > -500) esr_ |= QUERY_ERROR;
    if (queue_.size() < QUEUE_CAPACITY) {
        queue_.push_back(error);
        return;
    }
    // The standard keeps the older errors and says that some were lost.
    queue_.back() = ScpiError{QUEUE_OVERFLOW, {}};
    esr_ |= DEVICE_ERROR;
}

ScpiError StatusRegisters::next() {
    if (queue_.empty()) return ScpiError{NO_ERROR, {}};
    ScpiError error = queue_.front();
    queue_.pop_front();
    return error;
}

int StatusRegisters::takeEventStatus() {
    const int value = esr_;
    esr_ = 0;
    return value;
}

int StatusRegisters::takeQuestionableEvent() {
    const int value = questionableEvent_;
    questionableEvent_ = 0;
    return value;
}

int StatusRegisters::statusByte() const {
    int stb = 0;
    if (!queue_.empty()) stb |= ERROR_QUEUE_BIT;
    if ((questionableEvent_ & questionableEnable) != 0) stb |= QUESTIONABLE_SUMMARY_BIT;
    if ((esr_ & eventEnable) != 0) stb |= EVENT_SUMMARY_BIT;
    // The request bit is masked out of this test, so setting only that bit in *SRE never raises
    // it.
    if ((stb & serviceEnable & ~SERVICE_REQUEST_BIT) != 0) stb |= SERVICE_REQUEST_BIT;
    return stb;
}

void StatusRegisters::clear() {
    queue_.clear();
    esr_ = 0;
    questionableEvent_ = 0;
}

}  // namespace server
