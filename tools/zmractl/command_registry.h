// Every command zmractl knows, by name.
#pragma once

#include "command.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zmractl {

struct CommandEntry {
    std::string name;
    std::string summary;
    std::function<std::unique_ptr<Command>()> make;
};

const std::vector<CommandEntry> &Commands();
const CommandEntry *FindCommand(const std::string &name);

// The families, each in its own file.
void AddDeviceCommands(std::vector<CommandEntry> &commands);
void AddImageCommands(std::vector<CommandEntry> &commands);
void AddIoCommands(std::vector<CommandEntry> &commands);
void AddPropertyCommands(std::vector<CommandEntry> &commands);
void AddFlashCommands(std::vector<CommandEntry> &commands);
void AddServeCommands(std::vector<CommandEntry> &commands);

}  // namespace zmractl
