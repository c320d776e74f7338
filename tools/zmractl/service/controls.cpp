// The control table and the calls behind each control.
#include "service/controls.h"

#include "service/library_calls.h"

#include "service/failure.h"
#include "service/name_match.h"
#include "host/result_words.h"
#include "service/text_format.h"

#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>

namespace zmractl {
namespace {

using nlohmann::json;

// What the exports take. The sensor gain's code covers 1 to 31; up to 32 the
// library holds the top code, above it the code would wrap, so 32 is the
// last value taken.
constexpr double kLowestGain = 1.0;
// Also ends the loop in GainStep, so the step stops doubling at 1.
constexpr double kHighestGainTaken = 32.0;
// Requests above this are reported as clamped, although values up to kHighestGainTaken are
// accepted.
constexpr double kHighestGainHeld = 31.0;
// A colour-gain register holds 0 to 255 in units of 1/64.
constexpr double kColorGainStep = 1.0 / 64.0;
// 255 / 64 = 3.984375, the upper bound that kColorGainInput spells out.
constexpr double kHighestColorGain = 255.0 / 64.0;
// A sanity bound on what is typed; the camera holds at most 65535 lines.
constexpr double kLongestExposureMs = 1000000.0;
// zmractl cannot see the camera's line time, so a read-back within this of
// the request counts as rounding to the nearest line: a few lines at any
// usual line time, far less than a clamp to 65535 lines.
constexpr double kExposureRoundingMs = 0.1;

// One rule for every control: a value outside its input range is refused,
// with the range as the help states it; a value inside it is written, and
// where the camera holds something else than its rounding makes of it the
// read-back says "clamped to". The range texts below begin with exactly the
// bounds that the refusals name.
const char kExposureInput[] = "0 to 1000000 ms";
// The refusal texts are separate from the numeric limits above, so a changed limit needs its text
// changed too.
const char kGainInput[] = "1 to 32";
const char kColorGainInput[] = "0 to 3.984375";

// On the simulated camera 65535 lines at 1/24 ms make 2730.625 ms, so a request for 5000 ms passes
// the input check but cannot be held in full.
const char kExposureRange[] =
    "0 to 1000000 ms; the camera holds 0 to 65535 sensor lines: lines = ms x K / 1000 / L, "
    "rounded to the nearest line, with the firmware's K clock counts per second and L per line "
    "(the simulated camera: 1/24 ms a line, up to 2730.625 ms); longer times are clamped to "
    "65535 lines";
const char kGainRange[] =
    "1 to 32 as a factor: steps of 1/16 below 2, 1/8 to 4, 1/4 to 8, 1/2 to 16, 1 up to 31; "
    "a power of two is held one step below itself (2 as 1.9375), and above 31 the camera "
    "holds 31 (clamped)";
const char kColorGainRange[] = "0 to 3.984375 each, in steps of 1/64 (1 = unity); A:B:C";
const char kByteRange[] = "0 to 255 (0x00 to 0xff)";
const char kSwitchRange[] = "on or off; the library cannot read it back";
// ParseControlValue checks the 32-bit limits alone; the camera's own range is applied by
// CheckSystemRange in control_discovery.cpp.
const char kPropertyRange[] =
    "the camera's range, which zmractl controls shows where the system gives it (then a value "
    "outside it is refused); else any signed 32-bit value; not every camera has every property";

#define NEED_EXPORT(api, name) ZMRA_LIBRARY_CALL(api, name)

void Check(int32_t result) { CheckResult(result); }

// Leaves readable and writable true, set empty and id at -1; callers change these afterwards for
// the controls that differ.
Control Make(std::string name, ControlGroup group, std::string summary, std::string range,
             std::string unit = {}) {
    Control control;
    control.name = std::move(name);
    control.group = group;
    control.summary = std::move(summary);
    control.range = std::move(range);
    control.unit = std::move(unit);
    return control;
}

// The order built here is the order of lists and of lookup: the fixed controls, then the pu.
// properties, then the ct. ones. FindControl returns the first match.
std::vector<Control> BuildTable() {
    std::vector<Control> table;
    auto add = [&table](Control control) { table.push_back(std::move(control)); };
    add(Make("exposure", ControlGroup::Image, "Exposure time in milliseconds", kExposureRange, "ms"));
    add(Make("gain", ControlGroup::Image, "Sensor gain as a factor, 1 = unity", kGainRange));
    add(Make("color-gain", ControlGroup::Image,
             "The three colour gains as factors, 1 = unity (A:B:C in get/set)", kColorGainRange));
    add(Make("gpio1", ControlGroup::Io, "GPIO pin 1's value register", kByteRange));
    add(Make("gpio2", ControlGroup::Io, "GPIO pin 2's value register", kByteRange));
    Control accel = Make("accel", ControlGroup::Io, "The three accelerometer readings",
                         "-512 to 511 each; read only");
    accel.writable = false;
    add(accel);
    for (const char *name : {"ae", "awb"}) {
        // The second letter tells the two apart: 'e' in "ae", 'w' in "awb".
        Control control = Make(name, ControlGroup::Switch,
                               std::string("Automatic ") +
                                   (name[1] == 'e' ? "exposure" : "white balance") + " on or off",
                               kSwitchRange);
        control.readable = false;
        add(control);
    }
    for (PropertySet set : {PropertySet::ProcessingUnit, PropertySet::CameraTerminal}) {
        // SuggestControl cuts exactly three characters off these names, so both prefixes must keep
        // that length.
        const std::string prefix = set == PropertySet::ProcessingUnit ? "pu." : "ct.";
        const std::vector<std::string> names = PropertyNames(set);
        // The position in the name list is the property's id, later passed to the library
        // unchanged.
        for (size_t id = 0; id < names.size(); ++id) {
            Control control = Make(prefix + names[id], ControlGroup::Standard,
                                   (set == PropertySet::ProcessingUnit ? "Processing-unit property "
                                                                       : "Camera-terminal property ") +
                                       std::to_string(id),
                                   kPropertyRange);
            control.set = set;
            control.id = static_cast<int32_t>(id);
            add(control);
        }
    }
    return table;
}

// "pu.42": a standard property without a name of its own, made on demand.
const Control *PropertyById(const std::string &name) {
    // Front ends may look names up from several threads (a web panel).
    static std::mutex guard;
    // Each Control has its own heap block and is never removed, so pointers handed out earlier
    // stay valid when the vector grows.
    static std::vector<std::unique_ptr<Control>> made;
    for (PropertySet set : {PropertySet::ProcessingUnit, PropertySet::CameraTerminal}) {
        const std::string prefix = set == PropertySet::ProcessingUnit ? "pu." : "ct.";
        // The size test demands at least one character after the prefix, so a bare "pu." is not
        // taken as an id.
        if (name.size() <= prefix.size() || FoldName(name.substr(0, prefix.size())) != prefix) {
            continue;
        }
        // The id as typed: "-1" must not fold into "1".
        const std::string number = WithoutLeadingZeros(name.substr(prefix.size()));
        int32_t id = -1;
        // Text that is not a number, such as the "zoom_absolute" of "ct.zoom_absolute", gives null
        // here, and FindControl goes on to the V4L2 names.
        if (!CLI::detail::lexical_cast(number, id) || id < 0) return nullptr;
        const std::string named = PropertyName(set, id);
        // An id that has a name leads back to the table's entry, so both spellings share one
        // Control. This happens before the lock is taken, since FindControl may enter this
        // function again and the mutex is not recursive.
        if (!named.empty()) return FindControl(prefix + named);
        // Search and insertion share one lock; otherwise two threads asking for the same new id
        // could each add a Control.
        const std::lock_guard<std::mutex> lock(guard);
        for (const auto &control : made) {
            if (control->set == set && control->id == id) return control.get();
        }
        auto control = std::make_unique<Control>(Make(prefix + std::to_string(id),
                                                      ControlGroup::Standard,
                                                      "Standard property " + std::to_string(id),
                                                      kPropertyRange));
        control->set = set;
        control->id = id;
        made.push_back(std::move(control));
        return made.back().get();
    }
    return nullptr;
}

std::string PrefixOf(PropertySet set) { return set == PropertySet::ProcessingUnit ? "pu." : "ct."; }

// V4L2's names as aliases: "zoom_absolute", "ct.zoom_absolute",
// "white_balance_temperature" (the table's own names come first, so "gain"
// stays the sensor gain).
const Control *PropertyByV4l2Name(const std::string &name) {
    std::string bare = name;
    // Remembers a typed prefix, so that the name found must belong to that set.
    std::optional<PropertySet> prefixed;
    for (PropertySet set : {PropertySet::ProcessingUnit, PropertySet::CameraTerminal}) {
        const std::string prefix = PrefixOf(set);
        if (name.size() > prefix.size() && FoldName(name.substr(0, prefix.size())) == prefix) {
            bare = name.substr(prefix.size());
            prefixed = set;
        }
    }
    const std::optional<PropertyKey> key = PropertyOfV4l2Name(bare);
    // "pu.zoom_absolute" is refused because zoom is a camera-terminal property, while the bare
    // "zoom_absolute" is accepted.
    if (!key || (prefixed && *prefixed != key->set)) return nullptr;
    return FindControl(PrefixOf(key->set) + PropertyName(key->set, key->id));
}

// Used for exposure and gain, and for each colour gain separately. The range argument is wording
// for the message; lowest and highest decide.
double FiniteNumber(const Control &control, const std::string &text, double lowest,
                    double highest, const std::string &range) {
    double value = 0;
    if (!CLI::detail::lexical_cast(text, value)) {
        throw BadInput(control.name + ": '" + text + "' is not a number");
    }
    // The finite test is needed for NaN, which compares false with both bounds and would otherwise
    // pass.
    if (!std::isfinite(value) || value < lowest || value > highest) {
        throw BadInput(control.name + ": '" + text + "' is outside " + range);
    }
    // Narrowed to float, the type the exports take, so the value later compared with the read-back
    // is the one that was sent.
    return JsonNumber(static_cast<float>(value));
}

int64_t WholeNumber(const Control &control, const std::string &text, int64_t lowest,
                    int64_t highest) {
    // Parsed as 64 bits, so that 3000000000 for a standard property is reported as outside the
    // range instead of wrapping.
    int64_t value = 0;
    if (!CLI::detail::lexical_cast(WithoutLeadingZeros(text), value)) {
        throw BadInput(control.name + ": '" + text + "' is not a whole number");
    }
    if (value < lowest || value > highest) {
        throw BadInput(control.name + ": '" + text + "' is outside " + std::to_string(lowest) +
                       " to " + std::to_string(highest));
    }
    return value;
}

std::vector<std::string> SplitTriple(const Control &control, const std::string &text) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, ':')) parts.push_back(part);
    // getline yields no empty last part: "1:2:3:" also gives three parts, so the trailing colon
    // needs its own test. Empty text gives no parts, and the size test then keeps back() from
    // being called on it.
    if (parts.size() != 3 || text.back() == ':') {
        throw BadInput(control.name + ": '" + text + "' is not three values A:B:C");
    }
    return parts;
}

