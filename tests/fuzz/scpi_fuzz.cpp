// A libFuzzer target for the SCPI language: the raw bytes go through the
// message framer as a client's stream would, and every message is read and
// carried out on an instrument whose loads are made at once. Beyond memory
// errors and undefined behaviour (the build's sanitizers), it stops where the
// server would break its promises: an answer that is not one line of text,
// a load outside 60..300 MHz, an error queue past its bound, a held buffer
// past the message limit, or a message past the limit that is carried out.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/scpi/instrument.h"
#include "server/scpi/message_framer.h"
#include "server/scpi/scpi_message.h"
#include "server/scpi/status_registers.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    server::MessageFramer framer;
    server::StatusRegisters status;
    server::InstrumentSettings settings;
    server::ChipView chip;
    chip.portName = "demo";
    chip.demo = true;
    // The stream in two pieces, as a network delivers it.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = size / 3;
    for (const std::string_view piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
        framer.push(piece);
        while (auto framed = framer.next()) {
            if (framed->error) {
                status.report(framed->error);
                continue;
            }
            Check(framed->message.size() <= server::MessageFramer::MESSAGE_LIMIT);
            Check(framed->message.find('\n') == std::string::npos);
            server::MessageUnits units = server::ParseMessage(std::move(framed->message));
            while (const std::optional<server::ProgramUnit> unit = units.next()) {
                std::string answer;
                const server::Action action =
                    server::ExecuteUnit(*unit, status, settings, chip, answer);
                for (const char c : answer) Check(c != '\n' && c != '\r');
                switch (action.kind) {
                    case server::Action::Kind::Load:
                        Check(action.sliderValue >= 6000 && action.sliderValue <= 30000);
                        Check(!chip.sweeping);
                        chip.requested = action.sliderValue;
                        chip.loaded = chip.sent = true;
                        break;
                    case server::Action::Kind::StartSweep:
                        Check(action.sweep.stepUnits >= 1);
                        Check(action.sweep.from >= 6000 && action.sweep.to <= 30000);
                        chip.sweeping = true;
                        break;
                    case server::Action::Kind::AbortSweep:
                        chip.sweeping = false;
                        break;
                    case server::Action::Kind::SetReference:
                        Check(action.referenceKhz >= 5000.0 && action.referenceKhz <= 27000.0);
                        chip.referenceKhz = action.referenceKhz;
                        break;
                    case server::Action::Kind::SavePreset:
                        Check(action.preset == 1 || action.preset == 2);
                        Check(chip.requested && action.sliderValue == *chip.requested);
                        break;
                    case server::Action::Kind::RecallPreset:
                        Check(action.preset == 1 || action.preset == 2);
                        Check(!chip.sweeping);
                        break;
                    default:
                        break;
                }
                Check(status.count() <= server::StatusRegisters::QUEUE_CAPACITY);
            }
        }
        Check(framer.held() <= server::MessageFramer::MESSAGE_LIMIT + piece.size());
    }
    return 0;
}
