/*
 * The command table is built on first use, as each family appends its entries, and never changes
 * afterwards, so pointers into it stay valid.
 */
#include "command_registry.h"

namespace zmractl {

const std::vector<CommandEntry> &Commands() {
    static const std::vector<CommandEntry> commands = [] {
        std::vector<CommandEntry> all;
        AddDeviceCommands(all);
        AddImageCommands(all);
        AddIoCommands(all);
        AddPropertyCommands(all);
        AddFlashCommands(all);
        AddServeCommands(all);
        return all;
    }();
    return commands;
}

// Exact match; null when no command has the name.
const CommandEntry *FindCommand(const std::string &name) {
    for (const CommandEntry &entry : Commands()) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace zmractl
