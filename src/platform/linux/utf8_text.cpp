/*
 * Converts between UTF-8 and UTF-16 through single code points, replacing malformed input instead
 * of failing. Decoding takes a length and first bits from the lead byte, folds in the continuation
 * bytes, checks the result, and appends one or two UTF-16 units. Encoding joins surrogate pairs
 * first and then picks the byte count from the size of the code point. Neither direction keeps
 * state between calls, and empty input gives empty output.
 */
#include "utf8_text.h"

namespace zmra::platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The length of the sequence that `lead` starts and the bits it carries,
// or 0 for a byte that cannot lead one.
size_t SequenceLength(unsigned char lead, char32_t &bits) {
    // C0 and C1 are left out because they could only start overlong forms, and F5 upwards because
    // the result would pass U+10FFFF.
    if (lead < 0x80) { bits = lead; return 1; }
    if (lead >= 0xC2 && lead < 0xE0) { bits = lead & 0x1Fu; return 2; }
    if (lead >= 0xE0 && lead < 0xF0) { bits = lead & 0x0Fu; return 3; }
    if (lead >= 0xF0 && lead < 0xF5) { bits = lead & 0x07u; return 4; }
    return 0;
}

// Rejects overlong forms, surrogates and values above U+10FFFF. `length` indexes the table, so it
// must be 1 to 4; the caller tests for 0 first.
bool IsShortestForm(char32_t code, size_t length) {
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

void Append(std::u16string &out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string &text) {
    std::u16string out;
    size_t at = 0;
    while (at < text.size()) {
        char32_t code = 0;
        const size_t length = SequenceLength(static_cast<unsigned char>(text[at]), code);
        size_t taken = 1;
        bool valid = length != 0 && at + length <= text.size();
        for (; valid && taken < length; ++taken) {
            const auto unit = static_cast<unsigned char>(text[at + taken]);
            // For E2 82 AC, `code` goes from 0x2 to 0x82 to 0x20AC.
            if ((unit & 0xC0u) != 0x80u) valid = false;
            else code = (code << 6) | (unit & 0x3Fu);
        }
        if (valid && IsShortestForm(code, length)) {
            Append(out, code);
            at += length;
        } else {
            out += kReplacement;
            // Skips just the one byte, so a valid character right after a broken lead byte is
            // still decoded. A cut-off E2 82 gives two replacements.
            at += 1;
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        const bool high = code >= 0xD800 && code <= 0xDBFF;
        const bool low = code >= 0xDC00 && code <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            // The low half is used up here; otherwise the next round would see it as a lone
            // surrogate.
            ++i;
        } else if (high || low) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace zmra::platform
