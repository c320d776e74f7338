/*
 * Builds the table of commands once, on first use, and serves name lists and lookups from it; the
 * pointers FindCommand returns point into that table. StandardInput::Take hands the one input
 * stream to a single named reader.
 */
#include "cli/command_registry.h"

#include "service/failure.h"
#include "service/text_format.h"

namespace zmractl {

const std::vector<CommandEntry> &Commands() {
    // None of the Add functions may call Commands() itself: re-entering this initialiser is
    // undefined behaviour.
    static const std::vector<CommandEntry> commands = [] {
        std::vector<CommandEntry> all;
        AddDeviceCommands(all);
        AddImageCommands(all);
        AddIoCommands(all);
        AddPropertyCommands(all);
        AddControlCommands(all);
        AddFlashCommands(all);
        AddProfileCommands(all);
        AddKeepCommand(all);
        AddServeCommands(all);
        AddPictureCommands(all);
        all.push_back({"run",
                       "Run the commands of FILE, one per line ('-' reads standard input)",
                       nullptr, ""});
        AddCompletionCommand(all);
        return all;
    }();
    return commands;
}

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const CommandEntry &entry : Commands()) names.push_back(entry.name);
    return names;
}

const CommandEntry *FindCommand(const std::string &name) {
    const std::string wanted = AsciiLower(name);
    for (const CommandEntry &entry : Commands()) {
        // Only the wanted name is lowered, so entries must be registered in lower case to be
        // found.
        if (entry.name == wanted) return &entry;
    }
    return nullptr;
}

std::istream &StandardInput::Take(const std::string &reader) {
    // The reader's phrase has to fit both halves of the message, and be non-empty to mark the
    // stream as taken.
    if (!takenBy_.empty()) {
        throw BadInput("standard input is already " + takenBy_ + "; it cannot also be " + reader);
    }
    takenBy_ = reader;
    return in_;
}

}  // namespace zmractl
