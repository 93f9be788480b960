#include "server/scpi/scpi_message.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace server {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '_'; }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    char take() { return text_[pos_++]; }
    void skipSpace() {
        while (!atEnd() && IsSpace(peek())) ++pos_;
    }
    std::size_t pos() const { return pos_; }
    void seek(std::size_t pos) { pos_ = pos; }
    std::string_view slice(std::size_t from) const { return text_.substr(from, pos_ - from); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Deeper than any header of the instrument's tree, with room to spare.
constexpr std::size_t MAX_HEADER_DEPTH = 8;

ScpiError Syntax(std::string detail) { return ScpiError{SYNTAX_ERROR, std::move(detail)}; }

// A word: a letter, then letters, digits and underscores.
bool ReadWord(Reader& in, std::string& out) {
    if (!IsAlpha(in.peek())) return false;
    out.clear();
    while (!in.atEnd() && IsWordChar(in.peek())) out += Upper(in.take());
    return true;
}

// A header's mnemonic, a word of at most MAX_MNEMONIC_LENGTH characters: a
// longer one is refused before anything of it is kept.
ScpiError ReadMnemonic(Reader& in, std::string& out) {
    if (!IsAlpha(in.peek())) return Syntax("a header's mnemonic must start with a letter");
    std::size_t length = 0;
    while (IsWordChar(in.peek(length))) ++length;
    if (length > MAX_MNEMONIC_LENGTH) {
        std::string start;
        for (std::size_t i = 0; i < MAX_MNEMONIC_LENGTH; ++i) start += Upper(in.peek(i));
        return {PROGRAM_MNEMONIC_TOO_LONG, start + "... has " + std::to_string(length) +
                                               " characters; a mnemonic has at most " +
                                               std::to_string(MAX_MNEMONIC_LENGTH)};
    }
    ReadWord(in, out);
    return {};
}

// Where the unit that starts at `start` ends: at the next semicolon that is
// not inside a string, or at the end of the message, where `openQuote` tells
// whether a string was left open.
std::size_t UnitEnd(std::string_view message, std::size_t start, bool& openQuote) {
    char quote = 0;
    for (std::size_t i = start; i < message.size(); ++i) {
        const char c = message[i];
        if (quote != 0) {
            if (c == quote) quote = 0;  // a doubled quote reopens at once
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            return i;
        }
    }
    openQuote = quote != 0;
    return message.size();
}

// Decimal numeric program data: [+|-] digits [. digits] [E [+|-] digits],
// with white space allowed before the E and around its sign.
bool ReadDecimal(Reader& in, double& value) {
    const std::size_t start = in.pos();
    std::string digits;
    if (in.peek() == '+' || in.peek() == '-') digits += in.take();
    bool any = false;
    while (IsDigit(in.peek())) {
        digits += in.take();
        any = true;
    }
    if (in.peek() == '.') {
        digits += in.take();
        while (IsDigit(in.peek())) {
            digits += in.take();
            any = true;
        }
    }
    if (!any) {
        in.seek(start);
        return false;
    }
    const std::size_t mantissaEnd = in.pos();
    in.skipSpace();
    bool negativeExponent = false;
    if (in.peek() == 'E' || in.peek() == 'e') {
        // An E that no exponent follows starts a suffix (1 EHZ is not a
        // thing, but "1 E" must not be half read as a number).
        const std::size_t ePos = in.pos();
        std::string exponent = "e";
        in.take();
        in.skipSpace();
        if (in.peek() == '+' || in.peek() == '-') {
            negativeExponent = in.peek() == '-';
            exponent += in.take();
        }
        in.skipSpace();
        if (IsDigit(in.peek())) {
            while (IsDigit(in.peek())) exponent += in.take();
            digits += exponent;
        } else {
            in.seek(ePos);
        }
    } else {
        in.seek(mantissaEnd);
    }
    const char* first = digits.data();
    if (*first == '+') ++first;
    const auto [end, error] = std::from_chars(first, digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Past any double: infinity or zero, as the exponent says; a range
        // check refuses the one and takes the other.
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
        if (digits[0] == '-') value = -value;
    } else if (error != std::errc() || end != digits.data() + digits.size()) {
        in.seek(start);
        return false;
    }
    return true;
}

// #H1F, #Q17, #B11111.
bool ReadNonDecimal(Reader& in, double& value, ScpiError& error) {
    in.take();  // '#'
    const char base = Upper(in.peek());
    const int radix = base == 'H' ? 16 : base == 'Q' ? 8 : base == 'B' ? 2 : 0;
    if (radix == 0) {
        error = Syntax("only #H, #Q and #B numbers are known; no block data");
        return false;
    }
    in.take();
    double sum = 0.0;
    bool any = false;
    while (!in.atEnd()) {
        const char c = Upper(in.peek());
        int digit = -1;
        if (IsDigit(c)) digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || digit >= radix) break;
        sum = sum * radix + digit;
        any = true;
        in.take();
    }
    if (!any) {
        error = Syntax("a #" + std::string(1, base) + " number has no digits");
        return false;
    }
    value = sum;
    return true;
}

