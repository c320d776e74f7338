// Small conversions for what zmractl prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zmractl {

// The shortest text that reads back as the same float: 20.833334, 2, 0.5.
std::string FormatFloat(float value);
// "1 setting", "2 settings".
std::string Counted(size_t count, const std::string &noun);

// The same number for JSON, so that 20.833334f prints as 20.833334 and not
// with the digits of its binary expansion.
double JsonNumber(float value);

// "0x1a" style, two digits.
std::string HexByte(uint8_t value);

// Lower-case hexadecimal of every byte, no separators.
std::string HexString(const std::vector<uint8_t> &bytes);

// `line` broken at blanks into lines of at most `width` characters; the
// first `indent` characters stay as they are (a name column) and the later
// lines are indented by as many blanks.
std::string Wrap(const std::string &line, size_t indent = 0, size_t width = 79);

// "010" as "10", "-007" as "-7": a leading zero does not make a
// number octal.
std::string WithoutLeadingZeros(const std::string &number);

// `text` with A-Z as a-z; other bytes, UTF-8 included, stay as they are.
std::string AsciiLower(std::string text);

// One or more of 0-9 and nothing else.
bool AllDigits(const std::string &text);

// A UTF-16 text as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string &text);

}  // namespace zmractl
