/*
 * Builds the one-line reports the command line prints, each as text for a person or as a JSON
 * object, by joining strings. The text forms share the helpers Clk1, Clk2, Bytes and Notes, so
 * LoadText and PlanText begin and end alike. The JSON forms write numbers through Number, which
 * drops the blank that NumberText keeps for a sign, and strings through JsonString. Nothing here
 * keeps state: each function reads only the plan, calibration or port it is given.
 */
#include "cli/report_line.h"

#include <cmath>
#include <cstdint>

#include "core/accuracy_text.h"
#include "core/number_text.h"

namespace cli {

namespace {

// NumberText keeps a place for a minus sign; a line has no use for it.
std::string Number(double x) {
    std::string text = core::NumberText(x);
    // Drops only one leading blank, so " 123.4" becomes "123.4" and "-123.4" comes back unchanged.
    return !text.empty() && text[0] == ' ' ? text.substr(1) : text;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // find_last_not_of cannot give npos here because a non-blank was already found. "  61724.1 "
    // gives "61724.1". Only spaces are trimmed, not tabs.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string JsonString(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Quote and backslash get a backslash. Bytes from 0x20 up, including each byte of a UTF-8
        // sequence, pass through unchanged, so a multibyte name keeps its bytes.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Seconds to the millisecond, "1765612345.678", or null.
std::string Seconds(std::optional<std::int64_t> ms) {
    if (!ms) return "null";
    // Adding 1000 pads the remainder to three digits, and substr(1) drops the leading 1.
    // 1765612345678 ms gives 678, then "1678", then "678". A remainder of 5 gives "1005", then
    // "005", so "….005".
    const std::string thousandths = std::to_string(1000 + *ms % 1000);
    return std::to_string(*ms / 1000) + "." + thousandths.substr(1);
}

std::string Clk1(const core::CyclePlan& plan) {
    return "CLK1 " + plan.requestedText + " kHz  out " + core::Clk1OutText(plan) + " kHz  " +
           core::Clk1ErrorText(plan) + (core::Clk1Exact(plan) ? "" : " ppm");
}

// What a reader of the line must not miss: the rating, and a reference that
// is not the usual one (every figure on the line depends on it).
std::string Notes(const core::CyclePlan& plan) {
    std::string notes;
    if (plan.beyondRating) notes += "  " + core::BeyondRatingText();
    // Compared exactly, so any reference that differs from planning::REFERENCE_KHZ at all gets the
    // note.
    if (plan.referenceKhz != planning::REFERENCE_KHZ) {
        notes += "  reference " + core::ReferenceText(plan.referenceKhz) + " kHz";
    }
    return notes;
}
std::string Clk2(const core::CyclePlan& plan) { return "CLK2 " + Trimmed(plan.clk2Text) + " kHz"; }
std::string Bytes(const core::CyclePlan& plan) { return "bytes " + Trimmed(plan.bytesText); }

}  // namespace

std::string LoadText(const core::CyclePlan& plan, bool sent, const std::string& port) {
    // The port is named because it may not be the one the user had in mind:
    // without --port it is the one last chosen in the window.
    return Clk1(plan) + "  " + Clk2(plan) + "  " + Bytes(plan) + (sent ? "" : "  not sent") +
           "  port " + port + Notes(plan);
}

std::string PlanText(const core::CyclePlan& plan) {
    // The VCO to the Hz is as much as a person reads; the JSON has it whole.
    const double vco = std::round(plan.choice.vco * 1000.0) / 1000.0;
    return Clk1(plan) + "  RDW " + std::to_string(plan.choice.rdw) + "  VDW " +
           std::to_string(plan.choice.vdw) + "  VCO " + Number(vco) + " kHz  " + Clk2(plan) + "  " +
           Bytes(plan) + Notes(plan);
}

std::string PlanJson(const core::CyclePlan& plan, bool sent, std::optional<std::int64_t> timeMs,
                     const std::optional<std::string>& port,
                     const std::optional<std::optional<double>>& demoClk1Khz) {
    const auto& b = plan.word.bytes;
    std::string demo;
    // The outer optional decides whether the field is written at all. The inner one decides
    // between a number and null.
    if (demoClk1Khz) demo = ",\"demo_clk1_khz\":" + (*demoClk1Khz ? Number(**demoClk1Khz) : "null");
    return "{\"clk1_khz\":" + std::to_string(plan.requestedKhz) +
           ",\"clk1_out_khz\":" + Number(plan.clk1OutKhz) +
           ",\"clk1_error_ppm\":" + Number(plan.clk1ErrorPpm) +
           ",\"beyond_rating\":" + (plan.beyondRating ? "true" : "false") +
           ",\"reference_khz\":" + Number(plan.referenceKhz) +
           ",\"clk2_khz\":" + Number(plan.clk2Khz) + ",\"rdw\":" + std::to_string(plan.choice.rdw) +
           ",\"vdw\":" + std::to_string(plan.choice.vdw) +
           ",\"vco_khz\":" + Number(plan.choice.vco) + ",\"bytes\":[" + std::to_string(b[0]) + "," +
           std::to_string(b[1]) + "," + std::to_string(b[2]) +
           "],\"sent\":" + (sent ? "true" : "false") +
           ",\"port\":" + (port ? JsonString(*port) : "null") + ",\"time_s\":" + Seconds(timeMs) +
           demo + "}";
}

std::string CalibrationText(const core::Calibration& c) {
    // The slider counts 10 kHz steps, so times 10 gives kHz: a slider value of 10000 is shown as
    // CLK1 100000 kHz.
    return "reference " + core::ReferenceText(c.referenceKhz) + " kHz  " +
           core::PpmText(c.offsetPpm) + " ppm from " + core::ReferenceText(c.nominalReferenceKhz) +
           " kHz  (CLK1 " + std::to_string(std::int32_t{c.sliderValue} * 10) + " kHz read as " +
           Number(c.measuredClk1Khz) + " kHz with RDW " + std::to_string(c.choice.rdw) + ", VDW " +
           std::to_string(c.choice.vdw) + ")  kept";
}

std::string CalibrationJson(const core::Calibration& c) {
    return "{\"reference_khz\":" + Number(c.referenceKhz) +
           ",\"reference_error_ppm\":" + Number(c.offsetPpm) +
           ",\"nominal_reference_khz\":" + Number(c.nominalReferenceKhz) +
           ",\"clk1_khz\":" + std::to_string(std::int32_t{c.sliderValue} * 10) +
           ",\"measured_clk1_khz\":" + Number(c.measuredClk1Khz) +
           ",\"rdw\":" + std::to_string(c.choice.rdw) + ",\"vdw\":" + std::to_string(c.choice.vdw) +
           ",\"kept\":true}";
}

std::string PortText(const lineio::PortEntry& port) { return lineio::PortEntryText(port); }

std::string PortJson(const lineio::PortEntry& port) {
    const auto usbId = [](const std::optional<std::uint16_t>& id) {
        // An id the system does not know becomes the empty string, not null, so every field is
        // always a string.
        return JsonString(id ? lineio::UsbIdText(*id) : "");
    };
    return "{\"name\":" + JsonString(port.name) + ",\"path\":" + JsonString(port.path) +
           ",\"description\":" + JsonString(port.description) +
           ",\"serial_number\":" + JsonString(port.serialNumber) +
           ",\"usb_vendor_id\":" + usbId(port.vendorId) +
           ",\"usb_product_id\":" + usbId(port.productId) +
           ",\"by_id_path\":" + JsonString(port.byIdPath) +
           ",\"usable\":" + (port.unusableReason.empty() ? "true" : "false") +
           ",\"unusable_reason\":" + JsonString(port.unusableReason) + "}";
}

}  // namespace cli
