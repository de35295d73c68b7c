/*
 * Converts between text and signed 32-bit integers, reporting bad input as nullopt. Parsing strips
 * leading spaces and one sign, lets the prefix choose the hexadecimal or decimal reader, and
 * applies the sign last. Magnitudes stay unsigned throughout, which lets INT32_MIN pass in both
 * directions without signed overflow.
 */
#include "whole_number.h"

namespace fretcalc {
namespace {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint32_t> parseHexDigits(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (const char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        // Leading zeros are free: "000000001F" has two significant digits and gives 31. Once value
        // is nonzero, later zeros count, so the shift never drops a set bit.
        if (value != 0 || digit != 0)
            ++significant;
        if (significant > 8)
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The magnitude of a decimal text, or nullopt when it is not all digits or
// exceeds 2^31, the largest magnitude an int32 can take (as INT32_MIN).
std::optional<std::uint32_t> parseDecimalDigits(std::string_view digits)
{
    constexpr std::uint32_t kLimit = std::uint32_t{1} << 31;
    if (digits.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // For 2147483648 the last digit 8 leaves a bound of 214748364, which the value just meets;
        // a 9 lowers it to 214748363 and the text is refused.
        const auto digit = static_cast<std::uint32_t>(c - '0');
        // Checked before the step, so that no text of any length can wrap it.
        if (value > (kLimit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<std::int32_t> parseWholeNumber(std::string_view text)
{
    std::size_t pos = text.find_first_not_of(' ');
    if (pos == std::string_view::npos)
        return std::nullopt;

    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::string_view rest = text.substr(pos);

    // A lone "0" is too short for the second test and stays decimal.
    std::size_t prefix = 0;
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X'))
        prefix = 1;
    else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        prefix = 2;

    if (prefix != 0) {
        const auto pattern = parseHexDigits(rest.substr(prefix));
        if (!pattern)
            return std::nullopt;
        const std::uint32_t bits = negative ? 0 - *pattern : *pattern;
        return static_cast<std::int32_t>(bits);
    }

    const auto magnitude = parseDecimalDigits(rest);
    // The reader admits 2^31 whatever the sign, so a positive one is refused here.
    if (!magnitude || (!negative && *magnitude > 0x7FFF'FFFFu))
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? 0 - *magnitude : *magnitude);
}

void appendWholeNumber(std::string &out, std::int32_t value)
{
    // Ten digits hold 2147483648, the largest magnitude; the sign goes straight to out.
    char digits[10];
    char *end = digits + sizeof digits;
    char *p = end;
    // Unsigned, so that INT32_MIN has a magnitude.
    std::uint32_t magnitude = value < 0 ? 0 - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // Digits come out last first, so the buffer fills backwards; testing afterwards lets zero
    // write its "0".
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        out += '-';
    out.append(p, end);
}

} // namespace fretcalc
