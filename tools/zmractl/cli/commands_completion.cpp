// completion bash: a bash completion script made from the command registry
// and the control table, so that it always knows every command and name.
// The build writes it into the install tree (tools/CMakeLists.txt).
#include "cli/command_registry.h"
#include "service/controls.h"
#include "service/property_names.h"
#include "cli/session.h"

#include <sstream>

namespace zmractl {
namespace {

std::string Words(const std::vector<std::string> &words) {
    std::string joined;
    for (const std::string &word : words) joined += " " + word;
    return joined + " ";
}

std::string BashScript() {
    std::vector<std::string> commands;
    for (const CommandEntry &entry : Commands()) commands.push_back(entry.name);
    std::vector<std::string> controls;
    for (const Control &control : AllControls()) controls.push_back(control.name);

    std::ostringstream script;
    script << "# bash completion for zmractl; made by 'zmractl completion bash'.\n"
              "_zmractl() {\n"
              "    local cur prev command i\n"
              "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
              "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
              "    local commands=\""
           << Words(commands)
           << "\"\n"
              "    local controls=\""
           << Words(controls)
           << "\"\n"
              "    local pu=\""
           << Words(PropertyNames(PropertySet::ProcessingUnit))
           << "\"\n"
              "    local ct=\""
           << Words(PropertyNames(PropertySet::CameraTerminal))
           << "\"\n"
              "    local options=\" --sim --device --sensor-type --sensor --json --all --library "
              "--help \"\n"
              "    command=\"\"\n"
              "    for ((i = COMP_CWORD - 1; i > 0; i--)); do\n"
              "        if [[ \"${COMP_WORDS[i]}\" == \"+\" ]]; then break; fi\n"
              "        if [[ \"$commands\" == *\" ${COMP_WORDS[i]} \"* ]]; then\n"
              "            command=\"${COMP_WORDS[i]}\"\n"
              "            break\n"
              "        fi\n"
              "    done\n"
              "    case \"$prev\" in\n"
              "        --library) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
              "        --device|--sensor|--sensor-type|--sim|--rate|--count|--code) return ;;\n"
              "    esac\n"
              "    case \"$command\" in\n"
              "        \"\") COMPREPLY=($(compgen -W \"$commands $options\" -- \"$cur\")) ;;\n"
              "        get|watch) COMPREPLY=($(compgen -W \"$controls --rate --count\" -- \"$cur\")) ;;\n"
              "        set) compopt -o nospace 2>/dev/null\n"
              "             COMPREPLY=($(compgen -S = -W \"$controls\" -- \"$cur\")) ;;\n"
              "        pu) COMPREPLY=($(compgen -W \"$pu\" -- \"$cur\")) ;;\n"
              "        ct) COMPREPLY=($(compgen -W \"$ct\" -- \"$cur\")) ;;\n"
              "        ae|awb) COMPREPLY=($(compgen -W \"on off\" -- \"$cur\")) ;;\n"
              "        gpio) COMPREPLY=($(compgen -W \"1 2\" -- \"$cur\")) ;;\n"
              "        flash)\n"
              "            if [[ \"$prev\" == flash ]]; then\n"
              "                COMPREPLY=($(compgen -W \"read write dump\" -- \"$cur\"))\n"
              "            else\n"
              "                COMPREPLY=($(compgen -f -W \"- --verify\" -- \"$cur\"))\n"
              "            fi ;;\n"
              "        run|save|load) COMPREPLY=($(compgen -f -W \"- --dry-run\" -- \"$cur\")) ;;\n"
              "        completion) COMPREPLY=($(compgen -W \"bash\" -- \"$cur\")) ;;\n"
              "        *) COMPREPLY=($(compgen -W \"+ --help\" -- \"$cur\")) ;;\n"
              "    esac\n"
              "}\n"
              "complete -F _zmractl zmractl\n";
    return script.str();
}

class CompletionCommand final : public Command {
public:
    std::string Name() const override { return "completion"; }
    bool NeedsCamera() const override { return false; }
    bool NeedsLibrary() const override { return false; }

    void Define(CLI::App &app) override {
        app.add_option("shell", shell_, "The shell: bash")->required()->check(CLI::IsMember({"bash"}));
    }

    void Run(Session &session) override { session.Out().Plain(BashScript()); }

private:
    std::string shell_;
};

}  // namespace

void AddCompletionCommand(std::vector<CommandEntry> &commands) {
    commands.push_back({"completion", "Print a shell completion script: completion bash",
                        [] { return std::make_unique<CompletionCommand>(); },
                        "Installed with zmractl; to use it by hand: source <(zmractl completion "
                        "bash)"});
}

}  // namespace zmractl
