// A hexdump of a block of bytes, sixteen to a line:
//   0000  7a 4d 52 41 2d 53 49 4d  20 61 72 65 61 20 32 30  |zMRA-SIM area 20|
// offset in hexadecimal, the bytes in two groups of eight, then the bytes
// as ASCII with '.' for anything not printable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zmractl {

std::string Hexdump(const std::vector<uint8_t> &bytes);

}  // namespace zmractl
