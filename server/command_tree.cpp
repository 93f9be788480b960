/*
 * Recognises SCPI-style headers, already split into nodes, against a fixed table of patterns. On
 * first use each pattern is compiled into a list of nodes. Each node holds the upper-case short
 * and long forms of its alternatives and whether it may be left out. FindCommand scans the table
 * in order, looking either only at star-prefixed common entries or only at the others, as asked.
 * It returns the first row that Matches accepts, with that row's command and allowed forms.
 * Incoming nodes are compared exactly, so they must already be upper case to match.
 */
#include "server/command_tree.h"

#include <cctype>

namespace server {

namespace {

// A header as written in the manual: nodes separated by ":", optional ones
// in brackets, alternatives separated by "|".
struct Entry {
    const char* pattern;
    Command command;
    // commandForm and queryForm say which forms of the header are accepted, e.g. *IDN only as a
    // query and *RST only as a command; FindCommand copies both into its result.
    bool commandForm;
    bool queryForm;
};

// Row order matters: FindCommand returns the first row that matches, and CompiledTree compiles the
// rows in this order so that index i refers to the same row in both.
constexpr Entry kTree[] = {
    {"*IDN", Command::Idn, false, true},
    {"*RST", Command::Rst, true, false},
    {"*CLS", Command::Cls, true, false},
    {"*ESE", Command::Ese, true, true},
    {"*ESR", Command::Esr, false, true},
    {"*OPC", Command::Opc, true, true},
    {"*SRE", Command::Sre, true, true},
    {"*STB", Command::Stb, false, true},
    {"*TST", Command::Tst, false, true},
    {"*WAI", Command::Wai, true, false},
    {"[SOURce]:FREQuency:[CW|FIXed]", Command::Frequency, true, true},
    {"[SOURce]:FREQuency:STEP:[INCRement]", Command::FrequencyStep, true, true},
    {"[SOURce]:FREQuency:MODE", Command::FrequencyMode, true, true},
    {"[SOURce]:FREQuency:STARt", Command::FrequencyStart, true, true},
    {"[SOURce]:FREQuency:STOP", Command::FrequencyStop, true, true},
    {"[SOURce]:SWEep:STEP", Command::SweepStep, true, true},
    {"[SOURce]:SWEep:DWELl", Command::SweepDwell, true, true},
    {"INITiate:[IMMediate]", Command::Initiate, true, false},
    {"ABORt", Command::Abort, true, false},
    {"[SOURce]:CHIP:CLK1", Command::ChipClk1, false, true},
    {"[SOURce]:CHIP:OFFSet", Command::ChipOffset, false, true},
    {"[SOURce]:CHIP:CLK2", Command::ChipClk2, false, true},
    {"[SOURce]:CHIP:VCO", Command::ChipVco, false, true},
    {"[SOURce]:CHIP:DIVider", Command::ChipDivider, false, true},
    {"[SOURce]:CHIP:BYTes", Command::ChipBytes, false, true},
    {"[SOURce]:CHIP:SENT", Command::ChipSent, false, true},
    {"[SOURce]:CHIP:DEMO:CLK1", Command::DemoClk1, false, true},
    {"SYSTem:ERRor:[NEXT]", Command::SystemError, false, true},
    {"SYSTem:ERRor:COUNt", Command::SystemErrorCount, false, true},
    {"SYSTem:VERSion", Command::SystemVersion, false, true},
};

struct Node {
    // Two strings per alternative, short then long, both upper case: [CW|FIXed] gives CW, CW, FIX,
    // FIXED.
    std::vector<std::string> forms;  // short and long form of each alternative
    bool optional = false;
};

std::string UpperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<Node> Compile(const std::string& pattern) {
    std::vector<Node> nodes;
    std::size_t start = 0;
    // The <= lets the text after the last colon form the final node; start then passes the end and
    // the loop stops.
    while (start <= pattern.size()) {
        std::size_t end = pattern.find(':', start);
        if (end == std::string::npos) end = pattern.size();
        std::string text = pattern.substr(start, end - start);
        Node node;
        if (!text.empty() && text.front() == '[') {
            node.optional = true;
            // Drops the first and last characters, so a bracketed segment must end in ']'.
            text = text.substr(1, text.size() - 2);
        }
        std::size_t from = 0;
        while (from <= text.size()) {
            std::size_t bar = text.find('|', from);
            if (bar == std::string::npos) bar = text.size();
            const std::string name = text.substr(from, bar - from);
            std::string shortForm;
            for (const char c : name) {
                // The short form keeps capitals, '*' and digits: FREQuency gives FREQ, CLK1 stays
                // CLK1, *IDN stays *IDN.
                if (std::isupper(static_cast<unsigned char>(c)) || c == '*' ||
                    std::isdigit(static_cast<unsigned char>(c))) {
                    shortForm += c;
                }
            }
            node.forms.push_back(shortForm);
            node.forms.push_back(UpperCase(name));
            from = bar + 1;
        }
        nodes.push_back(std::move(node));
        start = end + 1;
    }
    return nodes;
}

bool Matches(const std::vector<Node>& pattern, std::size_t p, const std::vector<std::string>& nodes,
             std::size_t n) {
    // Every pattern node is used up, so this is a match only if every input node was consumed too.
    if (p == pattern.size()) return n == nodes.size();
    const Node& node = pattern[p];
    if (n < nodes.size()) {
        for (const std::string& form : node.forms) {
            if (form == nodes[n] && Matches(pattern, p + 1, nodes, n + 1)) return true;
        }
    }
    // An optional node may also be skipped without consuming input: with the single node FREQ,
    // [SOURce] is skipped, FREQuency takes FREQ, and [CW|FIXed] is skipped at the end.
    return node.optional && Matches(pattern, p + 1, nodes, n);
}

const std::vector<std::vector<Node>>& CompiledTree() {
    static const std::vector<std::vector<Node>> tree = [] {
        std::vector<std::vector<Node>> compiled;
        for (const Entry& entry : kTree) compiled.push_back(Compile(entry.pattern));
        return compiled;
    }();
    return tree;
}

}  // namespace

CommandMatch FindCommand(const std::vector<std::string>& nodes, bool common) {
    const auto& tree = CompiledTree();
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const bool isCommon = kTree[i].pattern[0] == '*';
        if (isCommon != common) continue;
        if (Matches(tree[i], 0, nodes, 0)) {
            return {kTree[i].command, kTree[i].commandForm, kTree[i].queryForm};
        }
    }
    return {};
}

std::vector<std::string> CommandHeaders() {
    std::vector<std::string> headers;
    for (const Entry& entry : kTree) headers.emplace_back(entry.pattern);
    return headers;
}

}  // namespace server
