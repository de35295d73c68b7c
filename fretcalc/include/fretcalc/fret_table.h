#pragma once

// The fret calculation: the library's one public header.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fretcalc {

struct FretRow {
    std::int32_t fretNumber;  // i, 1..FretCount
    double distance;          // R[i], rounded to a tenth
    std::string numberText;   // UTF-8: four spaces + decimal i
    std::string distanceText; // UTF-8: 23 spaces + real-number text of R[i]
};

// What the core throws: a message for the user. what() is a C string and
// stops at a NUL typed into a text; message() holds every byte.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}

    const char *what() const noexcept override { return message_.c_str(); }
    const std::string &message() const noexcept { return message_; }

private:
    std::string message_;
};

// A text that is not a whole number:
// "'<text>' is not a valid integer value", the text exactly as typed. The
// error says which part of its message the text is: whoever shows the
// message can tell the typed part from the program's words without taking
// the message apart.
class EConvertError : public Exception {
public:
    explicit EConvertError(std::string_view text) : Exception(quoting(text)), textSize_(text.size()) {}

    // Where message() quotes the text, in bytes from its start.
    static constexpr std::size_t kTextAt = 1;
    // The text that is not a whole number, every byte as typed.
    std::string_view text() const noexcept { return std::string_view(message()).substr(kTextAt, textSize_); }

private:
    static std::string quoting(std::string_view text)
    {
        static constexpr std::string_view kAfter = "' is not a valid integer value";
        std::string message;
        message.reserve(kTextAt + text.size() + kAfter.size());
        message += '\'';
        message += text;
        message += kAfter;
        return message;
    }

    std::size_t textSize_;
};

// A whole number of frets outside the counts served.
class EFretCountError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr std::int32_t kMinFretCount = 1;
inline constexpr std::int32_t kMaxFretCount = 100;

// The fret table for the two texts typed into the window: one row per fret,
// in fret order, or nothing at all.
//
// From one fret to the next the vibrating length is divided by SemitoneRatio,
// the 80-bit extended value nearest 1.05946 (sign 0, biased exponent 16383,
// significand 0x879C62A1B5C7CD8A): not the double nearest 1.05946, and not
// 2^(1/12); it exceeds 1.05946 by about 4.9e-20. Each operation is carried out
// at extended precision and each stored value rounded to a double: every
// machine gives the distances, bit for bit, that the x87 unit gives.
//
// The scale length text is read first; if it is not a whole number the error
// quotes it and the fret count text is not looked at. Then the fret count
// text, then its range (kMinFretCount..kMaxFretCount, EFretCountError).
// Scale lengths are not checked: 0 gives zeros and negative ones negative
// distances. decimalSeparator goes into every distance text that has a
// fractional part ("36.4" or "36,4").
std::vector<FretRow> CalculateFretTable(std::string_view scaleLengthText,
                                        std::string_view fretCountText,
                                        std::string_view decimalSeparator = ".");

} // namespace fretcalc
