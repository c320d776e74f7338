// The image controls: ae, awb, exposure, gain and color-gain.
#include "command_registry.h"
#include "option_checks.h"
#include "session.h"
#include "text_format.h"

#include <optional>
#include <vector>

namespace zmractl {
namespace {

// The sensor gain's code covers 1 to 31; 32 is the top of its last range.
constexpr double kLowestGain = 1.0;
constexpr double kHighestGain = 32.0;
// A colour-gain register holds 0 to 255 in units of 1/64.
constexpr double kHighestColorGain = 255.0 / 64.0;
// A sanity bound only: how long an exposure can be is the camera's matter.
constexpr double kLongestExposureMs = 1000000.0;

// "exposure" for sensor 0, "exposure (sensor 2)" otherwise.
std::string Label(const std::string &name, const Session &session) {
    const int32_t sensor = session.CurrentTarget().sensor;
    return sensor == 0 ? name : name + " (sensor " + std::to_string(sensor) + ")";
}

// The keys common to the results of the three sensor commands below; each then adds its own: "ms",
// "gain" or "gains". The sensor is given here even when it is 0, where Label leaves it out.
nlohmann::json Head(const std::string &name, const std::string &action, const Session &session) {
    return {{"command", name}, {"action", action}, {"sensor", session.CurrentTarget().sensor}};
}

// ae / awb on|off: the firmware's automatic exposure and white balance. The
// library can switch them but not read them back.
class SwitchCommand final : public Command {
public:
    using Function = int32_t(ZMRA_CALL *)();
    using Export = Function ZmraApi::*;
    // The slots arrive as pointers to members of ZmraApi, since the factories have no session to
    // take a function from; Run applies them to the table of its session. The two export names are
    // kept as bare pointers, so they must outlive the command, as the string literals in
    // AddImageCommands do.
    SwitchCommand(std::string name, Export enable, const char *enableName, Export disable,
                  const char *disableName)
        : name_(std::move(name)),
          enable_(enable),
          enableName_(enableName),
          disable_(disable),
          disableName_(disableName) {}

    std::string Name() const override { return name_; }

    void Define(CLI::App &app) override {
        app.add_option("state", state_, "on or off")
            ->required()
            ->check(CLI::IsMember({"on", "off"}));
    }

    void Run(Session &session) override {
        // Define lets through "on" and "off" alone, in lower case, so whatever is not "on" means
        // off here.
        const bool on = state_ == "on";
        // Slot and name are picked by the same flag and must stay paired, since Need gets both.
        // For "ae off" they are DisableAE and "zMRAEAWB_DisableAE".
        auto function =
            session.Need(session.Api().*(on ? enable_ : disable_), on ? enableName_ : disableName_);
        session.Check(function(), name_ + " " + state_);
        session.Out().Result({{"command", name_}, {"state", state_}}, name_ + ": " + state_);
    }

private:
    std::string name_;
    Export enable_;
    const char *enableName_;
    Export disable_;
    const char *disableName_;
    std::string state_;
};

// Reads or sets one sensor's exposure time, told apart by whether value_ was given on the command
// line. Both ways pass the library's status to Check and then go through Report, so the two
// results have the same shape.
class ExposureCommand final : public Command {
public:
    std::string Name() const override { return "exposure"; }
    bool SelectsSensor() const override { return true; }

    void Define(CLI::App &app) override {
        app.add_option("ms", value_, "New exposure time in milliseconds; reads it without")
            ->check(FiniteBetween(0.0, kLongestExposureMs));
    }

    void Run(Session &session) override {
        const int32_t sensor = session.CurrentTarget().sensor;
        // Tests for presence, not for a nonzero value: 0 is within the range, and "exposure 0" is
        // a set.
        if (!value_) {
            float ms = 0;
            session.Check(ZMRA_NEED(session, GetExposureTime)(sensor, &ms), Name());
            Report(session, "get", ms, Label(Name(), session) + ": " + FormatFloat(ms) + " ms");
        } else {
            // A set is not read back: the result shows the number handed to the library, not what
            // a later get would return.
            session.Check(ZMRA_NEED(session, SetExposureTime)(sensor, *value_), Name());
            Report(session, "set", *value_,
                   Label(Name(), session) + ": set to " + FormatFloat(*value_) + " ms");
        }
    }

private:
    void Report(Session &session, const char *action, float ms, const std::string &text) {
        nlohmann::json object = Head(Name(), action, session);
        object["ms"] = JsonNumber(ms);
        session.Out().Result(object, text);
    }

    std::optional<float> value_;
};

// Works as ExposureCommand does, with a factor in place of a time. A gain below unity, 0.5 for
// one, is refused while parsing.
class GainCommand final : public Command {
public:
    std::string Name() const override { return "gain"; }
    bool SelectsSensor() const override { return true; }

