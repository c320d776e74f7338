/*
 * Converts between a camera's controls and a versioned JSON document. Saving reads the controls
 * one by one into an object. Loading is split in two: ParseSettings works on the text alone and
 * yields checked settings sorted for writing, and ApplySettings writes them in that order. Neither
 * compares sensor types, so the caller has to call RequireSensorType between them. Failed reads
 * and writes are rethrown with the control's name in front, keeping their status and result code.
 */
#include "service/settings_document.h"

#include "service/failure.h"
#include "service/json_input.h"
#include "service/name_match.h"

#include <algorithm>
#include <cmath>

namespace zmractl {
namespace {

using nlohmann::json;

constexpr char kFormat[] = "zmractl settings";

// Standard properties first, pu before ct, then the table's own order.
int WriteStage(const Control &control) {
    // An empty set equals neither value, so controls outside the standard sets fall through to the
    // group test.
    if (control.set == PropertySet::ProcessingUnit) return 0;
    if (control.set == PropertySet::CameraTerminal) return 1;
    if (control.group == ControlGroup::Image) return 2;
    return 3;
}

void SortForWriting(std::vector<Setting> &settings) {
    std::stable_sort(settings.begin(), settings.end(), [](const Setting &a, const Setting &b) {
        const int stageA = WriteStage(*a.control);
        const int stageB = WriteStage(*b.control);
        if (stageA != stageB) return stageA < stageB;
        // Equal stages 0 or 1 mean that both settings have a set, and the same one, so ids are
        // compared within one set only.
        if (a.control->set && b.control->set) return a.control->id < b.control->id;
        return false;
    });
}

// Candidates for suggestions: limited to names a settings file accepts, so that a mistyped name
// does not lead to a control CheckSetting would refuse.
std::vector<std::string> SettingNames() {
    std::vector<std::string> names;
    for (const Control &control : AllControls()) {
        if (IsSetting(control)) names.push_back(control.name);
    }
    return names;
}

int32_t WholeField(const json &document, const char *name, int32_t lowest, int32_t highest) {
    // The field has to be present, as at() would throw a JSON exception and not BadInput; both
    // callers test contains first.
    const json &field = document.at(name);
    // The range is tested on the 64-bit value, before narrowing: 4294967296 would become 0 as an
    // int32_t and pass a check for 0 to 1.
    if (!field.is_number_integer() || field.get<int64_t>() < lowest ||
        field.get<int64_t>() > highest) {
        throw BadInput(std::string("\"") + name + "\" is not a whole number from " +
                       std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return field.get<int32_t>();
}

void RequireSchema(const json &document) {
    // This test also guards the lookup below: operator[] on a const json must not be given an
    // absent key.
    if (!document.contains("schema")) {
        throw BadInput("no \"schema\" version: not a zmractl settings file");
    }
    const json &schema = document["schema"];
    if (!schema.is_number_integer()) throw BadInput("\"schema\" is not a version number");
    if (schema.get<int64_t>() != kSettingsSchema) {
        throw BadInput("written with settings schema version " + schema.dump() +
                       "; this zmractl reads version " + std::to_string(kSettingsSchema) +
                       " only");
    }
}

void RequireKnownFields(const json &document) {
    static const std::vector<std::string> kFields = {"schema", "format", "sensor", "sensor-type",
                                                     "settings"};
    for (const auto &field : document.items()) {
        if (std::find(kFields.begin(), kFields.end(), field.key()) == kFields.end()) {
            throw BadInput("unknown field \"" + field.key() + "\"" +
                           DidYouMean(field.key(), kFields));
        }
    }
    // The field may be absent; when present it has to equal the string, so a number or null is
    // refused too.
    if (document.contains("format") && document["format"] != kFormat) {
        throw BadInput("\"format\" is not \"" + std::string(kFormat) + "\"");
    }
}

Setting CheckSetting(const std::string &name, const json &value) {
    const Control *control = FindControl(name);
    if (control == nullptr) {
        throw BadInput("unknown setting \"" + name + "\"" + DidYouMean(name, SettingNames()));
    }
    if (!IsSetting(*control)) {
        // One flag is enough to choose the message: a writable control that is not a setting must
        // lack reading.
        throw BadInput("\"" + name + "\" cannot be loaded: " +
                       (control->writable ? "it cannot be read back" : "it is read only"));
    }
    try {
        return Setting{control, CheckControlValue(*control, value)};
    } catch (const Failure &failure) {
        throw BadInput(std::string("setting ") + failure.what());
    }
}

// A saved gain is one the camera held, so it has a code. The library writes
// an exact power of two one code below itself (2 as 1.9375); the next float
// above it is written as that power of two exactly.
json ValueThatRestores(const Control &control, const json &value) {
    if (control.name != "gain") return value;
    // Powers of two are exact as floats, so == is reliable here. A saved 2 becomes about
    // 2.0000002, the next float towards 32; that bound lies above every listed power, so the step
    // goes up for 16 as well. A gain of 1 is not listed and passes unchanged.
    const float gain = static_cast<float>(value.get<double>());
    for (float power : {2.0f, 4.0f, 8.0f, 16.0f}) {
        if (gain == power) return static_cast<double>(std::nextafter(gain, 32.0f));
    }
    return value;
}

}  // namespace

bool IsSetting(const Control &control) { return control.readable && control.writable; }

json SaveSettings(const ControlTarget &target, int32_t sensorType) {
    json settings = json::object();
    for (const Control &control : AllControls()) {
        if (!IsSetting(control)) continue;
        try {
            settings[control.name] = ReadControl(control, target);
        } catch (const Failure &failure) {
            // Skipping leaves the name out of the object, so a later load of this file does not
            // try to write the property.
            if (IsUnsupportedProperty(control, failure.ResultCode())) continue;
            throw Failure(failure.Status(), control.name + ": " + failure.what(),
                          failure.ResultCode());
        }
    }
    // Each inner list is a pair that starts with a string, which makes nlohmann build an object
    // here and not an array.
    return {{"schema", kSettingsSchema},
            {"format", kFormat},
            {"sensor", target.sensor},
            {"sensor-type", sensorType},
            {"settings", settings}};
}

SettingsDocument ParseSettings(const std::string &text) {
    json document;
    try {
        document = ParseJsonInput(text);
    } catch (const json::parse_error &error) {
        throw BadInput("not valid JSON: " + JsonErrorText(error));
    }
    if (!document.is_object()) throw BadInput("not a JSON object");
    // The version is checked ahead of the field names, so a file of another schema is reported as
    // that and not for a field unknown here.
    RequireSchema(document);
    RequireKnownFields(document);
    SettingsDocument parsed;
    // Absent fields keep the struct's defaults: a file with neither counts as sensor type 0,
    // sensor 0.
    if (document.contains("sensor-type")) parsed.sensorType = WholeField(document, "sensor-type", 0, 1);
    if (document.contains("sensor")) parsed.sensor = WholeField(document, "sensor", 0, 2);
    if (!document.contains("settings") || !document["settings"].is_object()) {
        throw BadInput("no \"settings\" object");
    }
    for (const auto &item : document["settings"].items()) {
        Setting setting = CheckSetting(item.key(), item.value());
        for (const Setting &earlier : parsed.settings) {
            // Comparing the controls found, not the keys, catches two spellings of one setting.
            if (earlier.control == setting.control) {
                throw BadInput("\"" + item.key() + "\" and \"" + earlier.control->name +
                               "\" name the same setting");
            }
        }
        parsed.settings.push_back(std::move(setting));
    }
    // ApplySettings does not sort, so the write order has to be settled here.
    SortForWriting(parsed.settings);
    return parsed;
}

void RequireSensorType(const SettingsDocument &document, int32_t sensorType) {
    if (document.sensorType != sensorType) {
        throw BadInput("saved with sensor type " + std::to_string(document.sensorType) +
                       "; give --sensor-type " + std::to_string(document.sensorType) +
                       " to load it");
    }
}

std::vector<AppliedSetting> ApplySettings(const SettingsDocument &document,
                                          const ControlTarget &target) {
    std::vector<AppliedSetting> applied;
    for (const Setting &setting : document.settings) {
        try {
            const Control &control = *setting.control;
            SetOutcome outcome =
                WriteControl(control, target, ValueThatRestores(control, setting.value));
            // WriteControl may have been given the raised gain. The saved value is put back as the
            // request and clamped is judged against it, so a gain of 2 is reported as 2. With
            // nothing read back, clamped is false.
            outcome.requested = setting.value;
            outcome.clamped = outcome.held && !WithinRounding(control, setting.value, *outcome.held);
            applied.push_back({&control, std::move(outcome)});
        } catch (const Failure &failure) {
            // Nothing is rolled back: settings written earlier stay in the camera. If the third of
            // eight fails, the message says 2 of 8.
            throw Failure(failure.Status(),
                          setting.control->name + ": " + failure.what() + "; " +
                              std::to_string(applied.size()) + " of " +
                              std::to_string(document.settings.size()) +
                              " settings were written before it",
                          failure.ResultCode());
        }
    }
    return applied;
}

}  // namespace zmractl
