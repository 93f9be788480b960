#pragma once

#include <string>

#include "lineio/line_control.h"

// Lines that change nothing and always succeed, so that a benchmark measures
// only what it means to: the pauses of a load, or the window's start-up. It
// never opens a port, whatever machine it runs on.
class QuietLine : public lineio::LineControl {
public:
    using Pause = void (*)(double milliseconds);

    // Each DELAY runs `pause`; by default a pause costs nothing.
    explicit QuietLine(Pause pause = [](double) {}) : pause_(pause) {}

    lineio::LineResult OPENCOM(const std::string&) override {
        return lineio::LineResult::Success();
    }
    bool isOpen() const override { return true; }
    void CLOSECOM() override {}
    void TIMEINIT() override {}
    void DELAY(double milliseconds) override { pause_(milliseconds); }
    lineio::LineResult RTS(int) override { return lineio::LineResult::Success(); }
    lineio::LineResult TXD(int) override { return lineio::LineResult::Success(); }
    lineio::LineResult DTR(int) override { return lineio::LineResult::Success(); }

private:
    Pause pause_;
};
