// pu and ct: the standard video properties, by name or by id.
#include "command_registry.h"
#include "failure.h"
#include "option_checks.h"
#include "property_names.h"
#include "session.h"

#include <optional>

namespace zmractl {
namespace {

// Puts ", " between the names and none before the first; an empty list gives an empty string. Both
// the help text and the error for an unknown property use it.
std::string JoinedNames(PropertySet set) {
    std::string joined;
    for (const std::string &name : PropertyNames(set)) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

// Handles one property of the set picked in the constructor. Prepare turns the text in property_
// into id_, which Run and Label use, so it has to come before Run.
class PropertyCommand final : public Command {
public:
    explicit PropertyCommand(PropertySet set) : set_(set) {}

    std::string Name() const override { return set_ == PropertySet::ProcessingUnit ? "pu" : "ct"; }

    void Define(CLI::App &app) override {
        app.add_option("property", property_, "A property name or id: " + JoinedNames(set_))
            ->required();
        app.add_option("value", newValue_, "New value; reads the property without")
            ->transform(DecimalOrHex());
    }

    // A name of the set, or a non-negative id in decimal or 0x hexadecimal.
    void Prepare() override {
        if (std::optional<int32_t> id = PropertyId(set_, property_)) {
            id_ = *id;
            return;
        }
        // Tried only after the names. Leading zeros go first because a parser that detects the
        // base would read "010" as octal 8. An id without a name is accepted too: "42" is passed
        // on as 42, while "-1" fails the test for id >= 0.
        int32_t id = -1;
        if (CLI::detail::lexical_cast(WithoutLeadingZeros(property_), id) && id >= 0) {
            id_ = id;
            return;
        }
        throw BadInput("unknown property '" + property_ + "'; known: " + JoinedNames(set_) +
                       ", or an id");
    }

    void Run(Session &session) override {
        const bool pu = set_ == PropertySet::ProcessingUnit;
        int32_t value = 0;
        const char *action = "get";
        if (!newValue_) {
            // Only the chosen side of the ternary is evaluated, so just the export that is about
            // to be called is asked for.
            auto get = pu ? ZMRA_NEED(session, GetPUPropVal) : ZMRA_NEED(session, GetCTPropVal);
            session.Check(get(id_, &value), Label());
        } else {
            auto set = pu ? ZMRA_NEED(session, SetPUPropVal) : ZMRA_NEED(session, SetCTPropVal);
            session.Check(set(id_, *newValue_), Label());
            value = *newValue_;
            action = "set";
        }
        nlohmann::json object = {
            {"command", Name()}, {"action", action}, {"id", id_}, {"value", value}};
        // Looked up from the id, so a property given by number still shows its name where it has
        // one.
        const std::string name = PropertyName(set_, id_);
        if (!name.empty()) object["property"] = name;
        session.Out().Result(object,
                             Label() + ": " + (newValue_ ? "set to " : "") + std::to_string(value));
    }

private:
    // "pu brightness (0)", or "pu 42" for an id without a name.
    std::string Label() const {
        const std::string name = PropertyName(set_, id_);
        return Name() + " " +
               (name.empty() ? std::to_string(id_) : name + " (" + std::to_string(id_) + ")");
    }

    PropertySet set_;
    std::string property_;
    int32_t id_ = 0;
    std::optional<int32_t> newValue_;
};

}  // namespace

void AddPropertyCommands(std::vector<CommandEntry> &commands) {
    // The set given to the constructor also decides what Name() returns, so the entry's name and
    // its set must match.
    commands.push_back(
        {"pu", "Read or set a processing-unit property (brightness, contrast, ...)",
         [] { return std::make_unique<PropertyCommand>(PropertySet::ProcessingUnit); }});
    commands.push_back(
        {"ct", "Read or set a camera-terminal property (exposure, focus, zoom, ...)",
         [] { return std::make_unique<PropertyCommand>(PropertySet::CameraTerminal); }});
}

}  // namespace zmractl
