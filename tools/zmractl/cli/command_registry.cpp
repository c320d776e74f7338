#include "cli/command_registry.h"

#include "service/failure.h"

#include <cctype>

namespace zmractl {

const std::vector<CommandEntry> &Commands() {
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

namespace {

std::string Lowered(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

const CommandEntry *FindCommand(const std::string &name) {
    const std::string wanted = Lowered(name);
    for (const CommandEntry &entry : Commands()) {
        if (entry.name == wanted) return &entry;
    }
    return nullptr;
}

std::istream &StandardInput::Take(const std::string &reader) {
    if (!takenBy_.empty()) {
        throw BadInput("standard input is already " + takenBy_ + "; it cannot also be " + reader);
    }
    takenBy_ = reader;
    return in_;
}

}  // namespace zmractl