// A JSON number as the text that CheckControlValue parses again.
std::string NumberText(const json &value) {
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
    std::ostringstream text;
    // 17 significant digits are enough for a double to come back unchanged when the text is parsed
    // again.
    text.precision(17);
    text << value.get<double>();
    return text.str();
}

float AsFloat(const json &value) { return static_cast<float>(value.get<double>()); }

// A camera holds whole lines, each some tens of microseconds long (1/24 ms
// on the simulated camera): the float's further digits are not the camera's.
// Shown to the microsecond; JSON keeps the float as the library gave it.
std::string ExposureText(double ms) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", ms);
    std::string shown = text;
    // "20.000" becomes "20." here and "20" on the next line; "33.300" becomes "33.3". The search
    // stops at the point at the latest, so zeros of the whole part are kept.
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

// One step of the gain code at a held value: 1/16 below 2, doubling with
// each doubling bit.
double GainStep(double held) {
    // A held 1.9375 keeps 1/16. A held 3 passes the mark at 2 and gives 1/8; a held 31 passes 2,
    // 4, 8 and 16 and gives 1.
    double step = 1.0 / 16.0;
    for (double top = 2.0; held >= top && top < kHighestGainTaken; top *= 2.0) step *= 2.0;
    return step;
}

bool GainWithinRounding(double requested, double held) {
    constexpr double kSlack = 1e-6;
    // Without this test a request for 32 held as 31 would pass below, since the difference of 1
    // equals the step at 31.
    if (requested > kHighestGainHeld + kSlack || requested < kLowestGain - kSlack) return false;
    // A whole step is allowed, not half, because a power of two is held one step low: 2 held as
    // 1.9375 differs by 0.0625, exactly the step at 1.9375. The step comes from the held value,
    // since the step at 2 is already twice as large.
    return std::fabs(held - requested) <= GainStep(held) + kSlack;
}

}  // namespace

