/*
 * Finds the command row that a header's mnemonics name. Each row's header text is compiled once,
 * on first use, into nodes. Each node holds the short form and the upper-case long form of every
 * alternative, and whether the node may be left out. CompiledTree keeps the same index order as
 * AllRows, so tree[i] belongs to AllRows()[i]. FindCommand walks them in that order and returns
 * the first row that matches.
 */
#include "server/scpi/command_tree.h"

#include <cctype>
#include <string_view>

namespace server {

namespace {

// Every row of every group, in the order the groups list them: the first
// row a header matches is the one it names.
const std::vector<const CommandRow*>& AllRows() {
    // Built once, on the first call. CompiledTree relies on rows staying in this exact order.
    static const std::vector<const CommandRow*> rows = [] {
        std::vector<const CommandRow*> all;
        for (const auto group :
             {CommonCommandRows(), SourceCommandRows(), ChipCommandRows(), SystemCommandRows()}) {
            for (const CommandRow& row : group) all.push_back(&row);
        }
        return all;
    }();
    return rows;
}

struct Node {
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
    // The <= takes in the text after the last colon. "A:B" gives two nodes, and an empty pattern
    // still gives one empty node.
    while (start <= pattern.size()) {
        std::size_t end = pattern.find(':', start);
        if (end == std::string::npos) end = pattern.size();
        std::string text = pattern.substr(start, end - start);
        Node node;
        if (!text.empty() && text.front() == '[') {
            node.optional = true;
            // Both brackets are stripped: "[SOURce]" becomes "SOURce". The closing bracket is
            // taken to be the node's last character.
            text = text.substr(1, text.size() - 2);
        }
        std::size_t from = 0;
        while (from <= text.size()) {
            std::size_t bar = text.find('|', from);
            if (bar == std::string::npos) bar = text.size();
            const std::string name = text.substr(from, bar - from);
            std::string shortForm;
            // The short form keeps only capitals, digits and '*'. "FREQuency" gives "FREQ", while
            // "CLK1" and "*IDN" stay as they are.
            for (const char c : name) {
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

// Whether `text` is one of the node's forms, or one with a numeric suffix
// that `anySuffix` allows (1 always).
bool MatchesNode(const Node& node, const std::string& text, bool anySuffix) {
    for (const std::string& form : node.forms) {
        if (form == text) return true;
    }
    // Trailing digits are split off. "SOUR01" gives the base "SOUR" and the suffix "01", read as
    // "1" once leading zeros go. Text with no trailing digits, text that is all digits, and common
    // headers are refused here.
    std::size_t digits = text.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
    if (digits == text.size() || digits == 0 || text[0] == '*') return false;
    const std::string_view base = std::string_view(text).substr(0, digits);
    std::string_view suffix = std::string_view(text).substr(digits);
    while (suffix.size() > 1 && suffix.front() == '0') suffix.remove_prefix(1);
    if (suffix != "1" && !anySuffix) return false;
    for (const std::string& form : node.forms) {
        if (form == base) return true;
    }
    return false;
}

bool Matches(const std::vector<Node>& pattern, std::size_t p, const std::vector<std::string>& nodes,
             std::size_t n, bool anySuffix) {
    // Backtracks through the pattern. A node is first matched against the next mnemonic. If the
    // rest then fails and the node is optional, the node is skipped and the same mnemonic is tried
    // on the next pattern node. Every mnemonic must be used up.
    if (p == pattern.size()) return n == nodes.size();
    const Node& node = pattern[p];
    if (n < nodes.size() && MatchesNode(node, nodes[n], anySuffix) &&
        Matches(pattern, p + 1, nodes, n + 1, anySuffix)) {
        return true;
    }
    return node.optional && Matches(pattern, p + 1, nodes, n, anySuffix);
}

const std::vector<std::vector<Node>>& CompiledTree() {
    static const std::vector<std::vector<Node>> tree = [] {
        std::vector<std::vector<Node>> compiled;
        for (const CommandRow* row : AllRows()) compiled.push_back(Compile(row->header));
        return compiled;
    }();
    return tree;
}

}  // namespace

CommandMatch FindCommand(const std::vector<std::string>& nodes, bool common) {
    const auto& tree = CompiledTree();
    // First as written; then, for the -114 that a suffix other than 1 earns
    // on a header that would otherwise be known, with any suffix.
    for (const bool anySuffix : {false, true}) {
        for (std::size_t i = 0; i < tree.size(); ++i) {
            const CommandRow* row = AllRows()[i];
            const bool isCommon = row->header[0] == '*';
            if (isCommon != common) continue;
            // A row found only in the second pass comes back with suffixOutOfRange set. This lets
            // a known header with a suffix such as 2 be told apart from an unknown one.
            if (Matches(tree[i], 0, nodes, 0, anySuffix)) return {row, anySuffix};
        }
    }
    return {};
}

std::vector<std::string> CommandHeaders() {
    std::vector<std::string> headers;
    for (const CommandRow* row : AllRows()) headers.emplace_back(row->header);
    return headers;
}

}  // namespace server
