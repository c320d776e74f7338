// Every command zmractl knows, by name.
#pragma once

#include "cli/command.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zmractl {

struct CommandEntry {
    std::string name;
    std::string summary;
    std::function<std::unique_ptr<Command>()> make;  // null for "run", which the planner reads
    std::string description;  // more, for the command's --help; may be empty
};

const std::vector<CommandEntry> &Commands();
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
