// The image controls: ae, awb, exposure, gain and color-gain. Each set reads
// the value back where the library can, and says what the camera holds.
#include "cli/command_registry.h"
#include "cli/control_report.h"
#include "cli/session.h"

#include <optional>
#include <vector>

namespace zmractl {
namespace {

// One control, read without a value and set with one.
class ControlCommand final : public ReusableCommand<ControlCommand> {
public:
    // values is how many words the argument takes when a value is given. It defaults to one, and
    // color-gain passes 3.
    ControlCommand(std::string name, std::string argument, std::string help, int values = 1)
        : name_(std::move(name)),
          argument_(std::move(argument)),
          help_(std::move(help)),
          values_(values) {}

    std::string Name() const override { return name_; }
    // The sensor choice applies to controls in the Image group alone, so the answer comes from the
    // control's table entry rather than from this class.
    bool SelectsSensor() const override { return Control().group == ControlGroup::Image; }

    void Define(CLI::App &app) override {
        CLI::Option *option = app.add_option(argument_, typed_, help_);
        // A vector option would otherwise accept any number of words. With 3 expected, CLI11
        // refuses two gains while parsing, before Prepare runs.
        option->expected(values_);
        if (Control().group == ControlGroup::Switch) option->type_name("on|off");
        // Leaving the value out means a read, so a control that cannot be read must have one.
        // Without this, a bare "ae" would reach the reading branch of Run.
        if (!Control().readable) option->required();
    }

    // No words leaves value_ unset, which Run takes as a request to read. Several words are joined
    // with colons into one text for the parser: "1 1.5 2" becomes "1:1.5:2", and a single word
    // passes unchanged.
    void Prepare(PrepareContext &) override {
        if (typed_.empty()) return;
        std::string text;
        for (const std::string &value : typed_) text += (text.empty() ? "" : ":") + value;
        value_ = ParseControlValue(Control(), text);
    }

    void Run(Session &session) override {
        const zmractl::Control &control = Control();
        const std::string label = SensorLabel(control, session, name_);
        if (!value_) {
            ReportReading(session, name_, control, label, ReadLabelled(session, control, label));
        } else {
            ReportSet(session, name_, control, label,
                      WriteLabelled(session, control, label, *value_));
        }
    }

private:
    // Looked up by name_ on each use, so the command's name must also be the name of a known
    // control.
    const zmractl::Control &Control() const { return RequireControl(name_); }

    std::string name_;
    std::string argument_;
    std::string help_;
    int values_;
    std::vector<std::string> typed_;
    std::optional<nlohmann::json> value_;
};

// The arguments are taken and captured by value, so the returned function can be called after
// Maker has returned. Each call builds a new command from the same arguments. Text passed as a
// pointer is not copied, which is fine for the string literals used below.
template <class... Args>
std::function<std::unique_ptr<Command>()> Maker(Args... args) {
    return [args...] { return std::make_unique<ControlCommand>(args...); };
}

std::string RangeOf(const char *name) { return RequireControl(name).range; }

}  // namespace

void AddImageCommands(std::vector<CommandEntry> &commands) {
    commands.push_back({"ae", "Switch automatic exposure on or off (cannot be read back)",
                        Maker("ae", "state", "on or off (any case)"),
                        "The library can switch automatic exposure but not read it back."});
    commands.push_back({"awb", "Switch automatic white balance on or off (cannot be read back)",
                        Maker("awb", "state", "on or off (any case)"),
                        "The library can switch automatic white balance but not read it back."});
    commands.push_back({"exposure", "Read or set the exposure time in ms (up to 65535 lines)",
                        Maker("exposure", "ms", "New exposure time in milliseconds; reads it without"),
                        HelpText([] { return "Exposure: " + RangeOf("exposure") + "."; })});
    commands.push_back({"gain", "Read or set the sensor gain (a factor, 1 to 32)",
                        Maker("gain", "gain", "New sensor gain as a factor, 1 = unity; reads it without"),
                        HelpText([] { return "Gain: " + RangeOf("gain") + "."; })});
    commands.push_back(
        {"color-gain", "Read or set the three colour gains (factors, 0 to 3.984375)",
         Maker("color-gain", "gains", "Three new colour gains as factors, 1 = unity; reads them without", 3),
         HelpText([] { return "Colour gains: " + RangeOf("color-gain") + "."; })});
}

}  // namespace zmractl
