/*
 * Rewords a CLI11 parse error by matching its English text against a table of patterns. A missing
 * subcommand is answered first from the parser itself; other messages go through the table, then
 * may gain a spelling suggestion, and last lose a repeated command name. Text that no pattern
 * matches passes through in CLI11's wording.
 */
#include "cli/cli_messages.h"

#include "service/name_match.h"

#include <regex>

namespace zmractl {
namespace {

struct Rewrite {
    std::regex pattern;
    const char *replacement;
};

// Each of CLI11's texts that a user can meet, and how zmractl says it.
const std::vector<Rewrite> &Rewrites() {
    // Built once, on first use. Order matters because the first match wins: "not expected: 5
    // --foo" must reach the option rule before the general argument rule, and "1 required" must
    // come before the rule for any count.
    static const std::vector<Rewrite> rewrites = {
        // (The arguments reach CLI11 last first: an option may come after its value.)
        {std::regex("^The following arguments? (was|were) not expected: (?:\\S+ )*?(-\\S*).*$"),
         "unknown option '$2'"},
        {std::regex("^The following arguments? (was|were) not expected: (.*)$"),
         "unexpected argument '$2'"},
        {std::regex("^(.*): Value (.*) not in range (.*) to (.*)$"), "$1: '$2' is outside $3 to $4"},
        {std::regex("^(.*): (.*) not in \\{(.*)\\}$"), "$1: '$2' is not one of $3"},
        {std::regex("^(.*): At least (\\d+) required but received (\\d+)$"),
         "$1: needs $2 values, got $3"},
        {std::regex("^(.*): At Most (\\d+) required but received (\\d+)$"),
         "$1: at most $2 expected, got $3"},
        {std::regex("^(.*): 1 required (.*) missing$"), "$1: needs a value"},
        {std::regex("^(.*): (\\d+) required (.*) missing$"), "$1: needs $2 values"},
        {std::regex("^Could not convert: (.*) = (.*)$"), "$1: '$2' is not a valid value"},
        {std::regex("^The value (.*) is not an allowed value for (.*)$"),
         "$2: '$1' is not allowed"},
        {std::regex("^(.*) is required$"), "$1 is missing"},
        {std::regex("^(.*) requires (.*)$"), "$1 needs $2"},
        {std::regex("^(.*) excludes (.*)$"), "$1 cannot go with $2"},
        {std::regex("^(.*): too many inputs for a flag$"), "$1 takes no value"},
        {std::regex("^(.*): Should be true/false or a number$"), "$1 takes no value"},
    };
    return rewrites;
}

std::string SubcommandNames(const CLI::App &app) {
    std::string names;
    // The empty filter makes CLI11 return every defined subcommand, not just those that were
    // parsed.
    for (const CLI::App *sub : app.get_subcommands({})) {
        if (!names.empty()) names += ", ";
        names += sub->get_name();
    }
    return names;
}

}  // namespace

std::vector<std::string> OptionNames(const CLI::App &app) {
    std::vector<std::string> names;
    for (const CLI::Option *option : app.get_options()) {
        // CLI11 keeps long names without dashes; they are put back so that the names compare with
        // what was typed.
        for (const std::string &name : option->get_lnames()) names.push_back("--" + name);
    }
    return names;
}

std::string OwnWords(const CLI::ParseError &error, const CLI::App &app,
                     const std::string &command) {
    std::string message = error.what();
    // Handled ahead of the table, whose "is required" rule would otherwise turn this into "A
    // subcommand is missing" and list no choices.
    if (message.rfind("A subcommand", 0) == 0 || message.rfind("Requires at least 1 subcommand", 0) == 0) {
        return "what to do is missing (one of: " + SubcommandNames(app) + ")";
    }
    for (const Rewrite &rewrite : Rewrites()) {
        if (std::regex_match(message, rewrite.pattern)) {
            message = std::regex_replace(message, rewrite.pattern, rewrite.replacement);
            // Stops here so that text already reworded is not matched again by a later rule.
            break;
        }
    }
    // Matches the reworded text, so it depends on the table's exact "unknown option" phrase. Only
    // options typed with two dashes get a suggestion.
    static const std::regex unknownOption("^unknown option '(--[^']*)'$");
    std::smatch typed;
    if (std::regex_match(message, typed, unknownOption)) {
        // Drops an attached value, so "--devcie=1" is compared as "--devcie"; without '=' the
        // whole word is kept.
        const std::string option = typed[1].str().substr(0, typed[1].str().find('='));
        message += DidYouMean(option, OptionNames(app));
    }
    const std::string doubled = command + ": ";
    // Under the command "gain", "gain: '99' is outside 1 to 32" becomes "'99' is outside 1 to 32".
    if (message.rfind(doubled, 0) == 0) message = message.substr(doubled.size());
    return message;
}

}  // namespace zmractl