const std::vector<Control> &AllControls() {
    // Built once, on first use, even when several threads arrive together, and never changed
    // afterwards. Pointers to its entries, as kept in ControlReading, therefore hold for the rest
    // of the program.
    static const std::vector<Control> table = BuildTable();
    return table;
}

// Tries the table's names, then a numeric property id, then the V4L2 names; an earlier match hides
// a later one.
const Control *FindControl(const std::string &name) {
    const std::string folded = FoldName(name);
    // A name made up of ignored characters alone, such as "--", folds to nothing and matches no
    // control.
    if (folded.empty()) return nullptr;
    for (const Control &control : AllControls()) {
        if (FoldName(control.name) == folded) return &control;
    }
    // "gpio-1", "GPIO 1" fold to gpio1 already; "pu.42" is a property id.
    if (const Control *byId = PropertyById(name)) return byId;
    return PropertyByV4l2Name(name);
}

std::vector<std::string> ControlNames() {
    std::vector<std::string> names;
    for (const Control &control : AllControls()) names.push_back(control.name);
    return names;
}

std::string SuggestControl(const std::string &name) {
    // "focus" is ct.focus without its set: the name itself, not a slip.
    for (const Control &control : AllControls()) {
        // The set test must come first: substr(3) throws on a name shorter than three characters,
        // such as "ae", which has no set.
        if (control.set && FoldName(control.name.substr(3)) == FoldName(name)) {
            return " (did you mean '" + control.name + "'?)";
        }
    }
    std::vector<std::string> known = ControlNames();
    // V4L2 names join the candidates because FindControl accepts them too.
    for (const std::string &alias : V4l2Names()) known.push_back(alias);
    return DidYouMean(name, known);
}

