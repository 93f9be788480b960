#include "core/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace core {

namespace {

// Large enough for any exponent that matters, small enough that adding the
// mantissa's own power of ten cannot overflow.
constexpr long long kExponentCap = 1'000'000'000'000'000;
// Doubles end near 1.8e308 and their smallest step is near 4.9e-324.
constexpr long long kBeyondDouble = 400;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the first significant digit of a mantissa, given its
// integer and fraction digits; only called for a non-zero mantissa.
long long LeadingPower(std::string_view integer, std::string_view fraction) {
    const std::size_t firstNonZero = integer.find_first_not_of('0');
    if (firstNonZero != std::string_view::npos) {
        return static_cast<long long>(integer.size() - firstNonZero) - 1;
    }
    return -static_cast<long long>(fraction.find_first_not_of('0')) - 1;
}

// The parts of the leading number of a text whose blanks are removed.
struct LeadingNumber {
    bool negative = false;
    std::string_view integer;
    std::string_view fraction;
    long long exponent = 0;
    std::size_t end = 0;  // where the number ends; 0 when there is none
};

LeadingNumber ScanLeadingNumber(const std::string& s) {
    LeadingNumber n;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) n.negative = s[i++] == '-';
    const std::size_t integerStart = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    n.integer = std::string_view(s.data() + integerStart, i - integerStart);
    if (i < s.size() && s[i] == '.') {
        const std::size_t fractionStart = ++i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        n.fraction = std::string_view(s.data() + fractionStart, i - fractionStart);
    }
    if (n.integer.empty() && n.fraction.empty()) return LeadingNumber{};

    // The exponent belongs to the number only when digits follow the 'e':
    // "12e" and "12e+" read as 12. It saturates instead of overflowing; far
    // beyond that point every value is infinite or zero anyway.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        bool exponentNegative = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponentNegative = s[j++] == '-';
        if (j < s.size() && IsDigit(s[j])) {
            for (; j < s.size() && IsDigit(s[j]); ++j) {
                if (n.exponent < kExponentCap) n.exponent = n.exponent * 10 + (s[j] - '0');
            }
            if (exponentNegative) n.exponent = -n.exponent;
            i = j;
        }
    }
    n.end = i;
    return n;
}

std::string WithoutBlanks(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n') s.push_back(c);
    }
    return s;
}

}  // namespace

std::string NumberText(double x) {
    if (x == 0.0) return " 0";  // also for -0.0, which would print as "-0"
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    return text.front() == '-' ? text : " " + text;
}

double ParseLeadingNumber(std::string_view text) {
    const std::string s = WithoutBlanks(text);
    const auto [negative, integer, fraction, exponent, end] = ScanLeadingNumber(s);
    if (end == 0) return 0.0;

    const auto allZeros = [](std::string_view digits) {
        return digits.find_first_not_of('0') == std::string_view::npos;
    };
    if (allZeros(integer) && allZeros(fraction)) return 0.0;

    // Settled here rather than left to from_chars, which would have to be
    // handed the exponent in full.
    const long long power = LeadingPower(integer, fraction) + exponent;
    const double infinity = std::numeric_limits<double>::infinity();
    if (power > kBeyondDouble) return negative ? -infinity : infinity;
    if (power < -kBeyondDouble) return 0.0;

    // from_chars takes neither a leading '+' nor a mantissa without integer
    // digits, so the mantissa is rebuilt in a form that it takes.
    std::string number = integer.empty() ? "0" : std::string(integer);
    if (!fraction.empty()) number.append(".").append(fraction);
    if (exponent != 0) number.append("e").append(std::to_string(exponent));

    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        value = power > 0 ? infinity : 0.0;
    } else if (result.ec != std::errc{}) {
        value = 0.0;
    }
    return negative && value != 0.0 ? -value : value;
}

std::string TextAfterLeadingNumber(std::string_view text) {
    const std::string s = WithoutBlanks(text);
    return s.substr(ScanLeadingNumber(s).end);
}

std::optional<std::int16_t> RoundToInteger(double q) {
    // Also rejects NaN, and keeps floor() and the sums below exact.
    if (!(q >= -32769.0 && q <= 32768.0)) return std::nullopt;
    const double below = std::floor(q);
    const double excess = q - below;
    double nearest = below;
    if (excess > 0.5 || (excess == 0.5 && std::fmod(below, 2.0) != 0.0)) nearest = below + 1.0;
    if (nearest < -32768.0 || nearest > 32767.0) return std::nullopt;
    return static_cast<std::int16_t>(nearest);
}

}  // namespace core
