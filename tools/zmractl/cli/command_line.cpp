#include "cli/command_line.h"

#include "cli/cli_messages.h"
#include "cli/command_registry.h"
#include "cli/control_report.h"
#include "service/failure.h"
#include "service/name_match.h"
#include "service/file_io.h"
#include "cli/option_checks.h"
#include "host/library_loader.h"
#include "host/sim_cameras.h"
#include "service/text_format.h"
#include "zMRAEAWBCtrl.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <cstdlib>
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

// Where a command came from: the command line, or a script's line. The
// text is made only for a message.
struct Where {
    const std::string *script = nullptr;  // null: the command line
    uint32_t line = 0;

    std::string Text() const { return script == nullptr ? std::string() : *script + ":" + std::to_string(line); }
};

std::string At(const Where &where, const std::string &message) {
    return where.script == nullptr ? message : where.Text() + ": " + message;
}

// One script line as words, into `words`: blanks separate words, '...' and
// "..." quote them, and a '#' outside quotes starts a comment that runs to
// the end of the line. A quote left open is an error.
void ScriptWords(std::string_view line, const Where &where, std::vector<std::string> &words) {
    words.clear();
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
        throw BadInput(At(where, std::string("a ") + (quote == '"' ? "double" : "single") +
                                     " quote is not closed"));
    }
    if (inWord) words.push_back(word);
}

// The line of `text` that starts at `offset`, without its line end.
std::string_view LineAt(const std::string &text, size_t offset) {
    size_t end = text.find('\n', offset);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + offset, end - offset);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Calls `each(group, n)` for the n-th command of `words`, the commands
// separated by a lone "+".
template <class Each>
void ForEachGroup(const std::vector<std::string> &words, const Where &where, Each each) {
    std::vector<std::string> group;
    uint16_t number = 0;
    auto finish = [&] {
        if (group.empty()) throw BadInput(At(where, "a '+' with no command on one side"));
        each(group, number++);
        group.clear();
    };
    for (const std::string &word : words) {
        if (word == kSeparator) {
            finish();
        } else {
            group.push_back(word);
        }
    }
    finish();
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
            "Environment: ZMRA_SIM=N makes the library list N simulated cameras in place\n"
            "of real ones (as --sim N does for one run); ZMRA_LIBRARY names the library\n"
            "to load (as --library does).\n"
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
        app.add_option("-s,--sensor", target.sensor, "0 the first sensor, 1 the second, 2 both")
            ->check(CLI::Range(0, 2));
    }
}

// CLI11 takes its arguments last first.
std::vector<std::string> Reversed(std::vector<std::string> args) {
    std::reverse(args.begin(), args.end());
    return args;
}

// What to type, from the command's positional arguments: "ae on|off",
// "get NAME[,NAME...]".
std::string Typed(const CLI::App &app, const std::string &name) {
    std::string typed = "zmractl " + name;
    for (const CLI::Option *option : app.get_options()) {
        if (!option->get_positional()) continue;
        // Our own type names ("on|off", "NAME[,NAME...]"); CLI11's ("TEXT",
        // "INT in [1 - 2]") give way to the argument's name.
        std::string shown = option->get_type_name();
        const bool own = shown.find('|') != std::string::npos || shown.find("[,") != std::string::npos;
        if (!own) {
            shown = option->get_name();
            for (char &c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        typed += option->get_required() ? " " + shown : " [" + shown + "]";
    }
    return typed;
}

// CLI11's complaint in zmractl's words, with what the user can do about it.
std::string ParseMistake(const CLI::ParseError &error, const CLI::App &app,
                         const std::vector<std::string> &group, const std::string &name) {
    std::vector<std::string> actions;
    for (const CLI::App *sub : app.get_subcommands({})) actions.push_back(sub->get_name());
    if (!actions.empty() && group.size() > 1 && group[1].rfind('-', 0) != 0 &&
        std::find(actions.begin(), actions.end(), group[1]) == actions.end()) {
        std::string list;
        for (const std::string &action : actions) list += (list.empty() ? "" : ", ") + action;
        return "unknown action '" + group[1] + "'" + DidYouMean(group[1], actions) + " (one of: " + list + ")";
    }
    std::string message = OwnWords(error, app, name);
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr && actions.empty() &&
        message.find(" is missing") != std::string::npos) {
        message += ": type " + Typed(app, name);
    }
    return message;
}

// Every option of `app` as typed, short and long: "-d", "--device".
std::vector<std::string> OptionWords(const CLI::App &app) {
    std::vector<std::string> words;
    for (const CLI::Option *option : app.get_options()) {
        for (const std::string &name : option->get_snames()) words.push_back("-" + name);
        for (const std::string &name : option->get_lnames()) words.push_back("--" + name);
    }
    return words;
}

// One command's parser, built on the command's first use and then kept: it
// is bound to one command and one target, which are put back as they were
// made before each command line is parsed into them. Help texts are left out
// until --help asks for them.
struct CommandParser {
    explicit CommandParser(const CommandEntry &command)
        : entry(command), fresh(command.make()), app(command.summary, "zmractl " + command.name) {
        planned.command = command.make();
        AddTargetOptions(app, *planned.command, planned.target);
        planned.command->Define(app);
        // Define may give members their defaults (lock's guard code): the
        // fresh state is the one Define leaves.
        CLI::App unused;
        fresh->Define(unused);
        reusable = planned.command->ResetTo(*fresh);
    }

    const CommandEntry &entry;
    std::unique_ptr<Command> fresh;
    PlannedCommand planned;
    CLI::App app;
    bool reusable = false;
};

struct Script {
    std::string name;  // "<stdin>" for standard input
    std::string text;
};

// One command of the run: a script line's command by its place in the
// script, or one held whole in Plan::commands.
struct Step {
    static constexpr uint32_t kWhole = UINT32_MAX;

    uint32_t script = kWhole;  // index in ScriptSteps::scripts
    uint32_t line = 0;         // the line's number
    uint32_t offset = 0;       // the line's first byte; for kWhole, the index in Plan::commands
    uint16_t group = 0;        // which of the line's '+'-separated commands
    uint16_t command = 0;      // index in Commands()
};

}  // namespace

