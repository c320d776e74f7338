/*
 * Formats bytes as text, one call of Line for each block of sixteen, with Hexdump joining the
 * lines.
 */
#include "cli/hexdump.h"

#include <cstdio>

namespace zmractl {
namespace {

constexpr size_t kBytesPerLine = 16;

bool Printable(uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F;
}

std::string Line(const std::vector<uint8_t> &bytes, size_t offset) {
    char cell[8];
    std::snprintf(cell, sizeof cell, "%04zx ", offset);
    std::string line = cell;
    std::string ascii;
    for (size_t i = 0; i < kBytesPerLine; ++i) {
        if (i == kBytesPerLine / 2) line += ' ';
        if (offset + i < bytes.size()) {
            const uint8_t byte = bytes[offset + i];
            std::snprintf(cell, sizeof cell, " %02x", byte);
            line += cell;
            ascii += Printable(byte) ? static_cast<char>(byte) : '.';
        } else {
            // As wide as a printed byte, so the ASCII column of a short last line stays aligned:
            // 20 bytes leave 4 on the second line and 12 of these blanks.
            line += "   ";
        }
    }
    return line + "  |" + ascii + "|";
}

}  // namespace

std::string Hexdump(const std::vector<uint8_t> &bytes) {
    std::string text;
    for (size_t offset = 0; offset < bytes.size(); offset += kBytesPerLine) {
        // Newlines go between lines only: the last has none, and empty input gives an empty
        // string.
        if (!text.empty()) text += '\n';
        text += Line(bytes, offset);
    }
    return text;
}

}  // namespace zmractl
