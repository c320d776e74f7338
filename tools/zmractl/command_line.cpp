/*
 * Turns the argument list into global options and then into a plan of commands that are parsed and
 * prepared but not yet run. ParseGlobalOptions cuts the list at the first command name or '+',
 * parses what lies before it and keeps the rest as commandTokens. PlanCommands lets a Planner
 * split such tokens at each '+' and give every group a parser of its own; the lines of a script go
 * through the same path. Bad input leaves as an exception that names the script line, if there is
 * one, while a request for help is kept as text.
 */
#include "command_line.h"

#include "command_registry.h"
#include "failure.h"
#include "file_io.h"
#include "option_checks.h"
#include "sim_cameras.h"
#include "zMRAEAWBCtrl.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace zmractl {
namespace {

constexpr char kSeparator[] = "+";
constexpr char kRunCommand[] = "run";
// A script that runs itself would never end.
constexpr int kDeepestScript = 8;

// The run command is tested apart because Planner handles it itself, without a CommandEntry.
bool IsCommandName(const std::string &token) {
    return token == kRunCommand || FindCommand(token) != nullptr;
}

// Digits only: "12" passes, while "-1", "1.5" and the empty word do not. The cast is needed
// because isdigit is undefined for negative char values.
bool IsWholeNumber(const std::string &token) {
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

std::string Footer() {
    std::ostringstream text;
    text << "Commands (zmractl COMMAND --help tells more):\n";
    for (const CommandEntry &entry : Commands()) {
        // Pads names to 12 columns: "flash" gets 7 spaces, and a name of 12 characters or more
        // gets one.
        text << "  " << entry.name
             << std::string(entry.name.size() < 12 ? 12 - entry.name.size() : 1, ' ')
             << entry.summary << '\n';
    }
    text << "  run         Run the commands of FILE, one per line ('-' reads standard input)\n"
            "\n"
            "Separate several commands with a lone '+'; they run in order against one\n"
            "loaded library and stop at the first failure. Every command is checked\n"
            "before the first one runs.\n"
            "\n"
            "Exit status: 0 success; 1 the camera or library failed (the result code is\n"
            "printed); 2 bad input; 3 a file could not be read or written; 4 the library\n"
            "could not be loaded or lacks a function.\n";
    return text.str();
}

// The usage line of the whole tool, which CLI11 cannot derive: the
// commands are parsed one by one, each by a parser of its own.
class ToolFormatter final : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App *, std::string) const override {
        return "Usage: zmractl [OPTIONS] COMMAND [ARGS] [+ COMMAND [ARGS]]...\n";
    }
};

// "--sim" takes a count only when one follows: "--sim list" is one camera.
std::vector<std::string> WithSimCountSpelledOut(std::vector<std::string> args) {
    for (size_t i = 0; i < args.size(); ++i) {
        // The commands are already cut off here, so in "--sim list" the option stands last and
        // becomes "--sim=1". "--sim --json" changes the same way, while "--sim 3" stays as it is.
        // "--sim 0" stays too and then fails the range check.
        if (args[i] == "--sim" && (i + 1 == args.size() || !IsWholeNumber(args[i + 1]))) {
            args[i] = "--sim=1";
        }
    }
    return args;
}

// Binds the options to `target`, which already holds the defaults; an option that is not given
// leaves its field alone.
void AddTargetOptions(CLI::App &app, const Command &command, Target &target) {
    if (!command.NeedsCamera()) return;
    // CLI11 puts a transform ahead of the checks added earlier, so the range check sees the
    // converted text although it is written first.
    app.add_option("--device", target.device, "The camera's index in the list")
        ->check(CLI::Range(0, ZMRA_MAX_DEVICES - 1))
        ->transform(DecimalOrHex());
    app.add_option("--sensor-type", target.sensorType, "The sensor model, 0 or 1")
        ->check(CLI::Range(0, 1));
    if (command.SelectsSensor()) {
        app.add_option("--sensor", target.sensor, "0 the first sensor, 1 the second, 2 both")
            ->check(CLI::Range(0, 2));
    }
}

std::string At(const std::string &origin, const std::string &message) {
    return origin.empty() ? message : origin + ": " + message;
}