class ScriptSteps {
public:
    ScriptSteps(const Target &defaults, std::istream &standardInput, bool json)
        : defaults_(defaults), input_(standardInput), json_(json) {}

    // Scripts are never moved, for the steps and messages that point into them.
    std::deque<Script> scripts;
    std::deque<Step> steps;
    bool needsLibrary = false;
    std::vector<Plan::DeviceWord> deviceWords;

    // Adds `command` as the next step.
    void Add(const Step &step, const PlannedCommand &command) {
        if (command.command->NeedsLibrary()) needsLibrary = true;
        if (command.command->NeedsCamera() && knownWords_.insert(command.target.device).second) {
            deviceWords.push_back({command.target.device, steps.size()});
        }
        steps.push_back(step);
    }

    StandardInput &Input() { return input_; }

    CommandParser &ParserFor(const CommandEntry &entry) {
        std::unique_ptr<CommandParser> &parser = parsers_[IndexOf(entry)];
        if (!parser) parser = std::make_unique<CommandParser>(entry);
        return *parser;
    }

    // The parser's command, once it has been taken out of it whole.
    void ForgetParser(const CommandEntry &entry) { parsers_.erase(IndexOf(entry)); }

    static uint16_t IndexOf(const CommandEntry &entry) {
        return static_cast<uint16_t>(&entry - Commands().data());
    }

    // Parses `group` into the parser's command and checks it. False when
    // it asked for help, whose text goes to `help`.
    bool Check(CommandParser &parser, const std::vector<std::string> &group, const Where &where,
               std::string &help) {
        if (parser.reusable) parser.planned.command->ResetTo(*parser.fresh);
        parser.planned.target = defaults_;
        parser.app.clear();
        const std::string &name = parser.entry.name;
        try {
            parser.app.parse(Reversed(std::vector<std::string>(group.begin() + 1, group.end())));
        } catch (const CLI::CallForHelp &) {
            if (help.empty()) {
                const std::string description = parser.entry.description.Text();
                if (!description.empty()) parser.app.footer(WrappedLines(description));
                help = parser.app.help();
            }
            return false;
        } catch (const CLI::ParseError &error) {
            throw BadInput(At(where, name + ": " + ParseMistake(error, parser.app, group, name)));
        }
        try {
            PrepareContext context{parser.planned.target, input_, json_};
            parser.planned.command->Prepare(context);
        } catch (const Failure &failure) {
            throw Failure(failure.Status(),
                          At(where, Prefixed(parser.planned.command->Name(), failure.what())));
        }
        return true;
    }

