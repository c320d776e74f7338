// The device I/O commands: gpio, accel, lock and unlock.
#include "cli/command_registry.h"
#include "cli/control_report.h"
#include "cli/option_checks.h"
#include "cli/session.h"
#include "cli/watch.h"

#include <climits>
#include <optional>

namespace zmractl {
namespace {

// gpio 1|2 [VALUE]: a GPIO pin's value register.
class GpioCommand final : public ReusableCommand<GpioCommand> {
public:
    // The name stays "gpio" for both pins. The pin goes into the label and into the extra "pin"
    // field of the result.
    std::string Name() const override { return "gpio"; }

    void Define(CLI::App &app) override {
        // CLI11 puts a transform ahead of the checks already on the option, so DecimalOrHex
        // handles the text before Range tests it, although it is chained last.
        app.add_option("pin", pin_, "The pin, 1 or 2")
            ->required()
            ->check(CLI::Range(1, 2))
            ->transform(DecimalOrHex());
        app.add_option("value", typed_,
                       "New value of the pin register, 0 to 255 (0x00 to 0xff); reads it without");
    }

    // The value is parsed here because its control depends on the pin, which is known once parsing
    // is done. The label puts the pin in front of a parse error, as in "gpio 2".
    void Prepare(PrepareContext &) override {
        if (typed_) value_ = ParseLabelled(Control(), "gpio " + std::to_string(pin_), *typed_);
    }

    void Run(Session &session) override {
        const std::string label = "gpio " + std::to_string(pin_);
        const nlohmann::json pin = {{"pin", pin_}};
        if (!value_) {
            ReportReading(session, Name(), Control(), label,
                          ReadLabelled(session, Control(), label), pin);
        } else {
            ReportSet(session, Name(), Control(), label,
                      WriteLabelled(session, Control(), label, *value_), pin);
        }
    }

private:
    // Pin 2 gives the control "gpio2". This must not be called before the arguments are parsed:
    // pin_ is still 0 then, and the range check that limits it to 1 or 2 has not run.
    const zmractl::Control &Control() const { return RequireControl("gpio" + std::to_string(pin_)); }

    int32_t pin_ = 0;
    // Kept as typed text until Prepare. An empty optional means a read, so a typed 0 is still a
    // write.
    std::optional<std::string> typed_;
    std::optional<nlohmann::json> value_;
};

// accel [--watch [--rate HZ] [--count N]]: the three accelerometer readings;
// --watch is "watch accel".
class AccelCommand final : public ReusableCommand<AccelCommand> {
public:
    std::string Name() const override { return "accel"; }

    // --rate and --count both need --watch, so giving either one alone is a parse error instead of
    // being silently ignored by the single reading.
    void Define(CLI::App &app) override {
        CLI::Option *watch = app.add_flag("--watch", watch_, "Keep reading until Ctrl-C, "
                                                             "one timestamped line per reading");
        app.add_option("--rate", rateHz_, "Readings per second in --watch, 0.1 to 100")
            ->check(FiniteBetween(kLowestWatchRateHz, kHighestWatchRateHz))
            ->needs(watch);
        app.add_option("--count", samples_, "Stop --watch after this many readings")
            ->check(CLI::Range(1, INT_MAX))
            ->transform(DecimalOrHex())
            ->needs(watch);
    }

    void Run(Session &session) override {
        const zmractl::Control &accel = RequireControl("accel");
        // Watching produces its own output through WatchControls, so the branch returns before the
        // single result below. samples_ is handed on as an optional and stays empty when --count
        // was not given.
        if (watch_) {
            WatchControls(session, Name(), {&accel}, rateHz_, samples_);
            return;
        }
        const nlohmann::json values = ReadLabelled(session, accel, Name());
        // The JSON result holds the values as read, while the text line formats the same reading,
        // so both come from one access to the camera.
        session.Out().Result({{"command", Name()}, {"values", values}},
                             Name() + ": " + FormatControlValue(accel, values));
    }

private:
    bool watch_ = false;
    double rateHz_ = kDefaultWatchRateHz;
    std::optional<int> samples_;
};

// lock / unlock [--code N]: the controller's register lock.
class LockCommand final : public ReusableCommand<LockCommand> {
public:
    // One class serves both commands. The flag picks the name, the bit passed to SetLock and the
    // word in the result line.
    explicit LockCommand(bool lock) : lock_(lock) {}

    std::string Name() const override { return lock_ ? "lock" : "unlock"; }

    void Define(CLI::App &app) override {
        CLI::Option *code = app.add_option("--code", code_, "The guard code, 0 to 0xffff")
                                ->check(CLI::Range(0, 0xFFFF))
                                ->transform(DecimalOrHex());
#if defined(ZMRA_SW_GUARD_CODE)
        // CLI11 writes code_ when the option is given, so a value assigned here stays as the
        // default. Without the macro there is no default to fall back on, and the option becomes
        // required.
        code_ = ZMRA_SW_GUARD_CODE;
        code->description("The guard code, 0 to 0xffff; the library's own by default");
#else
        code->required();
#endif
    }

    void Run(Session &session) override {
        // SetLock comes first, so a throw from it leaves no "locked" line behind. The result
        // states what was requested, and read_back is false to tell a script that the state was
        // not confirmed.
        session.Service().SetLock(session.Camera(), lock_, code_);
        session.Out().Result({{"command", Name()}, {"read_back", false}},
                             Name() + ": " + (lock_ ? "locked" : "unlocked") +
                                 " (the library cannot read it back)");
    }

private:
    bool lock_;
    int32_t code_ = 0;
};

}  // namespace

void AddIoCommands(std::vector<CommandEntry> &commands) {
    commands.push_back({"gpio", "Read or set a GPIO pin (1 or 2)",
                        [] { return std::make_unique<GpioCommand>(); }, ""});
    commands.push_back({"accel", "Read the accelerometer, once or live with --watch",
                        [] { return std::make_unique<AccelCommand>(); },
                        "accel --watch is watch accel: one line per reading with its time."});
    commands.push_back({"lock", "Lock the controller registers (cannot be read back)",
                        [] { return std::make_unique<LockCommand>(true); },
                        "The library sets or clears the lock bit but cannot read it back."});
    commands.push_back({"unlock", "Unlock the controller registers (cannot be read back)",
                        [] { return std::make_unique<LockCommand>(false); },
                        "The library sets or clears the lock bit but cannot read it back."});
}

}  // namespace zmractl
