/*
 * Carries a control's value between the command line, the camera service and the output.
 * ParseLabelled checks typed text, ReadLabelled and WriteLabelled call the service, and all three
 * rethrow failures under the caller's label. ReportReading and ReportSet then build the JSON
 * object and the text line together and pass both to the session's output, which picks one.
 * ControlRangesHelp stands apart and builds the help's list from the table of controls.
 */
#include "cli/control_report.h"

#include "host/library_loader.h"
#include "service/control_discovery.h"
#include "service/text_format.h"

namespace zmractl {
namespace {

// Keys in `extra` win: one that `object` already has is overwritten.
nlohmann::json Merged(nlohmann::json object, const nlohmann::json &extra) {
    for (const auto &item : extra.items()) object[item.key()] = item.value();
    return object;
}

// A standard property that fails may simply be one the camera lacks,
// unless the library said why it failed (its debug output, on standard
// error): then the refusal was something else.
std::string Hint(const Control &control, size_t debugLinesBefore) {
    // The caller counts the debug lines before its call into the library; a different count now
    // means that the library wrote something during the call, and the hint is left out.
    if (control.group != ControlGroup::Standard || DebugLinesWritten() != debugLinesBefore) return "";
    return "; the camera may not have this property (zmractl controls shows which it has)";
}

}  // namespace

std::string ControlRangesHelp() {
    constexpr size_t kNameColumn = 14;
    std::string text;
    std::string pu, ct;
    for (const Control &control : AllControls()) {
        // Standard properties are only gathered by name here, for the one entry after the loop;
        // the other controls get an entry of their own.
        if (control.set == PropertySet::ProcessingUnit) pu += (pu.empty() ? "" : ", ") + control.name;
        if (control.set == PropertySet::CameraTerminal) ct += (ct.empty() ? "" : ", ") + control.name;
        if (control.group == ControlGroup::Standard) continue;
        std::string name = "  " + control.name;
        // Pads to the column where the ranges start, or one space past a longer name so that the
        // two never touch: "  gain" grows from 6 to 14 characters, a name of 15 with its indent to
        // 16.
        name.resize(std::max(name.size() + 1, kNameColumn), ' ');
        text += Wrap(name + control.range, kNameColumn);
    }
    text += Wrap("  pu.NAME     pu.ID, ct.NAME, ct.ID: the standard properties, by name or id: " +
                     pu + "; " + ct,
                 kNameColumn);
    return text;
}

std::string CameraRangeSource(Session &session) {
    const ListedCamera *camera = session.Service().Find(session.Camera().identity);
    return camera != nullptr ? RangeSource(camera->node, camera->devicePath) : std::string();
}

namespace {

// The same rule as every other control: outside the input range, which
// for a standard property is the camera's own, nothing is written.
void CheckPropertyRange(Session &session, const Control &control, const std::string &label,
                        const nlohmann::json &value) {
    // A control without a property set has no system range to ask for and passes unchecked here.
    if (control.set) CheckSystemRange(control, CameraRangeSource(session), label, value);
}

}  // namespace

std::string SensorLabel(const Control &control, const Session &session, const std::string &name) {
    // The sensor is the session's current target at the time of the call, so a label made before
    // the target changes names the old one.
    const int32_t sensor = session.CurrentTarget().sensor;
    if (control.group != ControlGroup::Image || sensor == 0) return name;
    return name + " (sensor " + std::to_string(sensor) + ")";
}

nlohmann::json ParseLabelled(const Control &control, const std::string &label,
                             const std::string &text) {
    try {
        return ParseControlValue(control, text);
    } catch (const Failure &failure) {
        std::string message = failure.what();
        // The parser's message may already begin with the control's name. It is cut off so that
        // the label replaces it: with the name "gpio" and the label "gpio 1", "gpio: '256' is ..."
        // becomes "gpio 1: '256' is ..." and not "gpio 1: gpio: '256' is ...".
        const std::string own = control.name + ": ";
        if (message.rfind(own, 0) == 0) message = message.substr(own.size());
        throw Failure(failure.Status(), label + ": " + message);
    }
}

nlohmann::json ReadLabelled(Session &session, const Control &control, const std::string &label) {
    // Must be taken before the read, since Hint compares it with the count after the failure.
    const size_t debugLines = DebugLinesWritten();
    try {
        return session.Service().Read(session.Camera(), control);
    } catch (const Failure &failure) {
        if (!failure.ResultCode()) throw;  // a missing export, a camera gone: not the control's
        // Status and result code go over to the new failure; only the message changes.
        throw Failure(failure.Status(), label + ": " + failure.what() + Hint(control, debugLines),
                      failure.ResultCode());
    }
}

SetOutcome WriteLabelled(Session &session, const Control &control, const std::string &label,
                         const nlohmann::json &value) {
    // Stands before the try block: a value out of range throws from here with nothing written, and
    // its message gets neither a second label nor the hint about a missing property.
    CheckPropertyRange(session, control, label, value);
    // Counted after the range check, so that debug lines from the check itself cannot suppress the
    // hint.
    const size_t debugLines = DebugLinesWritten();
    try {
        return session.Service().Set(session.Camera(), control, value);
    } catch (const Failure &failure) {
        if (!failure.ResultCode()) throw;  // a missing export, a camera gone: not the control's
        throw Failure(failure.Status(), label + ": " + failure.what() + Hint(control, debugLines),
                      failure.ResultCode());
    }
}

std::string SetText(const Control &control, const std::string &label, const SetOutcome &outcome) {
    return DescribeSet(control, label, outcome);
}

nlohmann::json ReadingObject(const Session &session, const std::string &command,
                             const Control &control, const nlohmann::json &value) {
    nlohmann::json object = {
        {"command", command}, {"action", "get"}, {"name", control.name}, {"value", value}};
    // Sensor 0 is reported here too, although SensorLabel leaves it out of the text.
    if (control.group == ControlGroup::Image) object["sensor"] = session.CurrentTarget().sensor;
    if (control.set) object["id"] = control.id;
    if (!control.unit.empty()) object["unit"] = control.unit;
    return object;
}

nlohmann::json SetObject(const Session &session, const std::string &command,
                         const Control &control, const SetOutcome &outcome) {
    // Starts from the reading's object so that both share their keys; "action" is "get" at this
    // point and has to be replaced below.
    nlohmann::json object =
        ReadingObject(session, command, control, outcome.held ? *outcome.held : nullptr);
    object["action"] = "set";
    // Kept beside "value" because the camera may hold something else than was asked for, as when
    // 32 is requested and 31 held.
    object["requested"] = outcome.requested;
    object["read_back"] = outcome.held.has_value();
    object["clamped"] = outcome.clamped;
    return object;
}

void ReportReading(Session &session, const std::string &command, const Control &control,
                   const std::string &label, const nlohmann::json &value, nlohmann::json extra) {
    // `extra` is merged last, so a command can add keys of its own or replace the common ones.
    session.Out().Result(Merged(ReadingObject(session, command, control, value), extra),
                         label + ": " + FormatControlValue(control, value));
}

void ReportSet(Session &session, const std::string &command, const Control &control,
               const std::string &label, const SetOutcome &outcome, nlohmann::json extra) {
    session.Out().Result(Merged(SetObject(session, command, control, outcome), extra),
                         SetText(control, label, outcome));
}

}  // namespace zmractl
