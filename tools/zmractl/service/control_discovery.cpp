/*
 * Reads each control of the table into a ControlReading, then turns those entries into text, JSON
 * or a yes/no answer about failures. DiscoverControls builds the list in table order;
 * AddPropertyRanges can then fill in the system's ranges in place, and the remaining functions
 * work from the finished entries without calling the camera again. An entry points at its Control
 * and does not own it. CheckSystemRange stands apart from that path: it asks the system afresh for
 * one property and refuses a value that does not fit.
 */
#include "service/control_discovery.h"

#include "host/library_loader.h"
#include "host/result_words.h"
#include "service/failure.h"
#include "zMRAEAWBCtrl.h"

namespace zmractl {

std::vector<ControlReading> DiscoverControls(const ControlTarget &target) {
    std::vector<ControlReading> readings;
    for (const Control &control : AllControls()) {
        ControlReading reading;
        reading.control = &control;
        // A write-only control still gets an entry, with no value, code or error; later functions
        // tell it from a failed read by control.readable.
        if (control.readable) {
            // Counted before the read, so that a higher count afterwards shows the library wrote
            // debug output in between.
            const size_t debugLines = DebugLinesWritten();
            // A missing export throws; a control the camera lacks is an answer.
            ControlRead read = TryReadControl(control, target);
            if (read.result == ZMRA_OK) {
                reading.value = std::move(read.value);
            } else {
                // The code must be stored first, because the test below reads it from the entry. A
                // standard property failing with ZMRA_ERR_PROPERTY_READ counts as unsupported
                // while the debug count is unchanged; with one more line it stays a failed read. A
                // failing gain read is never unsupported.
                reading.resultCode = read.result;
                // A refusal the library explained is not a missing property.
                reading.unsupported = IsUnsupportedProperty(control, reading.resultCode) &&
                                      DebugLinesWritten() == debugLines;
                reading.error = DescribeResult(read.result);
            }
        }
        readings.push_back(std::move(reading));
    }
    return readings;
}

namespace {

// Dereferences control.set, so callers must first check that the control is a standard property.
StandardSet SetOf(const Control &control) {
    return *control.set == PropertySet::ProcessingUnit ? StandardSet::ProcessingUnit : StandardSet::CameraTerminal;
}

}  // namespace

std::optional<PropertyRange> SystemRange(const Control &control, const std::string &source) {
    if (!control.set) return std::nullopt;
    return QueryPropertyRange(source, SetOf(control), control.id);
}

void CheckSystemRange(const Control &control, const std::string &source, const std::string &label,
                      const nlohmann::json &value) {
    const std::optional<PropertyRange> range = SystemRange(control, source);
    // With no known range, or with a value that is not an integer, nothing is refused here.
    if (!range || !value.is_number_integer()) return;
    const int64_t wanted = value.get<int64_t>();
    // Tested before the bounds, so even a value inside the range is refused for a read-only
    // property.
    if (range->readOnly) throw BadInput(label + ": the camera holds it read only");
    // Both bounds are inclusive: with 0 to 255, 255 passes and 256 throws.
    if (wanted < range->minimum || wanted > range->maximum) {
        throw BadInput(label + ": '" + std::to_string(wanted) + "' is outside " + std::to_string(range->minimum) +
                       " to " + std::to_string(range->maximum) + " (the camera's range)");
    }
}

void AddPropertyRanges(std::vector<ControlReading> &readings, const std::string &source) {
    if (source.empty()) return;
    std::vector<StandardProperty> properties;
    // Holds pointers into readings, which stay valid because the vector is not resized in this
    // function.
    std::vector<ControlReading *> standard;
    for (ControlReading &reading : readings) {
        const Control &control = *reading.control;
        if (!control.set) continue;
        properties.push_back({SetOf(control), control.id});
        standard.push_back(&reading);
    }
    std::vector<std::optional<PropertyRange>> ranges = QueryPropertyRanges(source, properties);
    // Pairs by position: ranges[i] must answer properties[i], which was pushed together with
    // standard[i].
    for (size_t i = 0; i < standard.size(); ++i) standard[i]->range = std::move(ranges[i]);
}

std::vector<ControlReading> PresentControls(const std::vector<ControlReading> &readings) {
    std::vector<ControlReading> present;
    for (const ControlReading &reading : readings) {
        // Drops missing properties alone; write-only controls and reads that failed for another
        // reason stay in the list.
        if (!reading.unsupported) present.push_back(reading);
    }
    return present;
}

std::string DescribeReading(const ControlReading &reading) {
    const Control &control = *reading.control;
    if (!control.readable) return "write only: " + control.range;
    if (reading.value && reading.range) {
        std::string value = FormatControlValue(control, *reading.value);
        // AddPropertyRanges gives ranges to standard properties alone, whose values are 32-bit
        // integers, so this conversion loses nothing.
        const std::string entry = MenuName(*reading.range, reading.value->get<int32_t>());
        if (!entry.empty()) value += " (" + entry + ")";
        return value + "  " + DescribeRange(*reading.range);
    }
    if (reading.value) return FormatControlValue(control, *reading.value);
    if (reading.unsupported) return "not supported by this camera";
    return "read failed: " + reading.error;
}

namespace {

// The system's range of a standard property as its own object. Each field
// is set in place: an initializer list copies every element once more.
nlohmann::json RangeJson(const PropertyRange &range) {
    nlohmann::json limits = nlohmann::json::object();
    limits["min"] = range.minimum;
    limits["max"] = range.maximum;
    limits["step"] = range.step;
    limits["default"] = range.defaultValue;
    limits["read_only"] = range.readOnly;
    limits["inactive"] = range.inactive;
    limits["auto"] = range.hasAuto;
    if (range.kind == PropertyRange::Kind::Menu) {
        // The reference binds to the array inside limits, so the entries pushed below land there
        // directly.
        nlohmann::json &menu = limits["menu"] = nlohmann::json::array();
        for (const auto &[value, name] : range.menu) {
            nlohmann::json entry = nlohmann::json::object();
            entry["value"] = value;
            entry["name"] = name;
            menu.push_back(std::move(entry));
        }
    }
    if (range.kind == PropertyRange::Kind::Boolean) limits["boolean"] = true;
    return limits;
}

}  // namespace

// An entry takes one of three shapes: a value; supported with the result code, plus an error
// unless the property is missing; or neither, for a write-only control.
nlohmann::json ReadingFields(const ControlReading &reading) {
    const Control &control = *reading.control;
    nlohmann::json entry = nlohmann::json::object();
    entry["name"] = control.name;
    entry["readable"] = control.readable;
    entry["writable"] = control.writable;
    if (control.set) {
        entry["id"] = control.id;
        entry["label"] = PropertyLabel(*control.set, control.id);
    }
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

nlohmann::json ReadingJson(const ControlReading &reading) {
    nlohmann::json entry = ReadingFields(reading);
    if (reading.range) entry["range"] = RangeJson(*reading.range);
    return entry;
}

bool AnyReadFailed(const std::vector<ControlReading> &readings) {
    for (const ControlReading &reading : readings) {
        // Write-only controls have no value either, so readable is tested to keep them from
        // counting as failures.
        if (reading.control->readable && !reading.value && !reading.unsupported) return true;
    }
    return false;
}

}  // namespace zmractl