// The reference stays valid for the rest of the program, both for table entries and for those made
// by id.
const Control &RequireControl(const std::string &name) {
    if (const Control *control = FindControl(name)) return *control;
    throw BadInput("unknown control '" + name + "'" + SuggestControl(name) +
                   " (zmractl controls lists them)");
}

// Refuses empty text and read-only controls first, then chooses the parser by group and name. The
// result has the form WriteValue expects: a string, a number or an array of three.
json ParseControlValue(const Control &control, const std::string &text) {
    if (text.empty()) throw BadInput(control.name + ": no value given");
    if (!control.writable) throw BadInput(control.name + ": read only, cannot be set");
    if (control.group == ControlGroup::Switch) {
        const std::string state = AsciiLower(text);
        if (state != "on" && state != "off") {
            throw BadInput(control.name + ": '" + text + "' is neither on nor off");
        }
        // Returned in lower case, because WriteValue compares with exactly "on" and would take
        // other text as off.
        return state;
    }
    if (control.group == ControlGroup::Standard) {
        // These limits let WriteValue convert to int32_t without losing anything.
        return WholeNumber(control, text, INT32_MIN, INT32_MAX);
    }
    if (control.name == "exposure") {
        return FiniteNumber(control, text, 0.0, kLongestExposureMs, kExposureInput);
    }
    if (control.name == "gain") {
        return FiniteNumber(control, text, kLowestGain, kHighestGainTaken, kGainInput);
    }
    if (control.name == "color-gain") {
        json gains = json::array();
        // Each part is checked alone, so a refusal quotes the faulty gain and not the whole
        // triple.
        for (const std::string &part : SplitTriple(control, text)) {
            gains.push_back(FiniteNumber(control, part, 0.0, kHighestColorGain, kColorGainInput));
        }
        return gains;
    }
    // The accelerometer cannot get this far: it is not writable and was refused above.
    return WholeNumber(control, text, 0, 255);  // gpio1, gpio2
}

// Checks the JSON type, then turns the value into text for ParseControlValue, so typed values and
// those from a settings file meet the same limits.
json CheckControlValue(const Control &control, const json &value) {
    if (control.group == ControlGroup::Switch) {
        if (!value.is_string()) throw BadInput(control.name + ": not \"on\" or \"off\"");
        return ParseControlValue(control, value.get<std::string>());
    }
    if (control.name == "color-gain") {
        // The array and size tests come before the indexing, which needs three elements to be
        // there.
        if (!value.is_array() || value.size() != 3 || !value[0].is_number() ||
            !value[1].is_number() || !value[2].is_number()) {
            throw BadInput(control.name + ": not an array of three numbers");
        }
        return ParseControlValue(control, NumberText(value[0]) + ":" + NumberText(value[1]) +
                                              ":" + NumberText(value[2]));
    }
    if (!value.is_number()) throw BadInput(control.name + ": " + value.dump() + " is not a number");
    // A JSON 20.0 is refused for a GPIO pin or a property, while exposure and gain accept both 20
    // and 20.0.
    const bool whole = control.group == ControlGroup::Standard || control.group == ControlGroup::Io;
    if (whole && !value.is_number_integer() && !value.is_number_unsigned()) {
        throw BadInput(control.name + ": " + value.dump() + " is not a whole number");
    }
    return ParseControlValue(control, NumberText(value));
}

