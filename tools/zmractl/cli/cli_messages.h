// CLI11's parse errors in zmractl's own words: "'3' is outside 1 to 2"
// rather than "Value 3 not in range 1 to 2", "unexpected argument '2'"
// rather than "The following argument was not expected: 2".
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zmractl {

// The message of `error` raised while parsing `app`, the command's parser
// named `command`. A positional argument named like the command itself
// ("gain" of gain) is not named twice.
std::string OwnWords(const CLI::ParseError &error, const CLI::App &app, const std::string &command);

}  // namespace zmractl
