#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fretcalc {

// Reads the whole of text as a signed 32-bit number, or gives nullopt.
//
//  - Leading spaces (code 32 only) are skipped; a tab or any trailing
//    character, a trailing space included, makes the text invalid.
//  - One sign may follow; nothing may stand between it and the digits.
//  - "$", "x", "X", "0x" or "0X" starts up to eight significant hexadecimal
//    digits, taken as a two's complement pattern: "$FFFFFFFF" -> -1, and "-"
//    negates modulo 2^32: "-$80000000" -> INT32_MIN.
//  - Otherwise decimal, leading zeros allowed (never octal), and the value
//    must lie in the int32 range: "2147483648" is invalid, "-2147483648" is not.
//  - "", spaces alone, a sign alone, and a prefix without digits are invalid.
std::optional<std::int32_t> parseWholeNumber(std::string_view text);

// Plain decimal: no leading zeros, no grouping, "-" before a negative value.
void appendWholeNumber(std::string &out, std::int32_t value);

} // namespace fretcalc