    // A script line's command, parsed and checked again from its text.
    PlannedCommand &Replay(const Step &step) {
        const Script &script = scripts[step.script];
        const Where where{&script.name, step.line};
        ScriptWords(LineAt(script.text, step.offset), where, words_);
        std::vector<std::string> group;
        ForEachGroup(words_, where, [&](const std::vector<std::string> &each, uint16_t number) {
            if (number == step.group) group = each;
        });
        CommandParser &parser = ParserFor(Commands()[step.command]);
        std::string help;
        Check(parser, group, where, help);
        parser.planned.origin = where.Text();
        return parser.planned;
    }

private:
    Target defaults_;
    StandardInput input_;
    bool json_;
    std::map<uint16_t, std::unique_ptr<CommandParser>> parsers_;
    std::vector<std::string> words_;
    std::set<std::string> knownWords_;
};

class Planner {
public:
    Planner(const Target &defaults, std::istream &standardInput, bool json) {
        plan_.steps_ = std::make_unique<ScriptSteps>(defaults, standardInput, json);
    }

    void Tokens(const std::vector<std::string> &tokens) {
        ForEachGroup(tokens, Where{}, [&](const std::vector<std::string> &group, uint16_t) {
            Group(group, Where{}, 0, nullptr);
        });
    }

    Plan Finish() { return std::move(plan_); }

private:
    ScriptSteps &Steps() { return *plan_.steps_; }

    // `place` is the command's place in a script; null on the command line.
    void Group(const std::vector<std::string> &group, const Where &where, int depth, const Step *place) {
        const CommandEntry *entry = FindCommand(group[0]);
        if (entry == nullptr) throw BadInput(At(where, UnknownCommand(group[0])));
        if (entry->name == kRunCommand) {
            Script(group, where, depth);
            return;
        }
        if (place != nullptr) {
            CommandParser &parser = Steps().ParserFor(*entry);
            if (parser.reusable) {
                ScriptLine(parser, group, where, *place);
                return;
            }
        }
        CommandParser own(*entry);
        if (!Steps().Check(own, group, where, plan_.help)) return;
        own.planned.origin = where.Text();
        Keep(std::move(own.planned));
    }

    void ScriptLine(CommandParser &parser, const std::vector<std::string> &group, const Where &where,
                    const Step &place) {
        const bool inputWasFree = !Steps().Input().Taken();
        if (!Steps().Check(parser, group, where, plan_.help)) return;
        if (inputWasFree && Steps().Input().Taken()) {
            // What it read from standard input is not there a second time.
            parser.planned.origin = where.Text();
            const CommandEntry &entry = parser.entry;
            Keep(std::move(parser.planned));
            Steps().ForgetParser(entry);
            return;
        }
        Step step = place;
        step.command = ScriptSteps::IndexOf(parser.entry);
        Steps().Add(step, parser.planned);
    }

    void Keep(PlannedCommand planned) {
        Step step;
        step.offset = static_cast<uint32_t>(plan_.commands.size());
        plan_.commands.push_back(std::move(planned));
        Steps().Add(step, plan_.commands.back());
    }

    void Script(const std::vector<std::string> &group, const Where &where, int depth) {
        std::string file;
        CLI::App app("Run the commands of FILE, one command line per line", "zmractl run");
        app.add_option("file", file, "The script; '-' reads standard input")->required();
        try {
            app.parse(Reversed(std::vector<std::string>(group.begin() + 1, group.end())));
        } catch (const CLI::CallForHelp &) {
            if (plan_.help.empty()) plan_.help = app.help();
            return;
        } catch (const CLI::ParseError &error) {
            throw BadInput(At(where, std::string(kRunCommand) + ": " + OwnWords(error, app, kRunCommand)));
        }
        if (depth >= kDeepestScript) {
            throw BadInput(At(where, "run: scripts nested more than " +
                                         std::to_string(kDeepestScript) +
                                         " deep (does a script run itself?)"));
        }
        std::string text;
        try {
            text = file == "-" ? ReadStream(Steps().Input().Take("a script (run -)"), "<stdin>",
                                            kLargestScript)
                               : ReadScriptText(file);
        } catch (const Failure &failure) {
            throw Failure(failure.Status(), At(where, "run: " + std::string(failure.what())));
        }
        Steps().scripts.push_back({file == "-" ? "<stdin>" : file, std::move(text)});
        const uint32_t index = static_cast<uint32_t>(Steps().scripts.size() - 1);
        const ::zmractl::Script &script = Steps().scripts.back();
        std::vector<std::string> words;
        uint32_t number = 1;
        for (size_t offset = 0; offset < script.text.size(); ++number) {
            const Where lineWhere{&script.name, number};
            ScriptWords(LineAt(script.text, offset), lineWhere, words);
            Step place;
            place.script = index;
            place.line = number;
            place.offset = static_cast<uint32_t>(offset);
            if (!words.empty()) {
                ForEachGroup(words, lineWhere, [&](const std::vector<std::string> &each, uint16_t n) {
                    place.group = n;
                    Group(each, lineWhere, depth + 1, &place);
                });
            }
            const size_t end = script.text.find('\n', offset);
            offset = end == std::string::npos ? script.text.size() : end + 1;
        }
    }

