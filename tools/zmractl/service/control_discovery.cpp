#include "service/control_discovery.h"

#include "host/library_loader.h"
#include "service/failure.h"

namespace zmractl {

std::vector<ControlReading> DiscoverControls(const ControlTarget &target) {
    std::vector<ControlReading> readings;
    for (const Control &control : AllControls()) {
        ControlReading reading;
        reading.control = &control;
        if (control.readable) {
            const size_t debugLines = DebugLinesWritten();
            try {
                reading.value = ReadControl(control, target);
            } catch (const Failure &failure) {
                if (!failure.ResultCode()) throw;  // a missing export, not the camera
                reading.resultCode = failure.ResultCode();
                // A refusal the library explained is not a missing property.
                reading.unsupported = IsUnsupportedProperty(control, reading.resultCode) &&
                                      DebugLinesWritten() == debugLines;
                reading.error = failure.what();
            }
        }
        readings.push_back(std::move(reading));
    }
    return readings;
}

std::string DescribeReading(const ControlReading &reading) {
    const Control &control = *reading.control;
    if (!control.readable) return "write only: " + control.range;
    if (reading.value) return FormatControlValue(control, *reading.value);
    if (reading.unsupported) return "not supported by this camera";
    return "read failed: " + reading.error;
}

nlohmann::json ReadingJson(const ControlReading &reading) {
    const Control &control = *reading.control;
    nlohmann::json entry = {{"name", control.name},
                            {"readable", control.readable},
                            {"writable", control.writable}};
    if (control.set) entry["id"] = control.id;
    if (!control.unit.empty()) entry["unit"] = control.unit;
    if (reading.value) {
        entry["value"] = *reading.value;
    } else if (control.readable) {
        entry["supported"] = !reading.unsupported;
        if (!reading.unsupported) entry["error"] = reading.error;
        if (reading.resultCode) entry["code"] = *reading.resultCode;
    }
    return entry;
}

bool AnyReadFailed(const std::vector<ControlReading> &readings) {
    for (const ControlReading &reading : readings) {
        if (reading.control->readable && !reading.value && !reading.unsupported) return true;
    }
    return false;
}

}  // namespace zmractl
