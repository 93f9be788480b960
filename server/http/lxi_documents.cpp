/*
 * Builds the two web documents as plain strings from a PageFacts: the LXI identification XML and
 * the HTML welcome page. Every piece of variable text goes through Escaped, directly or by way of
 * Element and Row, so port names and identity fields can neither break the markup nor carry
 * non-ASCII bytes. VisaResources produces the connection strings that both documents list from
 * facts.resources.
 */
#include "server/http/lxi_documents.h"

namespace server::http {

namespace {

// For element text and attribute values alike. A port's name may hold any
// byte: a control character would make the XML ill-formed and a byte that
// is not UTF-8 the page unreadable, so each such byte shows as '_', as in
// *IDN?'s fields.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Every byte outside printable ASCII becomes '_', including tab and each byte of a
        // multibyte UTF-8 character, so é (two bytes) gives __.
        if (byte < 0x20 || byte >= 0x7f) {
            out += '_';
            continue;
        }
        // The five XML-significant characters become entities, e.g. a<b gives a&lt;b; the same
        // escaping serves HTML text and attribute values.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Element(const std::string& name, const std::string& text) {
    // Indented two spaces and ended by a newline; an empty text gives an empty element, as for
    // HomepageURL below.
    return "  <" + name + ">" + Escaped(text) + "</" + name + ">\n";
}

std::string Row(const std::string& name, const std::string& value) {
    return "<tr><th>" + Escaped(name) + "</th><td>" + Escaped(value) + "</td></tr>\n";
}

}  // namespace

std::vector<std::string> VisaResources(const std::string& host, bool vxi11, int rawPort) {
    std::vector<std::string> resources;
    if (vxi11) resources.push_back("TCPIP::" + host + "::inst0::INSTR");
    if (rawPort != 0)
        resources.push_back("TCPIP::" + host + "::" + std::to_string(rawPort) + "::SOCKET");
    return resources;
}

// The elements in the order the LXI identification schema has them.
std::string LxiIdentification(const PageFacts& facts, const std::string& identificationUrl) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<LXIDevice xmlns=\"http://www.lxistandard.org/InstrumentIdentification/1.0\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    xml += Element("Manufacturer", facts.identity.manufacturer);
    xml += Element("Model", facts.identity.model);
    xml += Element("SerialNumber", facts.identity.serialNumber);
    xml += Element("FirmwareRevision", facts.identity.firmwareVersion);
    xml += Element("ManufacturerDescription",
                   "ICS307-2 clock synthesizer programmed over a serial port's RTS, TXD and DTR");
    xml += Element("HomepageURL", "");
    xml += Element("DriverURL", "");
    xml += Element("UserDescription", "ICS307-2 on " + facts.portName);
    xml += Element("IdentificationURL", identificationUrl);
    xml +=
        "  <Interface xsi:type=\"NetworkInformation\" InterfaceType=\"LXI\" "
        "InterfaceName=\"eth0\">\n";
    for (const std::string& resource : facts.resources) {
        // The extra two spaces nest each address inside Interface.
        xml += "  " + Element("InstrumentAddressString", resource);
    }
    xml += "  </Interface>\n";
    xml += Element("LXIVersion", "1.5");
    xml += "</LXIDevice>\n";
    return xml;
}

std::string WelcomePage(const PageFacts& facts) {
    const std::string title = facts.identity.model + " on " + facts.portName;
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
        Escaped(title) +
        "</title>\n<style>body{font-family:sans-serif;margin:2em;max-width:44em}"
        "th{text-align:left;padding-right:2em;font-weight:normal;color:#555}"
        "td,th{padding-top:.3em}code{font-size:1.05em}.out{font-size:1.6em}</style>\n"
        "</head><body>\n<h1>" +
        Escaped(title) + "</h1>\n";
    // With a frequency requested, the page leads with it and the real output; otherwise it shows
    // only the reference.
    if (facts.requestedKhz) {
        html += "<p class=\"out\">CLK1 " + std::to_string(*facts.requestedKhz) + " kHz</p>\n";
        html += "<table>\n";
        // errorText is either a ppm figure or exact; only the figure gets the unit, e.g. -14.0
        // ppm.
        html += Row("Real output", "CLK1 out " + facts.clk1OutText + " kHz  " + facts.errorText +
                                       (facts.errorText == "exact" ? "" : " ppm"));
        html += Row("Reference", facts.referenceText + " kHz");
        // sent being false covers both a frequency not yet loaded and a failed load, so the
        // wording names both.
        html += Row("On the chip", facts.sent ? "yes" : "not yet, or the load failed");
        if (facts.beyondRating) html += Row("Note", "beyond the 200 MHz rating");
    } else {
        html += "<p class=\"out\">No frequency asked for yet</p>\n<table>\n";
        html += Row("Reference", facts.referenceText + " kHz");
    }
    html += "</table>\n<h2>Identification</h2>\n<table>\n";
    html += Row("Manufacturer", facts.identity.manufacturer);
    html += Row("Model", facts.identity.model);
    html += Row("Serial number", facts.identity.serialNumber);
    html += Row("Firmware version", facts.identity.firmwareVersion);
    html += "</table>\n<h2>Connections</h2>\n<ul>\n";
    // One list item per resource, in the same order as in the identification document.
    for (const std::string& resource : facts.resources) {
        html += "<li><code>" + Escaped(resource) + "</code></li>\n";
    }
    html +=
        "</ul>\n<p><a href=\"/lxi/identification\">LXI identification</a></p>\n"
        "</body></html>\n";
    return html;
}

}  // namespace server::http
