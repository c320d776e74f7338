// completion bash|zsh|powershell: shell completion scripts made from the
// command registry, each command's own parser and the control table, so
// that they always know every command, option and name of this build. The
// build installs the bash and zsh scripts (tools/CMakeLists.txt).
#include "cli/command_line.h"
#include "cli/command_registry.h"
#include "cli/session.h"
#include "service/controls.h"
#include "service/property_names.h"

#include <algorithm>
#include <sstream>

namespace zmractl {
namespace {

// Bounds the counts suggested after --sim; it takes no part in parsing the option.
constexpr int kLargestSimCount = 10;

// " a b c ": blanks on both sides, so that a script can test " $word ";
// nothing at all for no words.
std::string Words(const std::vector<std::string> &words) {
    // {"-d", "--help"} becomes " -d --help ". Without this early return no words would become a
    // single blank, which the bash test [[ -n "$actions" ]] takes for a list, so commands without
    // actions would be completed as if they had some.
    if (words.empty()) return {};
    std::string joined;
    for (const std::string &word : words) joined += " " + word;
    return joined + " ";
}

// The names from ControlNames() come first, then those of V4l2Names() that are not there yet. The
// search runs over the growing list, so a name in both sets, or twice among the aliases, is
// offered once.
std::vector<std::string> ControlWords() {
    std::vector<std::string> names = ControlNames();
    for (const std::string &alias : V4l2Names()) {
        if (std::find(names.begin(), names.end(), alias) == names.end()) names.push_back(alias);
    }
    return names;
}

// Gives "1 2 3" and so on up to "10", with no blank at either end: the text is pasted straight
// into a compgen -W word list, not tested with " $word " as the lists from Words() are.
std::string SimCounts() {
    std::string counts;
    for (int count = 1; count <= kLargestSimCount; ++count) counts += (count == 1 ? "" : " ") + std::to_string(count);
    return counts;
}

// One "name) options=\"...\"; actions=\"...\" ;;" arm per command.
std::string OptionArms() {
    // The arms fill the shell variables options and actions for the command found on the line.
    // Words go between double quotes unescaped, so none may hold a double quote, a dollar sign or
    // a backquote. The loop also passes "run" to WordsOf, though that entry's make is null.
    std::string arms;
    for (const CommandEntry &entry : Commands()) {
        const CommandWords words = WordsOf(entry);
        arms += "        " + entry.name + ") options=\"" + Words(words.options) + "\"; actions=\"" +
                Words(words.actions) + "\" ;;\n";
    }
    return arms;
}

// Makes the shell function both bash and zsh use; registering it is left to the callers. It scans
// back from the cursor to the last "+", then forward for the command and its action. For "zmractl
// ae on + get ga" the cursor is on word 5 and "+" is word 3, so start is 4, the command is get,
// and the control names beginning with "ga" are offered; ae and on play no part.
std::string BashFunction() {
    std::ostringstream script;
    // The order of the shell tests matters. The previous word is looked at first, so that after
    // --port or --device nothing is offered instead of a command name. Next come commands and
    // global options while no command is known, then options for a word starting with "-", and
    // last the command's own values. In a comma list such as "gain,ex", before is "gain," and last
    // is "ex": only "ex" is matched, and -P puts "gain," back in front, since the shell replaces
    // the whole word. For set, -S adds "=", and nospace keeps the cursor right behind it for the
    // value.
    script << "_zmractl() {\n"
              "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
              "    local commands=\"" << Words(CommandNames()) << "\"\n"
              "    local global=\"" << Words(GlobalOptionWords()) << "\"\n"
              "    local controls=\"" << Words(ControlWords()) << "\"\n"
              "    local pu=\"" << Words(PropertyNames(PropertySet::ProcessingUnit)) << "\"\n"
              "    local ct=\"" << Words(PropertyNames(PropertySet::CameraTerminal)) << "\"\n"
              "    local command=\"\" action=\"\" options=\"\" actions=\"\" word i start=1\n"
              "    # The words since the last '+'; their command is the first command\n"
              "    # name among them (so 'watch gain' is watch), and its action the\n"
              "    # first plain word after it.\n"
              "    for ((i = COMP_CWORD - 1; i > 0; i--)); do\n"
              "        if [[ \"${COMP_WORDS[i]}\" == \"+\" ]]; then start=$((i + 1)); break; fi\n"
              "    done\n"
              "    for ((i = start; i < COMP_CWORD; i++)); do\n"
              "        word=\"${COMP_WORDS[i]}\"\n"
              "        if [[ -z \"$command\" ]]; then\n"
              "            if [[ \" $commands \" == *\" $word \"* ]]; then command=\"$word\"; fi\n"
              "        elif [[ -z \"$action\" && \"$word\" != -* ]]; then\n"
              "            action=\"$word\"\n"
              "        fi\n"
              "    done\n"
              "    case \"$command\" in\n"
           << OptionArms()
           << "    esac\n"
              "    case \"$prev\" in\n"
              "        --library) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
              "        -s|--sensor) COMPREPLY=($(compgen -W \"0 1 2\" -- \"$cur\")); return ;;\n"
              "        --sensor-type) COMPREPLY=($(compgen -W \"0 1\" -- \"$cur\")); return ;;\n"
              "        --sim)\n"
              "            # A count may follow, or the first command straight away.\n"
              "            if [[ -z \"$command\" ]]; then\n"
              "                COMPREPLY=($(compgen -W \"" << SimCounts() << " $commands $global\" -- \"$cur\"))\n"
              "            else\n"
              "                COMPREPLY=($(compgen -W \"" << SimCounts() << "\" -- \"$cur\"))\n"
              "            fi\n"
              "            return ;;\n"
              "        -d|--device|--rate|--count|--code|--port|--bind|--timeout) return ;;\n"
              "    esac\n"
              "    if [[ -z \"$command\" ]]; then\n"
              "        COMPREPLY=($(compgen -W \"$commands $global\" -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    if [[ \"$cur\" == -* ]]; then\n"
              "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    # NAME[,NAME...]: the name after the last comma.\n"
              "    local before=\"\" last=\"$cur\"\n"
              "    if [[ \"$cur\" == *,* ]]; then before=\"${cur%,*},\"; last=\"${cur##*,}\"; fi\n"
              "    case \"$command\" in\n"
              "        get|watch) COMPREPLY=($(compgen -P \"$before\" -W \"$controls\" -- \"$last\")) ;;\n"
              "        set) compopt -o nospace 2>/dev/null\n"
              "             COMPREPLY=($(compgen -P \"$before\" -S = -W \"$controls\" -- \"$last\")) ;;\n"
              "        pu) [[ -z \"$action\" ]] && COMPREPLY=($(compgen -W \"$pu\" -- \"$cur\")) ;;\n"
              "        ct) [[ -z \"$action\" ]] && COMPREPLY=($(compgen -W \"$ct\" -- \"$cur\")) ;;\n"
              "        ae|awb) [[ -z \"$action\" ]] && COMPREPLY=($(compgen -W \"on off\" -- \"$cur\")) ;;\n"
              "        gpio) [[ -z \"$action\" ]] && COMPREPLY=($(compgen -W \"1 2\" -- \"$cur\")) ;;\n"
              "        completion) [[ -z \"$action\" ]] && COMPREPLY=($(compgen -W \"bash zsh powershell\" -- \"$cur\")) ;;\n"
              "        run|save|load) COMPREPLY=($(compgen -f -W \"-\" -- \"$cur\")) ;;\n"
              "        *)\n"
              "            if [[ -n \"$actions\" && -z \"$action\" ]]; then\n"
              "                COMPREPLY=($(compgen -W \"$actions\" -- \"$cur\"))\n"
              "            elif [[ -n \"$actions\" ]]; then\n"
              "                COMPREPLY=($(compgen -f -W \"-\" -- \"$cur\"))\n"
              "            else\n"
              "                COMPREPLY=($(compgen -W \"+\" -- \"$cur\"))\n"
              "            fi ;;\n"
              "    esac\n"
              "}\n";
    return script.str();
}

std::string BashScript() {
    // The function has to be defined in the same script as the complete line, which refers to it
    // by name.
    return "# bash completion for zmractl; made by 'zmractl completion bash'.\n" + BashFunction() +
           "complete -F _zmractl zmractl\n";
}

// zsh runs the same function through its bash completion layer, so that
// both shells complete alike.
std::string ZshScript() {
    // The #compdef tag must stay the very first line, because zsh's completion system looks for it
    // there when it scans installed files. bashcompinit has to run before the last line, as it is
    // what defines complete in zsh.
    return "#compdef zmractl\n"
           "# zsh completion for zmractl; made by 'zmractl completion zsh'.\n"
           "autoload -U +X bashcompinit && bashcompinit\n" +
           BashFunction() + "complete -F _zmractl zmractl\n";
}

// {"on", "off"} becomes @('on', 'off') and no words become @(), a valid empty array. Single quotes
// keep PowerShell from expanding anything inside, but a word holding an apostrophe would end its
// string early.
std::string PowerShellList(const std::vector<std::string> &words) {
    std::string list;
    for (const std::string &word : words) list += (list.empty() ? "'" : ", '") + word + "'";
    return "@(" + list + ")";
}

// PowerShell: commands and global options first, then the command's own
// options, actions and names.
std::string PowerShellScript() {
    std::ostringstream script;
    script << "# PowerShell completion for zmractl; made by 'zmractl completion powershell'.\n"
              "# Load it in your profile: zmractl completion powershell | Out-String | Invoke-Expression\n"
              "Register-ArgumentCompleter -Native -CommandName zmractl, zmractl.exe -ScriptBlock {\n"
              "    param($wordToComplete, $commandAst, $cursorPosition)\n"
              "    $commands = " << PowerShellList(CommandNames()) << "\n"
              "    $global = " << PowerShellList(GlobalOptionWords()) << "\n"
              "    $controls = " << PowerShellList(ControlWords()) << "\n"
              "    $own = @{\n";
    // Each command becomes one key of the $own table, with options and actions merged into a
    // single list: the script filters by the typed prefix alone, so "-" brings up the options and
    // a letter the plain words.
    for (const CommandEntry &entry : Commands()) {
        const CommandWords words = WordsOf(entry);
        std::vector<std::string> all = words.options;
        all.insert(all.end(), words.actions.begin(), words.actions.end());
        if (entry.name == "get" || entry.name == "set" || entry.name == "watch") {
            for (const std::string &name : ControlWords()) all.push_back(name);
        }
        if (entry.name == "pu") all = PropertyNames(PropertySet::ProcessingUnit);
        if (entry.name == "ct") all = PropertyNames(PropertySet::CameraTerminal);
        // Inserted at the front, so that the values a user most likely wants stand ahead of the
        // options.
        if (entry.name == "ae" || entry.name == "awb") all.insert(all.begin(), {"on", "off"});
        if (entry.name == "completion") all.insert(all.begin(), {"bash", "zsh", "powershell"});
        script << "        '" << entry.name << "' = " << PowerShellList(all) << "\n";
    }
    // The loop finds the command the cursor belongs to. A "+" clears it, so in "zmractl ae on +
    // ga" the candidates are commands and global options again, not those of ae. Stopping at the
    // word being completed keeps a fully typed name from counting as the command: "zmractl get"
    // without a blank after it still completes among the commands.
    script << "    }\n"
              "    $words = @($commandAst.CommandElements | ForEach-Object { $_.ToString() })\n"
              "    $command = $null\n"
              "    foreach ($word in $words[1..($words.Count - 1)]) {\n"
              "        if ($word -eq '+') { $command = $null; continue }\n"
              "        if ($word -eq $wordToComplete) { break }\n"
              "        if (-not $command -and $commands -contains $word) { $command = $word }\n"
              "    }\n"
              "    $candidates = if ($command) { $own[$command] } else { $commands + $global }\n"
              "    $candidates | Where-Object { $_ -like \"$wordToComplete*\" } | ForEach-Object {\n"
              "        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)\n"
              "    }\n"
              "}\n";
    return script.str();
}

// Prints one of the three scripts. The text is made in Run, from the registry as it then stands,
// and needs neither a camera nor the library, so a build or a shell profile can ask for it with no
// device attached.
class CompletionCommand final : public ReusableCommand<CompletionCommand> {
public:
    std::string Name() const override { return "completion"; }
    bool NeedsCamera() const override { return false; }
    bool NeedsLibrary() const override { return false; }

