// Checks that CLI11 options share: numbers in range, and integers that read
// as people write them.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zmractl {

// A finite number from `lowest` to `highest`; "nan" and "inf" are refused.
CLI::Validator FiniteBetween(double lowest, double highest);

// Integers in decimal or with 0x in hexadecimal. A leading zero does not
// make a number octal: "010" is ten.
CLI::Validator DecimalOrHex();

}  // namespace zmractl
