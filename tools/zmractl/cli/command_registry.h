// Every command zmractl knows, by name.
#pragma once

#include "cli/command.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zmractl {

// A command's longer help: a fixed text, or a function that makes it when
// --help asks. Texts that list the controls with their ranges are made
// only then: every start of zmractl builds the whole registry, and making
// them cost more than most commands' whole run.
class HelpText {
public:
    HelpText() = default;
    HelpText(const char *text) : text_(text) {}
    explicit HelpText(std::string (*make)()) : make_(make) {}

    std::string Text() const { return make_ != nullptr ? make_() : std::string(text_); }

private:
    const char *text_ = "";
    std::string (*make_)() = nullptr;
};

struct CommandEntry {
    std::string name;
    std::string summary;
    std::function<std::unique_ptr<Command>()> make;  // null for "run", which the planner reads
    HelpText description;  // more, for the command's --help; may be empty
};

const std::vector<CommandEntry> &Commands();
// Their names, in the order of Commands().
std::vector<std::string> CommandNames();
// The command of a name, whatever its case.
const CommandEntry *FindCommand(const std::string &name);

// The families, each in its own file.
void AddDeviceCommands(std::vector<CommandEntry> &commands);
void AddImageCommands(std::vector<CommandEntry> &commands);
void AddIoCommands(std::vector<CommandEntry> &commands);
void AddPropertyCommands(std::vector<CommandEntry> &commands);
void AddFlashCommands(std::vector<CommandEntry> &commands);
void AddServeCommands(std::vector<CommandEntry> &commands);
void AddPictureCommands(std::vector<CommandEntry> &commands);
void AddControlCommands(std::vector<CommandEntry> &commands);
void AddCompletionCommand(std::vector<CommandEntry> &commands);
void AddProfileCommands(std::vector<CommandEntry> &commands);
void AddKeepCommand(std::vector<CommandEntry> &commands);

}  // namespace zmractl
