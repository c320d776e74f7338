// One command of a zmractl run ("exposure 20", "flash dump"): defined as a
// CLI11 parser of its own, checked completely before any command runs, and
// then run against the loaded library.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <istream>
#include <string>

namespace zmractl {

class Session;

// Which cameras and sensor a command addresses.
struct Target {
    // The --device word: an index, an identity, a serial, a port path, a
    // video node, a part of the name, or "all" (camera_identity.h).
    std::string device = "0";
    int32_t sensorType = 0;  // the library's sensor type, 0 or 1
    int32_t sensor = 0;      // the sensor selection: 0 first, 1 second, 2 both
};

// Standard input, which one reader of the run may take: a script
// ("run -") or a command's data ("flash write -").
class StandardInput {
public:
    explicit StandardInput(std::istream &in) : in_(in) {}
    // The stream for `reader`; a BadInput Failure when another reader took
    // it already.
    std::istream &Take(const std::string &reader);
    bool Taken() const { return !takenBy_.empty(); }

private:
    std::istream &in_;
    std::string takenBy_;
};

// What a command may look at while it is checked.
struct PrepareContext {
    const Target &target;
    StandardInput &input;
    bool json = false;  // --json: standard output carries JSON lines
};

class Command {
public:
    virtual ~Command() = default;

    // Binds the command's arguments and options to its members.
    virtual void Define(CLI::App &app) = 0;
    // Checks what the parser cannot (names, files) once the arguments are
    // parsed. Throws a Failure; nothing has touched a camera yet.
    virtual void Prepare(PrepareContext &) {}
    // Runs the command; throws a Failure when something fails.
    virtual void Run(Session &session) = 0;

    // The name in messages and JSON output: "exposure", "flash read".
    virtual std::string Name() const = 0;
    // Whether the command needs a selected camera.
    virtual bool NeedsCamera() const { return true; }
    // Whether the command needs the library at all.
    virtual bool NeedsLibrary() const { return true; }
    // Whether the command takes --sensor.
    virtual bool SelectsSensor() const { return false; }

    // Puts back every member as it is in `fresh`, a command of the same
    // kind that nothing has parsed into, so that one parser bound to this
    // command serves many command lines. False when the command cannot.
    virtual bool ResetTo(const Command &fresh) {
        (void)fresh;
        return false;
    }
};

// A command whose members are all values (no pointer into its parser), and
// which one parser can therefore serve again and again.
template <class Derived>
class ReusableCommand : public Command {
public:
    bool ResetTo(const Command &fresh) override {
        static_cast<Derived &>(*this) = static_cast<const Derived &>(fresh);
        return true;
    }
};

}  // namespace zmractl