    void Define(CLI::App &app) override {
        // The parser writes the argument into shell_ through a reference, so this object must
        // outlive the parse. IsMember compares case and all, so "Bash" is refused while parsing. A
        // new shell has to be added here, in Run, and in the word lists inside both generated
        // scripts.
        app.add_option("shell", shell_, "The shell: bash, zsh or powershell")
            ->required()
            ->check(CLI::IsMember({"bash", "zsh", "powershell"}));
    }

    void Run(Session &session) override {
        if (shell_ == "zsh") {
            session.Out().Plain(ZshScript());
        } else if (shell_ == "powershell") {
            session.Out().Plain(PowerShellScript());
        } else {
            // Only "bash" can get here, since the check in Define lets no other value through.
            session.Out().Plain(BashScript());
        }
    }

private:
    std::string shell_;
};

}  // namespace

// Called while Commands() is still building its table, so it may only register: making a script
// here would call Commands() again from within its own initialisation. The maker defers that work
// until the command runs, and gives each caller a command with its own shell_.
void AddCompletionCommand(std::vector<CommandEntry> &commands) {
    commands.push_back({"completion", "Print a shell completion script: completion bash|zsh|powershell",
                        [] { return std::make_unique<CompletionCommand>(); },
                        "bash and zsh scripts are installed with zmractl; to use one by hand: "
                        "source <(zmractl completion bash), source <(zmractl completion zsh), or in "
                        "PowerShell: zmractl completion powershell | Out-String | Invoke-Expression"});
}

}  // namespace zmractl
