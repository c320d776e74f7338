// The device I/O commands: gpio, accel, lock and unlock.
#include "command_registry.h"
#include "interrupt.h"
#include "option_checks.h"
#include "session.h"
#include "text_format.h"

#include <chrono>
#include <climits>
#include <optional>
#include <thread>

namespace zmractl {
namespace {

using Clock = std::chrono::steady_clock;

// Rates from 0.1 to 100 Hz mean periods from 10 s down to 10 ms; the default of 5 Hz reads every
// 200 ms.
constexpr double kDefaultRateHz = 5.0;
constexpr double kLowestRateHz = 0.1;
constexpr double kHighestRateHz = 100.0;
// How often a live view looks for Ctrl-C while it waits for the next reading.
constexpr auto kInterruptPoll = std::chrono::milliseconds(20);

// gpio 1|2 [VALUE]: a GPIO pin's value register.
class GpioCommand final : public Command {
public:
    std::string Name() const override { return "gpio"; }

    void Define(CLI::App &app) override {
        // CLI11 runs a transform ahead of the checks although it is chained after them, so Range
        // sees the converted number and hexadecimal input can pass it.
        app.add_option("pin", pin_, "The pin, 1 or 2")
            ->required()
            ->check(CLI::Range(1, 2))
            ->transform(DecimalOrHex());
        app.add_option("value", newValue_,
                       "New value of the pin register, 0 to 255 (0x00 to 0xff); reads it without")
            ->check(CLI::Range(0, 255))
            ->transform(DecimalOrHex());
    }

    void Run(Session &session) override {
        uint8_t value = 0;
        const char *action = "get";
        const std::string what = "gpio " + std::to_string(pin_);
        if (!newValue_) {
            session.Check(ZMRA_NEED(session, GetGPIOValue)(pin_, &value), what);
        } else {
            session.Check(ZMRA_NEED(session, SetGPIOValue)(pin_, *newValue_), what);
            // Define limited the number to 0 to 255, so the cast loses nothing. The result repeats
            // the value asked for; the register is not read again.
            value = static_cast<uint8_t>(*newValue_);
            action = "set";
        }
        const std::string shown = std::to_string(value) + " (" + HexByte(value) + ")";
        session.Out().Result(
            {{"command", Name()}, {"action", action}, {"pin", pin_}, {"value", value}},
            what + ": " + (newValue_ ? "set to " : "") + shown);
    }

private:
    int32_t pin_ = 0;
    std::optional<int32_t> newValue_;
};

// accel [--watch [--rate HZ] [--count N]]: the three accelerometer readings.
class AccelCommand final : public Command {
public:
    std::string Name() const override { return "accel"; }

    // needs(watch) refuses --rate or --count without --watch while parsing, so Run can ignore both
    // for a single reading.
    void Define(CLI::App &app) override {
        CLI::Option *watch = app.add_flag("--watch", watch_, "Keep reading until Ctrl-C");
        app.add_option("--rate", rateHz_, "Readings per second in --watch, 0.1 to 100")
            ->check(FiniteBetween(kLowestRateHz, kHighestRateHz))
            ->needs(watch);
        app.add_option("--count", samples_, "Stop --watch after this many readings")
            ->check(CLI::Range(1, INT_MAX))
            ->transform(DecimalOrHex())
            ->needs(watch);
    }

    void Run(Session &session) override {
        if (!watch_) {
            // Reading must come first and in a statement of its own: Text formats values_, which
            // Reading fills, and the order in which the arguments of one call are evaluated is
            // unspecified. Sample 0 marks a lone reading.
            nlohmann::json reading = Reading(session, 0);
            session.Out().Result(reading, Text());
            return;
        }
        Watch(session);
    }

private:
    void Watch(Session &session) {
        InterruptScope interrupt;
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / rateHz_));
        // The due time moves by whole periods from the start, not from the end of a reading, so
        // delays do not add up. At 5 Hz readings are due at 0, 200 and 400 ms; if the first takes
        // 300 ms, the second starts at once and a quick one is followed by the third at 400 ms
        // again.
        auto next = Clock::now();
        for (int sample = 1; !interrupt.Interrupted(); ++sample) {
            nlohmann::json reading = Reading(session, sample);
            session.Out().LiveResult(reading, Text());
            // Tested before the wait, so --count 1 ends right after its reading. Without --count
            // the loop goes on until it is interrupted.
            if (samples_ && sample >= *samples_) break;
            next += period;
            // Sleeps in slices of at most 20 ms, so that Ctrl-C is noticed soon even at 0.1 Hz. If
            // the due time passes between the test and the sleep, the duration is negative and
            // sleep_for returns at once.
            while (!interrupt.Interrupted() && Clock::now() < next) {
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(kInterruptPoll, next - Clock::now()));
            }
        }
        session.Out().EndLive();
    }

    nlohmann::json Reading(Session &session, int sample) {
        session.Check(ZMRA_NEED(session, GetAccMeterValue)(&values_[0], &values_[1], &values_[2]),
                      Name());
        nlohmann::json object = {{"command", Name()},
                                 {"values", {values_[0], values_[1], values_[2]}}};
        // Live readings count from 1; a lone reading has no such key.
        if (sample > 0) object["sample"] = sample;
        return object;
    }

    std::string Text() const {
        return Name() + ": " + std::to_string(values_[0]) + " " + std::to_string(values_[1]) + " " +
               std::to_string(values_[2]);
    }

    bool watch_ = false;
    double rateHz_ = kDefaultRateHz;
    std::optional<int> samples_;
    int32_t values_[3] = {0, 0, 0};
};

// lock / unlock [--code N]: the controller's register lock.
class LockCommand final : public Command {
public:
    explicit LockCommand(bool lock) : lock_(lock) {}

    std::string Name() const override { return lock_ ? "lock" : "unlock"; }

    void Define(CLI::App &app) override {
        CLI::Option *code = app.add_option("--code", code_, "The guard code, 0 to 0xffff")
                                ->check(CLI::Range(0, 0xFFFF))
                                ->transform(DecimalOrHex());
#if defined(ZMRA_SW_GUARD_CODE)
        // Set before parsing, so that --code, when given, replaces it. In the other branch there
        // is no default and the option is required, so the initial 0 of code_ is not sent unless
        // it was typed.
        code_ = ZMRA_SW_GUARD_CODE;
        code->description("The guard code, 0 to 0xffff; the library's own by default");
#else
        code->required();
#endif
    }

    void Run(Session &session) override {
        if (lock_) {
            session.Check(ZMRA_NEED(session, SWLock)(code_), Name());
        } else {
            session.Check(ZMRA_NEED(session, SWUnlock)(code_), Name());
        }
        session.Out().Result({{"command", Name()}},
                             Name() + ": " + (lock_ ? "locked" : "unlocked"));
    }

private:
    bool lock_;
    int32_t code_ = 0;
};

}  // namespace

void AddIoCommands(std::vector<CommandEntry> &commands) {
    commands.push_back({"gpio", "Read or set a GPIO pin (1 or 2)",
                        [] { return std::make_unique<GpioCommand>(); }});
    commands.push_back({"accel", "Read the accelerometer, once or live with --watch",
                        [] { return std::make_unique<AccelCommand>(); }});
    // lock and unlock share one class; the flag given here picks the library call, the name and
    // the wording.
    commands.push_back({"lock", "Lock the controller registers (with the guard code)",
                        [] { return std::make_unique<LockCommand>(true); }});
    commands.push_back({"unlock", "Unlock the controller registers (with the guard code)",
                        [] { return std::make_unique<LockCommand>(false); }});
}

}  // namespace zmractl
