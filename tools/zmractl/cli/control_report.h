// How the commands report a control: its reading, or what a set did, in
// text and in JSON, and with failures that name the control.
#pragma once

#include "service/controls.h"
#include "cli/session.h"

#include <nlohmann/json.hpp>

#include <string>

namespace zmractl {

// Where the system answers for the session's camera's ranges (RangeSource:
// its video node on Linux, its device path on Windows); empty when the
// system's listing has none (a simulated camera on Linux).
std::string CameraRangeSource(Session &session);

// Every control with what it takes, wrapped for a terminal: the help's list.
std::string ControlRangesHelp();

// "exposure" for sensor 0 of an image control, "exposure (sensor 2)" else.
std::string SensorLabel(const Control &control, const Session &session,
                        const std::string &name);

// The typed value checked for the control; a mistake is told under `label`
// ("gpio 1: '256' is outside 0 to 255").
nlohmann::json ParseLabelled(const Control &control, const std::string &label,
                             const std::string &text);

// Reads or writes the control; a failure is told as "LABEL: what failed".
// A standard property's value outside the range the system gives for the
// camera is refused (BadInput) before it is written.
nlohmann::json ReadLabelled(Session &session, const Control &control, const std::string &label);
SetOutcome WriteLabelled(Session &session, const Control &control, const std::string &label,
                         const nlohmann::json &value);

// "gain: set 2 → camera holds 1.9375", "gain: set 32 → clamped to 31",
// "ae: set on (the library cannot read it back)".
std::string SetText(const Control &control, const std::string &label, const SetOutcome &outcome);

// The JSON of a reading and of a set: "name", "value"; for a set also
// "requested", "clamped" and "read_back" ("value" is null when the control
// cannot be read back). Image controls carry "sensor", standard properties
// "id".
nlohmann::json ReadingObject(const Session &session, const std::string &command,
                             const Control &control, const nlohmann::json &value);
nlohmann::json SetObject(const Session &session, const std::string &command,
                         const Control &control, const SetOutcome &outcome);

// Both in one: the result line or object of a get or a set.
void ReportReading(Session &session, const std::string &command, const Control &control,
                   const std::string &label, const nlohmann::json &value,
                   nlohmann::json extra = nlohmann::json::object());
void ReportSet(Session &session, const std::string &command, const Control &control,
               const std::string &label, const SetOutcome &outcome,
               nlohmann::json extra = nlohmann::json::object());

}  // namespace zmractl
