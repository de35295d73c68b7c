// Arbitrary bytes for the two texts of the window. The first byte says where
// the scale length text ends and which decimal separator to use; the rest is
// split there.
//
// Every answer must be of the class the reading rules give (a table, the
// conversion error for the first text that is not a whole number, the range
// error for a count outside the counts served), with the exact message; whole
// numbers must read as a model of the rules reads them; and a table must have
// the rows, distances and texts those numbers give. The model is written apart
// from the parser, in another shape (a state machine over classes of
// characters, 64-bit accumulation), so that a fault of the one is not copied
// into the other; the distances are those of the tests' exact reference,
// which shares no code with the library's arithmetic.

#include "exact_reference.h"
#include "fretcalc/fret_table.h"
#include "src/whole_number.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

static_assert(fretcalc::testing::kHasExactReference, "the distances are compared with the exact reference, which needs 128-bit integers");

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

enum class CharClass { Space, Sign, HexMark, Zero, Digit, HexLetter, Other };

CharClass classOf(char c)
{
    switch (c) {
    case ' ':
        return CharClass::Space;
    case '+':
    case '-':
        return CharClass::Sign;
    case '$':
    case 'x':
    case 'X':
        return CharClass::HexMark;
    case '0':
        return CharClass::Zero;
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f':
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F':
        return CharClass::HexLetter;
    default:
        return c >= '1' && c <= '9' ? CharClass::Digit : CharClass::Other;
    }
}

// Leading: spaces so far. Signed: after the sign. LeadingZero: a first "0",
// which "x" may turn into a hexadecimal prefix. HexStart: after a prefix.
enum class State { Leading, Signed, LeadingZero, Decimal, HexStart, Hex, Invalid };

std::optional<std::int64_t> modelReading(std::string_view text)
{
    State state = State::Leading;
    bool negative = false;
    std::uint64_t decimal = 0;        // saturates just above 2^31
    std::uint64_t pattern = 0;        // the hexadecimal digits' bits
    int significantHexDigits = 0;
    for (const char c : text) {
        const CharClass cls = classOf(c);
        const bool decimalDigit = cls == CharClass::Zero || cls == CharClass::Digit;
        const bool hexDigit = decimalDigit || cls == CharClass::HexLetter;
        switch (state) {
        case State::Leading:
        case State::Signed:
            if (cls == CharClass::Space && state == State::Leading) {
                state = State::Leading;
            } else if (cls == CharClass::Sign && state == State::Leading) {
                negative = c == '-';
                state = State::Signed;
            } else if (cls == CharClass::HexMark) {
                state = State::HexStart;
            } else if (cls == CharClass::Zero) {
                state = State::LeadingZero;
            } else if (cls == CharClass::Digit) {
                decimal = static_cast<std::uint64_t>(c - '0');
                state = State::Decimal;
            } else {
                state = State::Invalid;
            }
            break;
        case State::LeadingZero:
        case State::Decimal:
            if (c == 'x' || c == 'X') {
                state = state == State::LeadingZero ? State::HexStart : State::Invalid;
            } else if (decimalDigit) {
                decimal = decimal * 10 + static_cast<std::uint64_t>(c - '0');
                if (decimal > (std::uint64_t{1} << 31))
                    decimal = (std::uint64_t{1} << 31) + 1;
                state = State::Decimal;
            } else {
                state = State::Invalid;
            }
            break;
        case State::HexStart:
        case State::Hex:
            if (!hexDigit) {
                state = State::Invalid;
                break;
            }
            {
                const std::uint64_t digit = decimalDigit ? static_cast<std::uint64_t>(c - '0')
                                                         : static_cast<std::uint64_t>((c | 0x20) - 'a' + 10);
                if (significantHexDigits > 0 || digit != 0)
                    ++significantHexDigits;
                pattern = pattern * 16 + digit;
                if (significantHexDigits > 8)
                    state = State::Invalid;
                else
                    state = State::Hex;
            }
            break;
        case State::Invalid:
            break;
        }
    }

    constexpr std::int64_t kTwoTo31 = std::int64_t{1} << 31;
    constexpr std::int64_t kTwoTo32 = std::int64_t{1} << 32;
    switch (state) {
    case State::LeadingZero:
        return 0;
    case State::Decimal: {
        const std::int64_t magnitude = static_cast<std::int64_t>(decimal);
        if (negative)
            return magnitude <= kTwoTo31 ? std::optional<std::int64_t>(-magnitude) : std::nullopt;
        return magnitude < kTwoTo31 ? std::optional<std::int64_t>(magnitude) : std::nullopt;
    }
    case State::Hex: {
        std::int64_t bits = static_cast<std::int64_t>(pattern);
        if (negative)
            bits = (kTwoTo32 - bits) % kTwoTo32;
        return bits >= kTwoTo31 ? bits - kTwoTo32 : bits;
    }
    default:
        return std::nullopt;
    }
}