// CLI11 takes its arguments last first.
std::vector<std::string> Reversed(std::vector<std::string> args) {
    std::reverse(args.begin(), args.end());
    return args;
}

// Builds one Plan by recursion: Tokens splits into groups, Group plans a command or calls Script,
// and Script feeds each line back to Tokens. An exception anywhere skips Finish, so a partly built
// plan never gets out.
class Planner {
public:
    Planner(const Target &defaults, std::istream &standardInput)
        : defaults_(defaults), standardInput_(standardInput) {}

    void Tokens(const std::vector<std::string> &tokens, const std::string &origin, int depth) {
        std::vector<std::string> group;
        for (const std::string &token : tokens) {
            if (token == kSeparator) {
                Group(group, origin, depth);
                group.clear();
            } else {
                group.push_back(token);
            }
        }
        // The last group has no '+' after it. It is passed on even when empty, which is how "list
        // +" is rejected.
        Group(group, origin, depth);
    }

    // Moves the plan out, so call it once, after the last Tokens.
    Plan Finish() { return std::move(plan_); }

private:
    void Group(const std::vector<std::string> &group, const std::string &origin, int depth) {
        if (group.empty()) throw BadInput(At(origin, "a '+' with no command on one side"));
        if (group[0] == kRunCommand) {
            Script(group, origin, depth);
            return;
        }
        const CommandEntry *entry = FindCommand(group[0]);
        if (entry == nullptr) {
            throw BadInput(
                At(origin, "unknown command '" + group[0] + "' (zmractl --help lists them)"));
        }
        // Each command starts from its own copy of the global defaults. A --sensor 1 before the
        // first command thus holds for every group that does not give its own, and one group's
        // options do not leak into the next.
        PlannedCommand planned{entry->make(), defaults_, origin};
        CLI::App app(entry->summary, "zmractl " + entry->name);
        // The parser keeps references into `planned` and its command, so `planned` may be moved
        // into the plan only after parsing.
        AddTargetOptions(app, *planned.command, planned.target);
        planned.command->Define(app);
        // A command that asked for help is not prepared or added. Planning goes on with the next
        // group, so a mistake further on still throws.
        if (!Parse(app, group, entry->name, origin)) return;
        try {
            planned.command->Prepare();
        } catch (const Failure &failure) {
            // Rethrown with the same status, so that adding the origin and the command name does
            // not change the exit status.
            throw Failure(failure.Status(),
                          At(origin, planned.command->Name() + ": " + failure.what()));
        }
        plan_.commands.push_back(std::move(planned));
    }

    void Script(const std::vector<std::string> &group, const std::string &origin, int depth) {
        std::string file;
        CLI::App app("Run the commands of FILE, one command line per line", "zmractl run");
        app.add_option("file", file, "The script; '-' reads standard input")->required();
        if (!Parse(app, group, kRunCommand, origin)) return;
        // The command line has depth 0 and each script adds 1. A run at depth 7 is still accepted
        // and its lines get depth 8; a run among those is refused, before its file is read.
        if (depth >= kDeepestScript) {
            throw BadInput(At(origin, "run: scripts nested more than " +
                                          std::to_string(kDeepestScript) +
                                          " deep (does a script run itself?)"));
        }
        std::string text;
        try {
            text = ReadScriptText(file, standardInput_);
        } catch (const Failure &failure) {
            throw Failure(failure.Status(), At(origin, "run: " + std::string(failure.what())));
        }
        const std::string name = file == "-" ? "<stdin>" : file;
        std::istringstream lines(text);
        std::string line;
        // The number also counts blank and comment lines, so it matches what an editor shows.
        for (int number = 1; std::getline(lines, line); ++number) {
            // getline strips only the '\n'; without this, a script with CRLF line ends would leave
            // a '\r' on its last word.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t first = line.find_first_not_of(" \t");
            // A '#' starts a comment only as the first visible character; later in a line it is
            // part of the command.
            if (first == std::string::npos || line[first] == '#') continue;
            // CLI11's splitter keeps a quoted phrase together as one token, so file names with
            // spaces can be written.
            std::vector<std::string> tokens = CLI::detail::split_up(line);
            tokens.erase(std::remove(tokens.begin(), tokens.end(), std::string{}), tokens.end());
            // The origin becomes this script's own "file:line", replacing that of the run command
            // that led here. A line may itself hold several commands with '+'.
            Tokens(tokens, name + ":" + std::to_string(number), depth + 1);
        }
    }

