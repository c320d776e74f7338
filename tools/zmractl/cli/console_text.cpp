/*
 * Turns UTF-8 into ASCII, a whole string through AsciiText or a stream byte by byte through
 * AsciiStreamBuffer. AsciiText cuts its input into sequences by their first byte, gives each whole
 * one to Spell and writes '?' for a broken one. The stream buffer gathers a character's bytes in
 * pending_ and hands them to AsciiText once complete, so both ways spell alike.
 */
#include "cli/console_text.h"

namespace zmractl {
namespace {

// The characters zmractl itself writes, spelled in ASCII.
struct Spelling {
    char32_t character;
    const char *ascii;
};
constexpr Spelling kSpellings[] = {{U'\u2192', "->"}, {U'\u2026', "..."}};

// How many bytes a sequence that starts with `lead` has; 0 for a byte
// that cannot start one.
size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// One whole character's bytes in ASCII.
std::string Spell(const std::string &bytes) {
    if (bytes.size() == 1) return bytes;
    // The shift leaves the lead byte's payload bits: for the three bytes E2 86 92 the mask is
    // 0x0F, which gives 2, and the loop adds six bits a byte: 0x86, then 0x2192, the arrow.
    char32_t character = static_cast<unsigned char>(bytes[0]) & (0x7F >> bytes.size());
    for (size_t i = 1; i < bytes.size(); ++i) {
        character = character << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    }
    for (const Spelling &spelling : kSpellings) {
        if (spelling.character == character) return spelling.ascii;
    }
    return "?";
}

}  // namespace

std::string AsciiText(const std::string &text) {
    std::string ascii;
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = SequenceLength(static_cast<unsigned char>(text[i]));
        // Counts the bytes that really belong to the sequence and stops at the first that does not
        // continue it, so E2 followed by 'A' gives "?A" and the 'A' is kept.
        size_t whole = length == 0 ? 0 : 1;
        while (whole > 0 && whole < length && i + whole < text.size() &&
               IsContinuation(static_cast<unsigned char>(text[i + whole])))
            ++whole;
        if (length == 0 || whole < length) {
            ascii += '?';  // a stray or cut-short sequence: one '?' for its bytes
            i += whole == 0 ? 1 : whole;
            continue;
        }
        ascii += Spell(text.substr(i, length));
        i += length;
    }
    return ascii;
}

void AsciiStreamBuffer::Put(const std::string &text) {
    const auto size = static_cast<std::streamsize>(text.size());
    // A short write is remembered for good: every later overflow and sync then reports failure.
    if (target_->sputn(text.data(), size) != size) failed_ = true;
}

AsciiStreamBuffer::int_type AsciiStreamBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const auto byte = static_cast<unsigned char>(traits_type::to_char_type(c));
    if (!pending_.empty() && !IsContinuation(byte)) {
        Put("?");  // the character before was cut short
        pending_.clear();
    }
    pending_ += static_cast<char>(byte);
    const size_t length = SequenceLength(static_cast<unsigned char>(pending_[0]));
    // A byte that cannot start a character has length 0 and goes out at once as '?' instead of
    // waiting for more.
    if (length == 0 || pending_.size() >= length) {
        Put(AsciiText(pending_));
        pending_.clear();
    }
    return failed_ ? traits_type::eof() : c;
}

// Bytes in pending_ stay there, so a flush in the middle of a character does not break it.
int AsciiStreamBuffer::sync() {
    const bool flushed = target_->pubsync() == 0;
    return flushed && !failed_ ? 0 : -1;
}

}  // namespace zmractl
