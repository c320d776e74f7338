/*
 * Converts numbers, bytes and text into the forms zmractl prints or puts in JSON. The functions
 * keep no state and need no order of calls; JsonNumber builds on FormatFloat, and Utf16ToUtf8 on
 * the surrogate tests and AppendUtf8.
 */
#include "service/text_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zmractl {

std::string AsciiLower(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool AllDigits(const std::string &text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string Counted(size_t count, const std::string &noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string FormatFloat(float value) {
    char text[64];
    // Whole numbers as people write them: 1000000, not 1e+06.
    const bool whole = std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e9f;
    // Without a format, to_chars picks the shorter of fixed and exponent notation, hence the
    // forced fixed form for whole numbers. The limit of 1e9 keeps that form to nine digits and a
    // sign.
    const std::to_chars_result result =
        whole ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
              : std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero; ptr marks the end of the text.
    return std::string(text, result.ptr);
}

double JsonNumber(float value) {
    // A plain cast of 20.833334f would give about 20.83333396911621; reading the short text gives
    // the double nearest 20.833334.
    return std::strtod(FormatFloat(value).c_str(), nullptr);
}

std::string HexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

std::string HexString(const std::vector<uint8_t> &bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string Wrap(const std::string &line, size_t indent, size_t width) {
    // Cut to the line's length, because substr throws for a start past the end.
    indent = std::min(indent, line.size());
    const std::string margin(indent, ' ');
    std::string text;
    std::string current = line.substr(0, indent);
    bool empty = true;
    std::istringstream words(line.substr(indent));
    for (std::string word; words >> word;) {
        // With width 10, "abcde" and "wxyz" still share a line: 5 + 1 + 4 is 10. A word too long
        // for any line is placed after the margin and runs past the width; `empty` prevents a
        // break before it.
        if (!empty && current.size() + 1 + word.size() > width) {
            text += current + '\n';
            current = margin;
            empty = true;
        }
        if (!empty) current += ' ';
        current += word;
        empty = false;
    }
    return text + current + '\n';
}

namespace {

// Continuation bytes carry six bits each: U+20AC takes the three-byte branch and gives 0xE2 0x82
// 0xAC.
void AppendUtf8(std::string &text, char32_t point) {
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xC0 | (point >> 6));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        text += static_cast<char>(0xE0 | (point >> 12));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (point >> 18));
        text += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string Utf16ToUtf8(const std::u16string &text) {
    constexpr char32_t kReplacement = 0xFFFD;
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200, which is
            // U+1F600. The extra ++i then skips the low half.
            const char32_t point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                   (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            AppendUtf8(result, point);
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(result, kReplacement);
        } else {
            AppendUtf8(result, unit);
        }
    }
    return result;
}

std::string WithoutLeadingZeros(const std::string &number) {
    const size_t digits = (!number.empty() && (number[0] == '-' || number[0] == '+')) ? 1 : 0;
    size_t first = digits;
    // A zero is dropped only when a digit follows, so "000" ends as "0" and "0.5" stays whole. A
    // sign is kept: "+05" becomes "+5".
    while (first + 1 < number.size() && number[first] == '0' &&
           std::isdigit(static_cast<unsigned char>(number[first + 1]))) {
        ++first;
    }
    return number.substr(0, digits) + number.substr(first);
}

}  // namespace zmractl