    Plan plan_;
};


// The options before the first command; --sim's option is returned, to
// tell whether it was given.
CLI::Option *DefineGlobalOptions(CLI::App &app, GlobalOptions &options, int &simCameras, bool &all) {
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
    app.add_option("-s,--sensor", options.defaults.sensor,
                   "For exposure and gains: 0 the first sensor (default), 1 the second, 2 both")
        ->check(CLI::Range(0, 2));
    app.add_flag("-j,--json", options.json,
                 "Machine-readable output: one JSON object per line, failures included");
    app.add_flag("--all", all,
                 "Show every control first, those the camera lacks too (as 'controls --all')");
    app.add_option("--library", options.libraryPath,
                   "The library to load (default: ZMRA_LIBRARY, else the one next to zmractl, else "
                   "the installed one)");
    app.add_flag("--version", options.version,
                 "Print the versions of zmractl and of the library it loads, and exit");
    return sim;
}

std::vector<std::string> GlobalOptionWords() {
    CLI::App app;
    GlobalOptions options;
    int simCameras = 1;
    bool all = false;
    DefineGlobalOptions(app, options, simCameras, all);
    return OptionWords(app);
}

CommandWords WordsOf(const CommandEntry &entry) {
    CLI::App app;
    // run has no command object: the planner reads its script itself.
    if (!entry.make) return {OptionWords(app), {}};
    std::unique_ptr<Command> command = entry.make();
    Target target;
    AddTargetOptions(app, *command, target);
    command->Define(app);
    CommandWords words;
    words.options = OptionWords(app);
    for (const CLI::App *action : app.get_subcommands({})) {
        words.actions.push_back(action->get_name());
        for (const std::string &option : OptionWords(*action)) {
            if (std::find(words.options.begin(), words.options.end(), option) == words.options.end())
                words.options.push_back(option);
        }
    }
    return words;
}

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
    app.allow_extras();
    int simCameras = 1;
    bool all = false;
    CLI::Option *sim = DefineGlobalOptions(app, options, simCameras, all);
    // As with most tools, an option given twice takes its last value.
    for (CLI::Option *option : app.get_options()) {
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }

    try {
        app.parse(Reversed(WithSimCountSpelledOut({args.begin(), firstCommand})));
    } catch (const CLI::CallForHelp &) {
        // Made only now: the controls' ranges in it cost more than a
        // command's whole start.
        app.footer(Footer());
        options.help = app.help();
        return options;
    } catch (const CLI::ParseError &error) {
        throw BadInput(OwnWords(error, app, "zmractl"));
    }
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        const std::string &extra = extras.front();
        throw BadInput(extra.rfind('-', 0) == 0
                           ? "unknown option '" + extra + "'" + DidYouMean(extra, OptionNames(app)) +
                                 " (zmractl --help lists them)"
                           : UnknownCommand(extra));
    }
    // As --library, for a zmractl that is not next to its library.
    if (options.libraryPath.empty()) {
        if (const char *named = std::getenv(kLibraryVariable)) options.libraryPath = named;
    }
    if (sim->count() > 0) options.simCameras = simCameras;
    if (all) {
        std::vector<std::string> tokens = {"controls", "--all"};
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

Plan::Plan() = default;
Plan::~Plan() = default;
Plan::Plan(Plan &&) noexcept = default;
Plan &Plan::operator=(Plan &&) noexcept = default;

size_t Plan::Size() const { return steps_ ? steps_->steps.size() : 0; }

const std::vector<Plan::DeviceWord> &Plan::DeviceWords() const {
    static const std::vector<DeviceWord> none;
    return steps_ ? steps_->deviceWords : none;
}

bool Plan::NeedsLibrary() const { return steps_ && steps_->needsLibrary; }

PlannedCommand &Plan::At(size_t index) {
    const Step &step = steps_->steps.at(index);
    if (step.script == Step::kWhole) return commands.at(step.offset);
    return steps_->Replay(step);
}

Plan PlanCommands(const std::vector<std::string> &tokens, const Target &defaults,
                  std::istream &standardInput, bool json) {
    Planner planner(defaults, standardInput, json);
    if (tokens.empty()) throw BadInput("no command given (zmractl --help lists them)");
    planner.Tokens(tokens);
    return planner.Finish();
}

}  // namespace zmractl
