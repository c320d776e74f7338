// pu and ct: the standard video properties, by name or by id.
#include "cli/command_registry.h"
#include "cli/control_report.h"
#include "service/failure.h"
#include "service/name_match.h"
#include "service/property_names.h"
#include "cli/session.h"

#include <optional>

namespace zmractl {
namespace {

// Yields "a, b, c" for the help and for the unknown-property message, and an empty string for an
// empty set.
std::string JoinedNames(PropertySet set) {
    std::string joined;
    for (const std::string &name : PropertyNames(set)) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

class PropertyCommand final : public ReusableCommand<PropertyCommand> {
public:
    explicit PropertyCommand(PropertySet set) : set_(set) {}

    std::string Name() const override { return set_ == PropertySet::ProcessingUnit ? "pu" : "ct"; }

    void Define(CLI::App &app) override {
        // The names are listed but not enforced here, because the same argument may also hold an
        // id or a whole NAME=VALUE. Prepare does the checking.
        app.add_option("property", property_, "A property name or id: " + JoinedNames(set_))
            ->required();
        app.add_option("value", typed_, "New value; reads the property without");
    }

    // A name of the set (any case), or a non-negative id in decimal or 0x
    // hexadecimal; "brightness=20" sets as "brightness 20" does.
    void Prepare(PrepareContext &) override {
        std::string property = property_;
        // The split is at the first equals sign: "brightness=20" becomes the property "brightness"
        // and the value "20". With "brightness=" the value is empty but still counts as given, so
        // it goes to the parser and is not taken as a read. A second value, as in "brightness=20
        // 30", is refused.
        const size_t equals = property.find('=');
        if (equals != std::string::npos) {
            if (typed_) throw BadInput("a value after NAME=VALUE");
            typed_ = property.substr(equals + 1);
            property = property.substr(0, equals);
        }
        // The command's name is the prefix of the key, so "pu brightness" looks up
        // "pu.brightness". The same word under ct is a different control.
        control_ = FindControl(Name() + "." + property);
        if (control_ == nullptr) {
            throw BadInput("unknown property '" + property + "'" +
                           DidYouMean(property, PropertyNames(set_)) + "; known: " +
                           JoinedNames(set_) + ", or an id");
        }
        // This has to follow the null check, because Label reads control_.
        if (typed_) value_ = ParseLabelled(*control_, Label(), *typed_);
    }

    void Run(Session &session) override {
        const std::string label = Label();
        const nlohmann::json extra = {{"property", PropertyName(set_, control_->id)}};
        // A property known only by its id has no name. It gets an empty object, so that the result
        // has no "property" field instead of one with an empty string.
        nlohmann::json named = PropertyName(set_, control_->id).empty() ? nlohmann::json::object()
                                                                        : extra;
        if (!value_) {
            ReportReading(session, Name(), *control_, label,
                          ReadLabelled(session, *control_, label), named);
        } else {
            ReportSet(session, Name(), *control_, label,
                      WriteLabelled(session, *control_, label, *value_), named);
        }
    }

private:
    // "pu brightness (0)", or "pu 42" for an id without a name.
    std::string Label() const {
        // Needs control_ to be set, so it can be called only after the lookup in Prepare has
        // succeeded.
        const std::string name = PropertyName(set_, control_->id);
        return Name() + " " +
               (name.empty() ? std::to_string(control_->id)
                             : name + " (" + std::to_string(control_->id) + ")");
    }

    PropertySet set_;
    std::string property_;
    std::optional<std::string> typed_;
    // Not owned. It is null until Prepare finds the control, and a failed lookup throws, so Run
    // can use it without a test.
    const Control *control_ = nullptr;
    std::optional<nlohmann::json> value_;
};

}  // namespace

// Both commands are the same class. The set given to the constructor decides the name, the key
// prefix and the names offered.
void AddPropertyCommands(std::vector<CommandEntry> &commands) {
    commands.push_back(
        {"pu", "Read or set a processing-unit property (brightness, contrast, ...)",
         [] { return std::make_unique<PropertyCommand>(PropertySet::ProcessingUnit); },
         "NAME=VALUE sets as NAME VALUE does. A camera need not have every property: "
         "zmractl controls shows which it answers."});
    commands.push_back(
        {"ct", "Read or set a camera-terminal property (exposure, focus, zoom, ...)",
         [] { return std::make_unique<PropertyCommand>(PropertySet::CameraTerminal); },
         "NAME=VALUE sets as NAME VALUE does. A camera need not have every property: "
         "zmractl controls shows which it answers."});
}

}  // namespace zmractl