    void Define(CLI::App &app) override {
        app.add_option("gain", value_, "New sensor gain as a factor, 1 = unity; reads it without")
            ->check(FiniteBetween(kLowestGain, kHighestGain));
    }

    void Run(Session &session) override {
        const int32_t sensor = session.CurrentTarget().sensor;
        if (!value_) {
            float gain = 0;
            session.Check(ZMRA_NEED(session, GetGlobalGain)(sensor, &gain), Name());
            Report(session, "get", gain, Label(Name(), session) + ": " + FormatFloat(gain));
        } else {
            session.Check(ZMRA_NEED(session, SetGlobalGain)(sensor, *value_), Name());
            Report(session, "set", *value_,
                   Label(Name(), session) + ": set to " + FormatFloat(*value_));
        }
    }

private:
    void Report(Session &session, const char *action, float gain, const std::string &text) {
        nlohmann::json object = Head(Name(), action, session);
        object["gain"] = JsonNumber(gain);
        session.Out().Result(object, text);
    }

    std::optional<float> value_;
};

// Reads or sets three gains at once. One array serves both ways: a get lets the library fill it, a
// set fills it from the command line, and the result is built from it in a single place at the
// end.
class ColorGainCommand final : public Command {
public:
    std::string Name() const override { return "color-gain"; }
    bool SelectsSensor() const override { return true; }

    // expected(3) makes it all or nothing: no number is a read, three are a set, and one or two
    // are refused while parsing. The upper bound, 255 / 64 = 3.984375, is exact in a float, so a
    // value at the limit is not rounded past it when stored.
    void Define(CLI::App &app) override {
        app.add_option("gains", values_,
                       "Three new colour gains as factors, 1 = unity; reads them without")
            ->expected(3)
            ->check(FiniteBetween(0.0, kHighestColorGain));
    }

    void Run(Session &session) override {
        const int32_t sensor = session.CurrentTarget().sensor;
        float gains[3] = {0, 0, 0};
        const char *action = "get";
        if (!values_) {
            session.Check(ZMRA_NEED(session, GetColorGain)(sensor, &gains[0], &gains[1], &gains[2]),
                          Name());
        } else {
            // Indices 0 to 2 exist, since values_ holds three numbers when it is present. They go
            // to the library in the order typed.
            for (int i = 0; i < 3; ++i) gains[i] = (*values_)[static_cast<size_t>(i)];
            session.Check(ZMRA_NEED(session, SetColorGain)(sensor, gains[0], gains[1], gains[2]),
                          Name());
            action = "set";
        }
        nlohmann::json object = Head(Name(), action, session);
        // Three plain numbers make a JSON array; nlohmann::json builds an object from braces only
        // when each element is a pair that starts with a string, as in Head.
        object["gains"] = {JsonNumber(gains[0]), JsonNumber(gains[1]), JsonNumber(gains[2])};
        const std::string values =
            FormatFloat(gains[0]) + " " + FormatFloat(gains[1]) + " " + FormatFloat(gains[2]);
        session.Out().Result(object,
                             Label(Name(), session) + ": " + (values_ ? "set to " : "") + values);
    }

private:
    std::optional<std::vector<float>> values_;
};

}  // namespace

// The factories make a new object per call, so a parsed value does not carry over from one command
// object to the next. A command's name is written here and again in its class, which labels the
// results; keep the two alike.
void AddImageCommands(std::vector<CommandEntry> &commands) {
    commands.push_back({"ae", "Switch automatic exposure on or off", [] {
                            return std::make_unique<SwitchCommand>(
                                "ae", &ZmraApi::EnableAE, "zMRAEAWB_EnableAE", &ZmraApi::DisableAE,
                                "zMRAEAWB_DisableAE");
                        }});
    commands.push_back({"awb", "Switch automatic white balance on or off", [] {
                            return std::make_unique<SwitchCommand>(
                                "awb", &ZmraApi::EnableAWB, "zMRAEAWB_EnableAWB",
                                &ZmraApi::DisableAWB, "zMRAEAWB_DisableAWB");
                        }});
    commands.push_back({"exposure", "Read or set the exposure time in milliseconds",
                        [] { return std::make_unique<ExposureCommand>(); }});
    // The range in the help text is typed by hand; change it together with kLowestGain and
    // kHighestGain.
    commands.push_back({"gain", "Read or set the sensor gain (a factor, 1 to 32)",
                        [] { return std::make_unique<GainCommand>(); }});
    commands.push_back({"color-gain", "Read or set the three colour gains (factors, 0 to 3.984375)",
                        [] { return std::make_unique<ColorGainCommand>(); }});
}

}  // namespace zmractl
