// zmractl's command line:
//
//   zmractl [OPTIONS] COMMAND [ARGS] [+ COMMAND [ARGS]]...
//
// Options before the first command apply to the whole run; commands are
// separated by a lone "+"; "run FILE" (or "run -" for standard input) reads
// one command line per line of FILE, where '#' outside quotes starts a
// comment and blank lines are skipped. Every command of the run is parsed and checked
// before the first one runs, so bad input touches no camera.
#pragma once

#include "cli/command.h"

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zmractl {

struct GlobalOptions {
    Target defaults;
    std::optional<int> simCameras;  // --sim [N]
    bool json = false;
    std::string libraryPath;  // empty: next to the executable
    std::string help;         // non-empty: --help was asked for
    bool version = false;     // --version
    std::vector<std::string> commandTokens;
};

// Whether the options before the first command ask for --json, so that
// even a failure to parse them is told as JSON.
bool AsksForJson(const std::vector<std::string> &args);

// Throws a BadInput Failure.
GlobalOptions ParseGlobalOptions(const std::vector<std::string> &args);

// What a command takes, for shell completion: its options as typed
// ("-d", "--device", "--help") and its actions (flash: read, write, dump).
struct CommandEntry;
struct CommandWords {
    std::vector<std::string> options;
    std::vector<std::string> actions;
};
CommandWords WordsOf(const CommandEntry &entry);
// The options before the first command, as typed.
std::vector<std::string> GlobalOptionWords();

struct PlannedCommand {
    std::unique_ptr<Command> command;
    Target target;
    std::string origin;  // "FILE:LINE" for a command from a script
};

class ScriptSteps;

// Every command of a run, checked. A script's lines are kept as their place
// in the script's text, not as parsed commands, so that a script of a
// million lines costs a few bytes a line; each is parsed again, by its
// command's one parser, when it is its turn to run.
class Plan {
public:
    Plan();
    ~Plan();
    Plan(Plan &&) noexcept;
    Plan &operator=(Plan &&) noexcept;

    // The commands held whole: those of the command line, and script lines
    // that took standard input (which cannot be read twice).
    std::vector<PlannedCommand> commands;
    std::string help;  // non-empty: some command's --help was asked for

    // A --device word of a command that needs a camera, with the first
    // command (in run order) that gave it.
    struct DeviceWord {
        std::string word;
        size_t firstCommand = 0;
    };

    // How many commands the run has, scripts' lines included.
    size_t Size() const;
    // Every --device word of the plan, each once, in the order first given.
    const std::vector<DeviceWord> &DeviceWords() const;
    bool NeedsLibrary() const;
    // The command at `index` in run order, ready to run. A script line is
    // parsed and checked again, into its command's parser, so the reference
    // holds until the next call. Throws the Failure of a line that no longer
    // checks (a file it names has changed).
    PlannedCommand &At(size_t index);

private:
    friend class Planner;
    std::unique_ptr<ScriptSteps> steps_;
};

// Throws a BadInput or FileError Failure.
Plan PlanCommands(const std::vector<std::string> &tokens, const Target &defaults,
                  std::istream &standardInput, bool json);

}  // namespace zmractl
