#include "cli/command_line.h"

#include "cli/cli_messages.h"
#include "cli/command_registry.h"
#include "cli/control_report.h"
#include "service/failure.h"
#include "service/name_match.h"
#include "service/file_io.h"
#include "cli/option_checks.h"
#include "host/sim_cameras.h"
#include "service/text_format.h"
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
constexpr char kDeviceHelp[] =
    "The camera: its index, identity (serial:..., port:..., sim:N), serial, port path, "
    "/dev/videoN or a part of its name that only it has; 'all' runs the command on every camera";

bool IsCommandName(const std::string &token) {
    return FindCommand(token) != nullptr;
}

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const CommandEntry &entry : Commands()) names.push_back(entry.name);
    return names;
}

std::string UnknownCommand(const std::string &name) {
    return "unknown command '" + name + "'" + DidYouMean(name, CommandNames()) +
           " (zmractl --help lists them)";
}

// "gain: '99' is outside 1 to 32" stays as it is under the command "gain",
// and so does "gpio 1: ..." under "gpio"; anything else gets the command's
// name in front.
std::string Prefixed(const std::string &command, const std::string &message) {
    if (message.rfind(command + ":", 0) == 0 || message.rfind(command + " ", 0) == 0) {
        return message;
    }
    return command + ": " + message;
}

// One script line as words: blanks separate words, '...' and "..." quote
// them, and a '#' outside quotes starts a comment that runs to the end of
// the line. A quote left open is an error.
std::vector<std::string> ScriptWords(const std::string &line, const std::string &origin) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : line) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == '#') {
            break;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != 0) {
        throw BadInput(origin + ": a " + (quote == '"' ? "double" : "single") +
                       " quote is not closed");
    }
    if (inWord) words.push_back(word);
    return words;
}

bool IsWholeNumber(const std::string &token) {
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Each line longer than a terminal's wrapped, under its own indentation.
std::string WrappedLines(const std::string &text) {
    std::istringstream lines(text);
    std::string wrapped;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() <= 79) {
            wrapped += line + '\n';
            continue;
        }
        const size_t indent = line.find_first_not_of(' ');
        wrapped += Wrap(line, indent == std::string::npos ? 0 : indent);
    }
    return wrapped;
}

std::string Footer() {
    std::ostringstream text;
    text << "Commands (zmractl COMMAND --help tells more):\n";
    for (const CommandEntry &entry : Commands()) {
        text << "  " << entry.name
             << std::string(entry.name.size() < 12 ? 12 - entry.name.size() : 1, ' ')
             << entry.summary << '\n';
    }
    text << "\nWhat the controls take (zmractl controls shows what a camera holds):\n"
         << ControlRangesHelp()
         << "\n"
            "A set reads the value back and prints what was asked and what the camera\n"
            "holds ('gain: set 2 -> camera holds 1.9375'), with 'clamped to' when the two\n"
            "are further apart than the rounding above; ae, awb and lock cannot be read\n"
            "back. Failures read 'zmractl: COMMAND: what happened (code)'; with --json\n"
            "every result and failure is one JSON object with \"schema\": 1, a failure\n"
            "with \"ok\": false, \"error\" and \"exit\".\n"
            "\n"
            "Separate several commands with a lone '+'; they run in order against one\n"
            "loaded library and stop at the first failure. Every command is checked\n"
            "before the first one runs. Names of commands and controls do not depend on\n"
            "case. In a script, '#' outside quotes starts a comment.\n"
            "\n"
            "Exit status: 0 success; 1 the camera or library failed (the result code is\n"
            "printed); 2 bad input; 3 a file could not be read or written; 4 the library\n"
            "could not be loaded or lacks a function; 5 the feature is not in this build\n"
            "of zmractl; 6 the camera is gone (no longer listed), and no other camera was\n"
            "driven in its place.\n"
            "\n"
            "--device takes an index, an identity from 'zmractl list' (serial:..., port:...,\n"
            "sim:N), a serial, a port path, a /dev/videoN or a part of a name; 'all' runs\n"
            "each command on every camera.\n";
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
        if (args[i] == "--sim" && (i + 1 == args.size() || !IsWholeNumber(args[i + 1]))) {
            args[i] = "--sim=1";
        }
    }
    return args;
}

