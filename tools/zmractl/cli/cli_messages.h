// CLI11's parse errors in zmractl's own words: "'3' is outside 1 to 2"
// rather than "Value 3 not in range 1 to 2", "unexpected argument '2'"
// rather than "The following argument was not expected: 2".
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace zmractl {

// The message of `error` raised while parsing `app`, the command's parser
// named `command`. A positional argument named like the command itself
// ("gain" of gain) is not named twice.
// An unknown option gets the closest of `app`'s options ("did you mean
// '--device'?").
std::string OwnWords(const CLI::ParseError &error, const CLI::App &app, const std::string &command);

// Every option of `app` as typed: "--device", "-j".
std::vector<std::string> OptionNames(const CLI::App &app);

}  // namespace zmractl