// The text of a table distance: every one is a multiple of a tenth well
// inside 15 significant digits, so it is written with one decimal, or none
// when it is whole, and never as "-0".
std::string modelDistanceText(double distance, std::string_view separator)
{
    const long long tenths = std::llround(distance * 10);
    const unsigned long long magnitude = tenths < 0 ? 0ull - static_cast<unsigned long long>(tenths)
                                                    : static_cast<unsigned long long>(tenths);
    std::string text = tenths < 0 ? "-" : "";
    text += std::to_string(magnitude / 10);
    if (magnitude % 10 != 0) {
        text += separator;
        text += static_cast<char>('0' + magnitude % 10);
    }
    return text;
}

std::string convertMessage(std::string_view text)
{
    return "'" + std::string(text) + "' is not a valid integer value";
}

std::string rangeMessage()
{
    return "Количество ладов должно быть от " + std::to_string(fretcalc::kMinFretCount) + " до " +
           std::to_string(fretcalc::kMaxFretCount);
}

void checkReading(std::string_view text, std::optional<std::int64_t> model)
{
    const std::optional<std::int32_t> value = fretcalc::parseWholeNumber(text);
    require(value.has_value() == model.has_value(), "whole numbers are valid as the model says");
    if (value) {
        require(*value == *model, "whole numbers read as the model reads them");
        std::string written;
        fretcalc::appendWholeNumber(written, *value);
        require(fretcalc::parseWholeNumber(written) == value, "whole numbers read back");
    }
}

enum class Answer { Rows, ConvertError, RangeError };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::size_t split = (data[0] >> 1) % (rest.size() + 1);
    const std::string_view scaleText = rest.substr(0, split);
    const std::string_view countText = rest.substr(split);
    const std::string_view separator = (data[0] & 1) ? "," : ".";

    const std::optional<std::int64_t> scale = modelReading(scaleText);
    const std::optional<std::int64_t> count = modelReading(countText);
    checkReading(scaleText, scale);
    checkReading(countText, count);
    const Answer expected = !scale || !count         ? Answer::ConvertError
                            : *count < fretcalc::kMinFretCount || *count > fretcalc::kMaxFretCount ? Answer::RangeError
                                                                                                   : Answer::Rows;

    try {
        const std::vector<fretcalc::FretRow> rows = fretcalc::CalculateFretTable(scaleText, countText, separator);
        require(expected == Answer::Rows, "a table only for whole numbers and a count that is served");
        require(rows.size() == static_cast<std::size_t>(*count), "one row per fret");
        const std::vector<double> exact =
            fretcalc::testing::exactDistances(static_cast<std::int32_t>(*scale), static_cast<std::int32_t>(*count));
        const std::string indent(23, ' ');
        for (std::size_t i = 0; i < rows.size(); ++i) {
            require(rows[i].fretNumber == static_cast<std::int32_t>(i + 1), "fret numbers in order");
            require(rows[i].numberText == "    " + std::to_string(i + 1), "number text");
            require(std::bit_cast<std::uint64_t>(rows[i].distance) == std::bit_cast<std::uint64_t>(exact[i]),
                    "the distances of the scale length read, bit for bit those of the exact reference");
            require(rows[i].distanceText == indent + modelDistanceText(rows[i].distance, separator), "distance text");
        }
    } catch (const fretcalc::EConvertError &error) {
        require(expected == Answer::ConvertError, "a conversion error only for a text that is not a whole number");
        require(error.message() == convertMessage(scale ? countText : scaleText), "conversion message");
        require(error.text() == (scale ? countText : scaleText), "the text quoted, as data");
    } catch (const fretcalc::EFretCountError &error) {
        require(expected == Answer::RangeError, "a range error only for a count outside those served");
        require(error.message() == rangeMessage(), "range message");
    } catch (...) {
        require(false, "an answer of no known class");
    }
    return 0;
}