std::string FormatControlValue(const Control &control, const json &value) {
    if (value.is_string()) return value.get<std::string>();
    // Arrays are the colour gains, shown as floats, or the accelerometer's whole numbers; the type
    // of each item decides.
    if (value.is_array()) {
        std::string text;
        for (const json &item : value) {
            if (!text.empty()) text += ' ';
            text += item.is_number_float() ? FormatFloat(AsFloat(item))
                                           : std::to_string(item.get<int64_t>());
        }
        return text;
    }
    if (control.group == ControlGroup::Io) {
        // A byte of 165 is shown as "165 (0xa5)".
        const int64_t byte = value.get<int64_t>();
        return std::to_string(byte) + " (" + HexByte(static_cast<uint8_t>(byte)) + ")";
    }
    if (control.group == ControlGroup::Standard) return std::to_string(value.get<int64_t>());
    const std::string number =
        control.name == "exposure" ? ExposureText(value.get<double>()) : FormatFloat(AsFloat(value));
    return control.unit.empty() ? number : number + " " + control.unit;
}

// Gives back the library's code beside the value without judging it; callers must see ZMRA_OK
// before using the value.
ControlRead TryReadControl(const Control &control, const ControlTarget &target) {
    const ZmraApi &api = target.api;
    if (!control.readable) {
        throw BadInput(control.name + ": the library cannot read it back, only set it");
    }
    if (control.group == ControlGroup::Standard) {
        // Starts at 0 so that the returned value is defined even when the call fails without
        // writing it.
        int32_t value = 0;
        // The conditional evaluates one branch, so reading a pu. property does not need the export
        // for ct. properties.
        auto get = control.set == PropertySet::ProcessingUnit ? NEED_EXPORT(api, GetPUPropVal)
                                                              : NEED_EXPORT(api, GetCTPropVal);
        const int32_t result = get(control.id, &value);
        return {value, result};
    }
    if (control.name == "exposure") {
        float ms = 0;
        const int32_t result = NEED_EXPORT(api, GetExposureTime)(target.sensor, &ms);
        return {JsonNumber(ms), result};
    }
    if (control.name == "gain") {
        float gain = 0;
        const int32_t result = NEED_EXPORT(api, GetGlobalGain)(target.sensor, &gain);
        return {JsonNumber(gain), result};
    }
    if (control.name == "color-gain") {
        float gains[3] = {0, 0, 0};
        const int32_t result = NEED_EXPORT(api, GetColorGain)(target.sensor, &gains[0], &gains[1], &gains[2]);
        // Three numbers in braces make a JSON array, the same shape that ParseControlValue returns
        // for this control.
        return {json{JsonNumber(gains[0]), JsonNumber(gains[1]), JsonNumber(gains[2])}, result};
    }
    if (control.name == "accel") {
        int32_t values[3] = {0, 0, 0};
        const int32_t result = NEED_EXPORT(api, GetAccMeterValue)(&values[0], &values[1], &values[2]);
        return {json{values[0], values[1], values[2]}, result};
    }
    uint8_t byte = 0;  // gpio1, gpio2
    // The export takes the pin number, 1 or 2, and no sensor.
    const int32_t result = NEED_EXPORT(api, GetGPIOValue)(control.name == "gpio1" ? 1 : 2, &byte);
    return {byte, result};
}

json ReadControl(const Control &control, const ControlTarget &target) {
    ControlRead read = TryReadControl(control, target);
    // Throws on a failed code before the value is handed out.
    Check(read.result);
    return std::move(read.value);
}

