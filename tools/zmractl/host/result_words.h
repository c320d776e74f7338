// The library's result codes in words.
#pragma once

#include <cstdint>
#include <string>

namespace zmractl {

// "register read failed" for -21, and so on; unknown codes are said to be so.
std::string ResultWords(int32_t code);

// "register read failed (-21)".
std::string DescribeResult(int32_t code);

}  // namespace zmractl
