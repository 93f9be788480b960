#include "lineio/demo_chip.h"

#include <mutex>

#include "lineio/chip_register.h"

namespace lineio {

namespace {

// The one chip of the process. A front end may read it from another thread
// than the one that loads it.
struct DemoChip {
    std::mutex mutex;
    ChipRegister chip;
};

DemoChip& TheChip() {
    static DemoChip chip;
    return chip;
}

class DemoDevice : public SerialDevice {
public:
    LineResult set(Line line, bool on) override {
        ChipRegister::Input input = ChipRegister::Input::Clock;
        if (line == Line::Txd) input = ChipRegister::Input::Data;
        if (line == Line::Dtr) input = ChipRegister::Input::Strobe;
        DemoChip& demo = TheChip();
        const std::lock_guard<std::mutex> lock(demo.mutex);
        demo.chip.change(input, on);
        return LineResult::Success();
    }
};

}  // namespace

std::unique_ptr<SerialDevice> OpenDemoDevice() { return std::make_unique<DemoDevice>(); }

std::optional<std::uint32_t> DemoChipWord() {
    DemoChip& demo = TheChip();
    const std::lock_guard<std::mutex> lock(demo.mutex);
    return demo.chip.latched();
}

std::optional<double> DemoChipClk1Khz() {
    const std::optional<std::uint32_t> word = DemoChipWord();
    if (!word) return std::nullopt;
    return Clk1KhzOfWord(*word);
}

}  // namespace lineio