namespace {

// Expects a value that has passed ParseControlValue or CheckControlValue; no range is tested here.
void WriteValue(const Control &control, const ControlTarget &target, const json &value) {
    const ZmraApi &api = target.api;
    if (control.group == ControlGroup::Standard) {
        auto set = control.set == PropertySet::ProcessingUnit ? NEED_EXPORT(api, SetPUPropVal)
                                                              : NEED_EXPORT(api, SetCTPropVal);
        Check(set(control.id, value.get<int32_t>()));
    } else if (control.group == ControlGroup::Switch) {
        const bool on = value.get<std::string>() == "on";
        if (control.name == "ae") {
            Check(on ? NEED_EXPORT(api, EnableAE)() : NEED_EXPORT(api, DisableAE)());
        } else {
            Check(on ? NEED_EXPORT(api, EnableAWB)() : NEED_EXPORT(api, DisableAWB)());
        }
    } else if (control.name == "exposure") {
        Check(NEED_EXPORT(api, SetExposureTime)(target.sensor, AsFloat(value)));
    } else if (control.name == "gain") {
        Check(NEED_EXPORT(api, SetGlobalGain)(target.sensor, AsFloat(value)));
    } else if (control.name == "color-gain") {
        Check(NEED_EXPORT(api, SetColorGain)(target.sensor, AsFloat(value[0]), AsFloat(value[1]),
                                             AsFloat(value[2])));
    } else if (control.name == "gpio1" || control.name == "gpio2") {
        Check(NEED_EXPORT(api, SetGPIOValue)(control.name == "gpio1" ? 1 : 2,
                                             value.get<int32_t>()));
    } else {
        // Reached by the accelerometer, the one table entry with no write call.
        throw BadInput(control.name + ": read only, cannot be set");
    }
}

}  // namespace

bool WithinRounding(const Control &control, const json &requested, const json &held) {
    if (control.name == "exposure") {
        // A request for 20 ms held as 20.04 counts as rounding; 5000 ms held as 2730.625 does not.
        return std::fabs(held.get<double>() - requested.get<double>()) <= kExposureRoundingMs;
    }
    if (control.name == "gain") return GainWithinRounding(requested.get<double>(), held.get<double>());
    if (control.name == "color-gain") {
        for (size_t i = 0; i < 3; ++i) {
            // Half a step is 0.0078125: a request for 1.01 held as 65/64 = 1.015625 is off by
            // 0.005625 and passes. One gain out of bounds marks the whole triple as clamped.
            if (std::fabs(held[i].get<double>() - requested[i].get<double>()) >
                kColorGainStep / 2 + 1e-6) {
                return false;
            }
        }
        return true;
    }
    // Properties and GPIO bytes have no rounding, so they must match exactly. JSON compares
    // numbers by value, so a signed request equals an unsigned read-back of the same size.
    return held == requested;
}

// A failure thrown by the read-back comes after the write has succeeded, so the camera may already
// hold the new value.
SetOutcome WriteControl(const Control &control, const ControlTarget &target, const json &value) {
    WriteValue(control, target, value);
    SetOutcome outcome;
    outcome.requested = value;
    // For the switches held stays empty and clamped false; callers must test held before trusting
    // clamped as an answer.
    if (!control.readable) return outcome;
    outcome.held = ReadControl(control, target);
    outcome.clamped = !WithinRounding(control, value, *outcome.held);
    return outcome;
}

bool IsUnsupportedProperty(const Control &control, std::optional<int32_t> resultCode) {
    // An empty code compares unequal, so a control without a failed read is not called
    // unsupported.
    return control.group == ControlGroup::Standard && resultCode == ZMRA_ERR_PROPERTY_READ;
}

namespace {
// U+2192, the arrow between what was asked and what the camera holds.
constexpr char kArrow[] = "\xE2\x86\x92";
}  // namespace

std::string DescribeSet(const Control &control, const std::string &label, const SetOutcome &outcome) {
    const std::string requested = FormatControlValue(control, outcome.requested);
    // Must precede the next line, which dereferences held.
    if (!outcome.held) return label + ": set " + requested + " (the library cannot read it back)";
    const std::string held = FormatControlValue(control, *outcome.held);
    if (!outcome.clamped) return label + ": set " + requested + " " + kArrow + " camera holds " + held;
    // A GPIO register takes any byte, so a different read-back is not worded as a clamp to a
    // limit.
    if (control.group == ControlGroup::Io) {
        return label + ": set " + requested + " " + kArrow + " camera holds " + held +
               ", not what was set";
    }
    return label + ": set " + requested + " " + kArrow + " clamped to " + held;
}

}  // namespace zmractl