bool ReadString(Reader& in, std::string& out, ScpiError& error) {
    const char quote = in.take();
    out.clear();
    while (!in.atEnd()) {
        const char c = in.take();
        if (c == quote) {
            if (in.peek() != quote) return true;
            in.take();
        }
        out += c;
    }
    error = Syntax("a string has no closing quote");
    return false;
}

bool ReadParameter(Reader& in, Parameter& param, ScpiError& error) {
    const char c = in.peek();
    if (c == '"' || c == '\'') {
        param.kind = Parameter::Kind::String;
        return ReadString(in, param.text, error);
    }
    if (c == '#') {
        param.kind = Parameter::Kind::Number;
        return ReadNonDecimal(in, param.number, error);
    }
    if (IsAlpha(c)) {
        param.kind = Parameter::Kind::Word;
        ReadWord(in, param.text);
        return true;
    }
    param.kind = Parameter::Kind::Number;
    if (!ReadDecimal(in, param.number)) {
        error = Syntax("a parameter is neither a number, a word nor a string");
        return false;
    }
    // A suffix may follow after white space: letters, and "/" in compound
    // units, which no command here takes but which still reads as a suffix.
    const std::size_t beforeSpace = in.pos();
    in.skipSpace();
    if (IsAlpha(in.peek())) {
        while (!in.atEnd() && (IsAlpha(in.peek()) || in.peek() == '/' || IsDigit(in.peek()))) {
            param.suffix += Upper(in.take());
        }
    } else {
        in.seek(beforeSpace);
    }
    return true;
}

// One unit, its header relative to `path` unless it starts with ":".
ProgramUnit ParseUnit(std::string_view text, std::vector<std::string>& path) {
    ProgramUnit unit;
    Reader in(text);
    in.skipSpace();
    if (in.peek() == '*') {
        in.take();
        std::string name;
        if (!IsAlpha(in.peek())) {
            unit.error = Syntax("a common command has no name after \"*\"");
            return unit;
        }
        if ((unit.error = ReadMnemonic(in, name))) return unit;
        unit.common = true;
        unit.nodes.push_back("*" + name);
    } else {
        const bool absolute = in.peek() == ':';
        if (absolute) in.take();
        unit.nodes = absolute ? std::vector<std::string>{} : path;
        for (;;) {
            // No header of the tree is this deep; a path that kept growing
            // from unit to unit, or one header of thousands of nodes, would
            // cost memory out of all proportion to the message.
            if (unit.nodes.size() == MAX_HEADER_DEPTH) {
                path.clear();
                unit.error = ScpiError{UNDEFINED_HEADER, "no header has that many nodes"};
                return unit;
            }
            std::string name;
            if ((unit.error = ReadMnemonic(in, name))) return unit;
            unit.nodes.push_back(std::move(name));
            if (in.peek() != ':') break;
            in.take();
        }
    }
    if (in.peek() == '?') {
        in.take();
        unit.query = true;
    }
    if (!in.atEnd() && !IsSpace(in.peek())) {
        unit.error = Syntax("the header must be followed by white space or the end");
        return unit;
    }
    in.skipSpace();
    while (!in.atEnd()) {
        if (unit.params.size() == MAX_PARAMETERS) {
            unit.error = {
                PARAMETER_NOT_ALLOWED,
                "no command takes more than " + std::to_string(MAX_PARAMETERS) + " parameters"};
            return unit;
        }
        Parameter param;
        if (!ReadParameter(in, param, unit.error)) return unit;
        unit.params.push_back(std::move(param));
        in.skipSpace();
        if (in.atEnd()) break;
        if (in.peek() != ',') {
            unit.error = Syntax("parameters must be separated by \",\"");
            return unit;
        }
        in.take();
        in.skipSpace();
        if (in.atEnd()) {
            unit.error = Syntax("a \",\" is followed by no parameter");
            return unit;
        }
    }
    if (!unit.common) {
        // The next unit continues from this one's path, without its leaf.
        path.assign(unit.nodes.begin(), unit.nodes.end() - 1);
    }
    return unit;
}

bool Blank(std::string_view text) {
    for (const char c : text) {
        if (!IsSpace(c)) return false;
    }
    return true;
}

}  // namespace

MessageUnits::MessageUnits(std::string message) : message_(std::move(message)), done_(false) {}

std::optional<ProgramUnit> MessageUnits::next() {
    if (done_) return std::nullopt;
    const std::size_t start = pos_;
    bool openQuote = false;
    const std::size_t end = UnitEnd(message_, start, openQuote);
    const bool last = end == message_.size();
    const std::string_view text = std::string_view(message_).substr(start, end - start);
    pos_ = end + 1;
    done_ = last;
    ProgramUnit unit;
    if (Blank(text)) {
        // A message may be empty, or end in a ";"; an empty unit between
        // two is a syntax error.
        if (last) return std::nullopt;
        unit.error = Syntax("an empty command between two \";\"");
    } else if (openQuote) {
        unit.error = Syntax("a string has no closing quote");
    } else {
        unit = ParseUnit(text, path_);
    }
    if (unit.error) {
        done_ = true;
        path_.clear();
    }
    return unit;
}

MessageUnits ParseMessage(std::string message) { return MessageUnits(std::move(message)); }

}  // namespace server