    // False when the command asked for help (its text is kept).
    bool Parse(CLI::App &app, const std::vector<std::string> &group, const std::string &name,
               const std::string &origin) {
        // CallForHelp is itself a ParseError in CLI11, so it has to be caught first or help would
        // be reported as bad input.
        try {
            // The first word is the command's name, which its parser does not expect.
            app.parse(Reversed(std::vector<std::string>(group.begin() + 1, group.end())));
            return true;
        } catch (const CLI::CallForHelp &) {
            // With several requests for help, the first one wins.
            if (plan_.help.empty()) plan_.help = app.help();
            return false;
        } catch (const CLI::ParseError &error) {
            throw BadInput(At(origin, name + ": " + error.what()));
        }
    }

    Target defaults_;
    std::istream &standardInput_;
    Plan plan_;
};

}  // namespace

GlobalOptions ParseGlobalOptions(const std::vector<std::string> &args) {
    GlobalOptions options;
    const auto firstCommand = std::find_if(args.begin(), args.end(), [](const std::string &token) {
        return IsCommandName(token) || token == kSeparator;
    });
    // With no command in `args` both iterators are the end, and commandTokens stays empty.
    options.commandTokens.assign(firstCommand, args.end());

    CLI::App app(
        "zmractl drives a camera of the zMRA controller family through the "
        "zMRAEAWBCtrl library.",
        "zmractl");
    app.formatter(std::make_shared<ToolFormatter>());
    app.footer(Footer());
    // Lets unknown words through the parser, so that the check after it can tell a mistyped
    // command from a mistyped option.
    app.allow_extras();
    int simCameras = 1;
    CLI::Option *sim = app.add_option("--sim", simCameras,
                                      "Register N simulated cameras (1 by default) for this run")
                           ->type_name("[N]")
                           ->check(CLI::Range(1, SimCameras::kMaxCount));
    app.add_option("--device", options.defaults.device,
                   "The camera's index in the list (0 by default)")
        ->check(CLI::Range(0, ZMRA_MAX_DEVICES - 1))
        ->transform(DecimalOrHex());
    app.add_option("--sensor-type", options.defaults.sensorType,
                   "The sensor model, 0 (default) or 1")
        ->check(CLI::Range(0, 1));
    app.add_option("--sensor", options.defaults.sensor,
                   "For exposure and gains: 0 the first sensor (default), 1 the second, 2 both")
        ->check(CLI::Range(0, 2));
    app.add_flag("--json", options.json, "Machine-readable output: one JSON object per line");
    app.add_option("--library", options.libraryPath,
                   "The library to load (default: the one next to zmractl, else the installed one)");
    app.add_flag("--version", options.version,
                 "Print the versions of zmractl and of the library it loads, and exit");
    // As with most tools, an option given twice takes its last value.
    for (CLI::Option *option : app.get_options()) {
        // Runs after the last option is added, since it reaches only those that exist by now.
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }

    try {
        app.parse(Reversed(WithSimCountSpelledOut({args.begin(), firstCommand})));
    } catch (const CLI::CallForHelp &) {
        // Returns before the check for unknown words, so help is given even beside one.
        options.help = app.help();
        return options;
    } catch (const CLI::ParseError &error) {
        throw BadInput(error.what());
    }
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        const std::string &extra = extras.front();
        throw BadInput(extra.rfind('-', 0) == 0
                           ? "unknown option '" + extra + "' (zmractl --help lists them)"
                           : "unknown command '" + extra + "' (zmractl --help lists them)");
    }
    // The count tells "not given" from the default of 1; without --sim the optional stays empty.
    if (sim->count() > 0) options.simCameras = simCameras;
    return options;
}

Plan PlanCommands(const std::vector<std::string> &tokens, const Target &defaults,
                  std::istream &standardInput) {
    Planner planner(defaults, standardInput);
    // Tested here because Tokens would report an empty list as a misplaced '+'.
    if (tokens.empty()) throw BadInput("no command given (zmractl --help lists them)");
    planner.Tokens(tokens, "", 0);
    return planner.Finish();
}

}  // namespace zmractl
