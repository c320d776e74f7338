/*
 * Builds CLI11 validators, whose functions return an empty string to accept an input and a message
 * to refuse it.
 */
#include "cli/option_checks.h"

#include "service/text_format.h"

#include <cmath>
#include <cctype>
#include <charconv>

namespace zmractl {
namespace {

std::string Shortest(double value) {
    char text[64];
    // Whole numbers below 1e15 are written out, as 100000 and not 1e+05; larger ones keep the
    // short form, which also keeps them within the buffer.
    const bool whole = value == std::floor(value) && std::fabs(value) < 1e15;
    const std::to_chars_result result =
        whole ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
              : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

CLI::Validator FiniteBetween(double lowest, double highest) {
    const std::string range = Shortest(lowest) + " to " + Shortest(highest);
    return CLI::Validator(
        [lowest, highest, range](std::string &input) -> std::string {
            double value = 0;
            if (!CLI::detail::lexical_cast(input, value)) return "'" + input + "' is not a number";
            // NaN compares false with both bounds and would pass without the isfinite test. The
            // bounds themselves are accepted.
            if (!std::isfinite(value) || value < lowest || value > highest) {
                return "'" + input + "' is outside " + range;
            }
            return {};
        },
        "NUMBER in " + range);
}

CLI::Validator DecimalOrHex() {
    CLI::Validator validator(
        [](std::string &input) -> std::string {
            // Rewrites the option's own text, so the later conversion to an integer sees "10" for
            // "010".
            input = WithoutLeadingZeros(input);
            return {};
        },
        "");
    // On a copy of the input the rewriting would be lost.
    validator.non_modifying(false);
    return validator;
}

}  // namespace zmractl
