// The SCPI language without a network: messages cut and read, header paths,
// numbers and suffixes, the errors with their numbers, the status registers
// and the error queue's bound. Expected slider values are worked out here by
// hand from the rule "nearest 10 kHz, halfway to the even step".

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "server/scpi/instrument.h"
#include "server/scpi/message_framer.h"
#include "server/scpi/scpi_message.h"
#include "server/scpi/status_registers.h"

namespace {

using server::Action;
using server::ChipView;
using server::InstrumentSettings;
using server::StatusRegisters;

// One client on an instrument whose loads are made at once.
struct Client {
    StatusRegisters status;
    InstrumentSettings settings;
    ChipView chip;
    std::vector<int> loads;
    bool sweeping = false;

    // The answer line the message gives, without its line feed.
    std::string send(const std::string& message) {
        std::string response;
        server::MessageUnits units = server::ParseMessage(message);
        while (const std::optional<server::ProgramUnit> unit = units.next()) {
            chip.sweeping = sweeping;
            std::string answer;
            const Action action = server::ExecuteUnit(*unit, status, settings, chip, answer);
            if (action.kind == Action::Kind::Load) {
                loads.push_back(action.sliderValue);
                chip.requested = action.sliderValue;
            }
            if (action.kind == Action::Kind::StartSweep) sweeping = true;
            if (action.kind == Action::Kind::AbortSweep) sweeping = false;
            if (action.kind == Action::Kind::SetReference) chip.referenceKhz = action.referenceKhz;
            if (!action.answerAfterWait.empty()) answer = action.answerAfterWait;
            if (!answer.empty()) response += (response.empty() ? "" : ";") + answer;
        }
        return response;
    }
    int nextError() { return status.next().code; }
};

TEST(ScpiFrequency, EveryFormAndSuffixLoadsTheNearestStep) {
    struct Case {
        const char* message;
        int slider;
    };
    const Case cases[] = {
        {"FREQ 123450000", 12345},
        {"FREQ 123450000HZ", 12345},
        {"FREQ 123450 KHZ", 12345},
        {"FREQ 123.45MHZ", 12345},
        {"freq 0.12345ghz", 12345},
        {"SOURce:FREQuency:CW 1.2345E8", 12345},
        {":SOUR:FREQ:FIX 1.2345e+8 hz", 12345},
        {"FREQUENCY +123455 kHz", 12346},  // halfway: to the even step
        {"FREQ 123445KHZ", 12344},         // halfway: to the even step
        {"FREQ 123449.9KHZ", 12345},
        {"FREQ 1.2345 E 8", 12345},  // white space around the exponent's E
        {"FREQ 59.995MHZ", 6000},    // halfway up into the range
        {"FREQ MIN", 6000},
        {"FREQ maximum", 30000},
        {"FREQ 300000 KHZ", 30000},
        {"FREQ #H75BCD15", 12346},  // 123456789 Hz
    };
    for (const Case& c : cases) {
        Client client;
        client.send(c.message);
        EXPECT_EQ(client.loads, std::vector<int>{c.slider}) << c.message;
        EXPECT_EQ(client.nextError(), 0) << c.message;
    }
}

TEST(ScpiFrequency, QueriesAnswerInHertz) {
    Client client;
    EXPECT_EQ(client.send("FREQ?"), "9.91E+37");  // nothing set yet
    client.send("FREQ 100MHZ");
    EXPECT_EQ(client.send("FREQ?;FREQ? MIN;FREQ? MAX"), "100000000;60000000;300000000");
    client.send("FREQ:STEP 1.5MHZ");
    EXPECT_EQ(client.send("FREQ:STEP?"), "1500000");
    client.send("FREQ UP;FREQ UP;FREQ DOWN");
    EXPECT_EQ(client.loads, (std::vector<int>{10000, 10150, 10300, 10150}));
    EXPECT_EQ(client.send("*RST;FREQ:STEP:INCR?;:SWE:STEP?;DWEL?;:FREQ:MODE?"), "10000;10000;0;CW");
    EXPECT_EQ(client.loads.size(), 4U) << "*RST sends nothing";
}

TEST(ScpiMessage, AHeaderWithoutColonContinuesThePreviousPath) {
    Client client;
    EXPECT_EQ(client.send("FREQ:STAR 100MHZ;STOP 101MHZ;:SWE:STEP 20KHZ;DWEL 5MS;"
                          ":FREQ:STAR?;STOP?;:SOUR:SWE:STEP?;DWEL?"),
              "100000000;101000000;20000;0.005");
    EXPECT_EQ(client.nextError(), 0);
    // After FREQ (a leaf at the root) STEP is a root node, which there is not;
    // a common command leaves the path alone.
    client.send("FREQ 100MHZ;STEP 20KHZ");
    EXPECT_EQ(client.nextError(), server::UNDEFINED_HEADER);
    EXPECT_EQ(client.send("FREQ:STAR?;*OPC?;STOP?"), "100000000;1;101000000");
}

TEST(ScpiMessage, APathThatKeepsGrowingIsRefusedNotKept) {
    // Each "A:B" continues the path of the one before; kept, the paths of a
    // 64 KiB message would take gigabytes.
    std::string message;
    while (message.size() < 16 * 1024) message += "A:B;";
    server::MessageUnits units = server::ParseMessage(message);
    std::size_t nodes = 0;
    server::ScpiError last;
    while (const std::optional<server::ProgramUnit> unit = units.next()) {
        nodes += unit->nodes.size();
        last = unit->error;
    }
    EXPECT_LE(nodes, 64u);
    EXPECT_EQ(last.code, server::UNDEFINED_HEADER);

    // The instrument goes on as before.
    Client client;
    client.send(message);
    EXPECT_EQ(client.send("FREQ:STEP 20KHZ;STEP?"), "20000");
}

TEST(ScpiErrors, EachFaultHasItsNumberAndStopsOnlyWhatItShould) {
    struct Case {
        const char* message;
        int error;
    };
    const Case cases[] = {
        {"FREQ 1GHZ", server::DATA_OUT_OF_RANGE},
        {"FREQ 59.99MHZ", server::DATA_OUT_OF_RANGE},
        {"FREQ 1e999", server::DATA_OUT_OF_RANGE},
        {"FREQ 100 MV", server::INVALID_SUFFIX},
        {"FREQ 'text'", server::DATA_TYPE_ERROR},
        {"FREQ NEAR", server::DATA_TYPE_ERROR},
        {"FREQ", server::MISSING_PARAMETER},
        {"FREQ 1,2", server::PARAMETER_NOT_ALLOWED},
        {"*IDN? 1", server::PARAMETER_NOT_ALLOWED},
        {"FREQQ 100MHZ", server::UNDEFINED_HEADER},
        {"ABOR?", server::UNDEFINED_HEADER},
        {"FREQ 100MHZ,", server::SYNTAX_ERROR},
        {"FREQ 1..0", server::SYNTAX_ERROR},
        {"FREQ;;FREQ?", server::MISSING_PARAMETER},
        {"9FREQ", server::SYNTAX_ERROR},
        {"FREQ:STEP 15KHZ", server::DATA_OUT_OF_RANGE},
        {"SWE:DWEL 5 KHZ", server::INVALID_SUFFIX},
        {"SWE:DWEL -1", server::DATA_OUT_OF_RANGE},
        {"*ESE 256", server::DATA_OUT_OF_RANGE},
        {"*ESE 4 HZ", server::SUFFIX_NOT_ALLOWED},
        {"FREQ:MODE FAST", server::ILLEGAL_PARAMETER_VALUE},
        {"INIT", server::SETTINGS_CONFLICT},
        {"CHIP:CLK2?", server::DATA_STALE},
        {"CHIP:CLK1?", server::DATA_STALE},
        {"CHIP:OFFS?", server::DATA_STALE},
        {"CHIP:DEMO:CLK1?", server::HARDWARE_MISSING},
        {"FREQ UP", server::SETTINGS_CONFLICT},
    };
    for (const Case& c : cases) {
        Client client;
        client.send(c.message);
        EXPECT_EQ(client.nextError(), c.error) << c.message;
        EXPECT_TRUE(client.loads.empty()) << c.message;
    }
    // A syntax error drops the rest of the message; an execution error does not.
    Client client;
    EXPECT_EQ(client.send("FREQ 1GHZ;FREQ?"), "9.91E+37");
    EXPECT_EQ(client.send("FREQ 1,,2;FREQ?"), "");
}

TEST(ScpiSweep, SettingsConflictWhileItRunsAndInitStartsIt) {
    Client client;
    client.send("FREQ 100MHZ;:FREQ:MODE SWE;STAR 100MHZ;STOP 99.9MHZ;:SWE:STEP 20KHZ;DWEL 1");
    EXPECT_EQ(client.nextError(), 0);
    server::Action action;
    std::string answer;
    server::MessageUnits units = server::ParseMessage("INIT:IMM");
    while (const std::optional<server::ProgramUnit> unit = units.next()) {
        action = server::ExecuteUnit(*unit, client.status, client.settings, client.chip, answer);
    }
    ASSERT_EQ(action.kind, Action::Kind::StartSweep);
    EXPECT_EQ(action.sweep.from, 10000);
    EXPECT_EQ(action.sweep.to, 9990);
    EXPECT_EQ(action.sweep.stepUnits, 2);
    EXPECT_EQ(action.sweep.dwellMs, 1000.0);
    client.sweeping = true;
    client.send("FREQ 120MHZ;FREQ UP;:FREQ:STAR 90MHZ;:INIT");
    EXPECT_EQ(client.nextError(), server::SETTINGS_CONFLICT);
    EXPECT_EQ(client.nextError(), server::SETTINGS_CONFLICT);
    EXPECT_EQ(client.nextError(), server::SETTINGS_CONFLICT);
    EXPECT_EQ(client.nextError(), server::INIT_IGNORED);
    EXPECT_EQ(client.loads, std::vector<int>{10000});
}

TEST(ScpiStatus, EventBitsSummaryAndQueueBound) {
    Client client;
    client.send("*ESE 60;*SRE 32");
    client.send("NOPE");       // command error
    client.send("FREQ 1GHZ");  // execution error
    EXPECT_EQ(client.send("*STB?"), std::to_string(4 | 32 | 64));
    EXPECT_EQ(client.send("*ESR?;*ESR?"), std::to_string(32 | 16) + ";0");
    EXPECT_EQ(client.send("SYST:ERR:COUN?"), "2");
    client.send("*CLS");
    EXPECT_EQ(client.send("SYST:ERR?;*STB?"), "0,\"No error\";0");

    for (int i = 0; i < 20; ++i) client.send("FREQ 1GHZ");
    EXPECT_EQ(client.send("SYST:ERR:COUN?"), "16");
    for (int i = 0; i < 15; ++i) EXPECT_EQ(client.nextError(), server::DATA_OUT_OF_RANGE);
    EXPECT_EQ(client.nextError(), server::QUEUE_OVERFLOW);
    EXPECT_EQ(client.nextError(), 0);
    EXPECT_EQ(client.send("*ESR?"), std::to_string(16 | 8));  // the overflow is a device error
    client.send("*OPC");
    EXPECT_EQ(client.send("*ESR?"), "1");
}

TEST(ScpiStatus, ErrorTextsQuoteTheReason) {
    Client client;
    client.status.report({server::HARDWARE_ERROR, "Could not open \"x\"."});
    EXPECT_EQ(client.send("SYST:ERR?"), "-240,\"Hardware error;Could not open \"\"x\"\".\"");
}

// Held is whether anyone holds the lock, not whether its holder has a name:
// a holder with no name still locks the others out, and is named.
TEST(ScpiLock, AnotherHolderRefusesChangesNamedOrNot) {
    struct Case {
        const char* holder;
        const char* named;
    };
    for (const Case c : {Case{"10.0.0.1:5025", "10.0.0.1:5025"}, Case{"", "an unnamed client"}}) {
        SCOPED_TRACE(c.named);
        Client other;
        other.chip.locked = true;
        other.chip.lockHolder = c.holder;
        EXPECT_EQ(other.send("SYST:LOCK:OWN?"), std::string("\"") + c.named + "\"");
        for (const char* change : {"FREQ 100MHZ", "*RST", "ABOR", "SYST:LOCK:REL"}) {
            SCOPED_TRACE(change);
            EXPECT_EQ(other.send(change), "");
            const server::ScpiError error = other.status.next();
            EXPECT_EQ(error.code, server::COMMAND_PROTECTED);
            EXPECT_EQ(error.detail, std::string("locked by ") + c.named);
        }
        EXPECT_TRUE(other.loads.empty());
        EXPECT_FALSE(other.send("*IDN?").empty());  // queries still answer

        Client holder;
        holder.chip = other.chip;
        holder.chip.lockHeldHere = true;
        holder.send("FREQ 100MHZ");
        EXPECT_EQ(holder.loads, std::vector<int>{10000});
        EXPECT_EQ(holder.nextError(), 0);
    }
    Client free;
    EXPECT_EQ(free.send("SYST:LOCK:OWN?"), "\"\"");
}

TEST(ScpiFramer, LinesLimitAndNonText) {
    server::MessageFramer framer;
    framer.push("*IDN?\r\nFREQ");
    auto framed = framer.next();
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->message, "*IDN?");
    EXPECT_FALSE(framer.next());
    framer.push(" 1\n");
    EXPECT_EQ(framer.next()->message, "FREQ 1");

    // Past the limit: one -223, nothing held, and the rest up to the line
    // feed dropped; the message after it is read again.
    const std::string chunk(16 * 1024, 'A');
    int refused = 0;
    for (int i = 0; i < 64; ++i) {  // 1 MiB
        framer.push(chunk);
        while (auto f = framer.next()) refused += f->error.code == server::TOO_MUCH_DATA;
        EXPECT_LE(framer.held(), server::MessageFramer::MESSAGE_LIMIT + chunk.size());
    }
    EXPECT_EQ(refused, 1);
    framer.push("tail\n*OPC?\n");
    EXPECT_EQ(framer.next()->message, "*OPC?");

    framer.push(std::string("FREQ\0 1\n", 8));
    EXPECT_EQ(framer.next()->error.code, server::COMMAND_ERROR);
    framer.push("FREQ\xff\n");
    EXPECT_EQ(framer.next()->error.code, server::COMMAND_ERROR);
}

}  // namespace