void AddTargetOptions(CLI::App &app, const Command &command, Target &target) {
    if (!command.NeedsCamera()) return;
    app.add_option("-d,--device", target.device, kDeviceHelp)->type_name("CAMERA");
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

class Planner {
public:
    Planner(const Target &defaults, std::istream &standardInput, bool json)
        : defaults_(defaults), standardInput_(standardInput), json_(json) {}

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
        Group(group, origin, depth);
    }

    Plan Finish() { return std::move(plan_); }

private:
    void Group(const std::vector<std::string> &group, const std::string &origin, int depth) {
        if (group.empty()) throw BadInput(At(origin, "a '+' with no command on one side"));
        const CommandEntry *entry = FindCommand(group[0]);
        if (entry == nullptr) throw BadInput(At(origin, UnknownCommand(group[0])));
        if (entry->name == kRunCommand) {
            Script(group, origin, depth);
            return;
        }
        PlannedCommand planned{entry->make(), defaults_, origin};
        CLI::App app(entry->summary, "zmractl " + entry->name);
        if (!entry->description.empty()) app.footer(WrappedLines(entry->description));
        AddTargetOptions(app, *planned.command, planned.target);
        planned.command->Define(app);
        if (!Parse(app, group, entry->name, origin)) return;
        try {
            PrepareContext context{planned.target, standardInput_, json_};
            planned.command->Prepare(context);
        } catch (const Failure &failure) {
            throw Failure(failure.Status(),
                          At(origin, Prefixed(planned.command->Name(), failure.what())));
        }
        plan_.commands.push_back(std::move(planned));
    }

    void Script(const std::vector<std::string> &group, const std::string &origin, int depth) {
        std::string file;
        CLI::App app("Run the commands of FILE, one command line per line", "zmractl run");
        app.add_option("file", file, "The script; '-' reads standard input")->required();
        if (!Parse(app, group, kRunCommand, origin)) return;
        if (depth >= kDeepestScript) {
            throw BadInput(At(origin, "run: scripts nested more than " +
                                          std::to_string(kDeepestScript) +
                                          " deep (does a script run itself?)"));
        }
        std::string text;
        try {
            text = file == "-" ? ReadStream(standardInput_.Take("a script (run -)"))
                               : ReadScriptText(file);
        } catch (const Failure &failure) {
            throw Failure(failure.Status(), At(origin, "run: " + std::string(failure.what())));
        }
        const std::string name = file == "-" ? "<stdin>" : file;
        std::istringstream lines(text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string lineOrigin = name + ":" + std::to_string(number);
            const std::vector<std::string> words = ScriptWords(line, lineOrigin);
            if (words.empty()) continue;
            Tokens(words, lineOrigin, depth + 1);
        }
    }

    // False when the command asked for help (its text is kept).
    bool Parse(CLI::App &app, const std::vector<std::string> &group, const std::string &name,
               const std::string &origin) {
        try {
            app.parse(Reversed(std::vector<std::string>(group.begin() + 1, group.end())));
            return true;
        } catch (const CLI::CallForHelp &) {
            if (plan_.help.empty()) plan_.help = app.help();
            return false;
        } catch (const CLI::ParseError &error) {
            throw BadInput(At(origin, name + ": " + OwnWords(error, app, name)));
        }
    }

    Target defaults_;
    StandardInput standardInput_;
    bool json_;
    Plan plan_;
};

}  // namespace

GlobalOptions ParseGlobalOptions(const std::vector<std::string> &args) {
    GlobalOptions options;
    const auto firstCommand = std::find_if(args.begin(), args.end(), [](const std::string &token) {
        return IsCommandName(token) || token == kSeparator;
    });
    options.commandTokens.assign(firstCommand, args.end());

    CLI::App app(
        "zmractl drives a camera of the zMRA controller family through the "
        "zMRAEAWBCtrl library.",
        "zmractl");
    app.formatter(std::make_shared<ToolFormatter>());
    app.footer(Footer());
    app.allow_extras();
    int simCameras = 1;
    CLI::Option *sim = app.add_option("--sim", simCameras,
                                      "Register N simulated cameras (1 by default) for this run")
                           ->type_name("[N]")
                           ->check(CLI::Range(1, SimCameras::kMaxCount));
    app.add_option("-d,--device", options.defaults.device,
                   std::string(kDeviceHelp) + " (0 by default)")
        ->type_name("CAMERA");
    app.add_option("--sensor-type", options.defaults.sensorType,
                   "The sensor model, 0 (default) or 1")
        ->check(CLI::Range(0, 1));
    app.add_option("--sensor", options.defaults.sensor,
                   "For exposure and gains: 0 the first sensor (default), 1 the second, 2 both")
        ->check(CLI::Range(0, 2));
    app.add_flag("--json", options.json,
                 "Machine-readable output: one JSON object per line, failures included");
    bool all = false;
    app.add_flag("--all", all, "Show every control with its value first (the controls command)");
    app.add_option("--library", options.libraryPath,
                   "The library to load (default: the one next to zmractl, else the installed one)");
    app.add_flag("--version", options.version,
                 "Print the versions of zmractl and of the library it loads, and exit");
    // As with most tools, an option given twice takes its last value.
    for (CLI::Option *option : app.get_options()) {
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }

    try {
        app.parse(Reversed(WithSimCountSpelledOut({args.begin(), firstCommand})));
    } catch (const CLI::CallForHelp &) {
        options.help = app.help();
        return options;
    } catch (const CLI::ParseError &error) {
        throw BadInput(OwnWords(error, app, "zmractl"));
    }
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        const std::string &extra = extras.front();
        throw BadInput(extra.rfind('-', 0) == 0
                           ? "unknown option '" + extra + "' (zmractl --help lists them)"
                           : UnknownCommand(extra));
    }
    if (sim->count() > 0) options.simCameras = simCameras;
    if (all) {
        std::vector<std::string> tokens = {"controls"};
        if (!options.commandTokens.empty()) tokens.push_back(kSeparator);
        tokens.insert(tokens.end(), options.commandTokens.begin(), options.commandTokens.end());
        options.commandTokens = tokens;
    }
    return options;
}

bool AsksForJson(const std::vector<std::string> &args) {
    for (const std::string &token : args) {
        if (IsCommandName(token) || token == kSeparator) return false;
        if (token == "--json") return true;
    }
    return false;
}

Plan PlanCommands(const std::vector<std::string> &tokens, const Target &defaults,
                  std::istream &standardInput, bool json) {
    Planner planner(defaults, standardInput, json);
    if (tokens.empty()) throw BadInput("no command given (zmractl --help lists them)");
    planner.Tokens(tokens, "", 0);
    return planner.Finish();
}

}  // namespace zmractl
