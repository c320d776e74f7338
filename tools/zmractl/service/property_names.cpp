// The standard ids of the two property sets, as the platform numbers them.
#include "service/property_names.h"

#include <cctype>

namespace zmractl {
namespace {

// Index = property id.
const std::vector<std::string> &Names(PropertySet set) {
    // Built once, on the first call, and handed out by reference afterwards. The position is the
    // id, so a name inserted or removed in the middle would shift the id of every name after it.
    static const std::vector<std::string> kProcessingUnit = {
        "brightness",                // 0
        "contrast",                  // 1
        "hue",                       // 2
        "saturation",                // 3
        "sharpness",                 // 4
        "gamma",                     // 5
        "color-enable",              // 6
        "white-balance",             // 7
        "backlight-compensation",    // 8
        "gain",                      // 9
        "digital-multiplier",        // 10
        "digital-multiplier-limit",  // 11
        "white-balance-component",   // 12
        "powerline-frequency",       // 13
    };
    // Numbered on its own from 0: id 4 is "exposure" here but "sharpness" in the other table, so
    // an id means something only together with its set.
    static const std::vector<std::string> kCameraTerminal = {
        "pan",                     // 0
        "tilt",                    // 1
        "roll",                    // 2
        "zoom",                    // 3
        "exposure",                // 4
        "iris",                    // 5
        "focus",                   // 6
        "scan-mode",               // 7
        "privacy",                 // 8
        "pan-tilt",                // 9
        "pan-relative",            // 10
        "tilt-relative",           // 11
        "roll-relative",           // 12
        "zoom-relative",           // 13
        "exposure-relative",       // 14
        "iris-relative",           // 15
        "focus-relative",          // 16
        "pan-tilt-relative",       // 17
        "focal-length",            // 18
        "auto-exposure-priority",  // 19
    };
    return set == PropertySet::ProcessingUnit ? kProcessingUnit : kCameraTerminal;
}

// Ties a V4L2 control name to the set and id used as the index in the tables above. Several rows
// may share an id, but a name must stay unique over both sets once folded, because
// PropertyOfV4l2Name searches by name alone.
struct V4l2Row {
    PropertySet set;
    int32_t id;
    const char *name;   // v4l2-ctl's name of the control
    const char *label;  // the control's name in V4L2, for people
};

// The controls of platform/linux/uvc_controls.cpp, by the names V4L2 gives
// them; the first row of an id is its own name, later ones are older names.
const V4l2Row kV4l2Rows[] = {
    {PropertySet::ProcessingUnit, 0, "brightness", "Brightness"},
    {PropertySet::ProcessingUnit, 1, "contrast", "Contrast"},
    {PropertySet::ProcessingUnit, 2, "hue", "Hue"},
    {PropertySet::ProcessingUnit, 3, "saturation", "Saturation"},
    {PropertySet::ProcessingUnit, 4, "sharpness", "Sharpness"},
    {PropertySet::ProcessingUnit, 5, "gamma", "Gamma"},
    {PropertySet::ProcessingUnit, 7, "white_balance_temperature", "White balance temperature"},
    {PropertySet::ProcessingUnit, 8, "backlight_compensation", "Backlight compensation"},
    {PropertySet::ProcessingUnit, 9, "gain", "Gain"},
    {PropertySet::ProcessingUnit, 13, "power_line_frequency", "Power line frequency"},
    {PropertySet::CameraTerminal, 0, "pan_absolute", "Pan, absolute"},
    {PropertySet::CameraTerminal, 1, "tilt_absolute", "Tilt, absolute"},
    {PropertySet::CameraTerminal, 3, "zoom_absolute", "Zoom, absolute"},
    {PropertySet::CameraTerminal, 4, "exposure_time_absolute", "Exposure time, absolute"},
    {PropertySet::CameraTerminal, 4, "exposure_absolute", "Exposure time, absolute"},
    {PropertySet::CameraTerminal, 5, "iris_absolute", "Iris, absolute"},
    {PropertySet::CameraTerminal, 6, "focus_absolute", "Focus, absolute"},
    {PropertySet::CameraTerminal, 8, "privacy", "Privacy"},
    {PropertySet::CameraTerminal, 19, "exposure_dynamic_framerate", "Exposure, dynamic framerate"},
    {PropertySet::CameraTerminal, 19, "exposure_auto_priority", "Exposure, dynamic framerate"},
};

// Used on both sides of each comparison, so "White Balance" and "white-balance" both become
// "whitebalance". The result is only for comparing and is not shown to anyone.
std::string Folded(const std::string &name) {
    std::string folded;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ') continue;
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

}  // namespace

// The index of the match is the id: "Pan Tilt" folds to "pantilt" and gives 9 in the camera
// terminal set, but nothing in the processing unit set. The whole folded name must match; a prefix
// is not enough.
std::optional<int32_t> PropertyId(PropertySet set, const std::string &name) {
    const std::string wanted = Folded(name);
    if (wanted.empty()) return std::nullopt;
    const std::vector<std::string> &names = Names(set);
    for (size_t id = 0; id < names.size(); ++id) {
        if (Folded(names[id]) == wanted) return static_cast<int32_t>(id);
    }
    return std::nullopt;
}

// An id outside the table gives an empty string, which PropertyLabel relies on for ids it does not
// know.
std::string PropertyName(PropertySet set, int32_t id) {
    const std::vector<std::string> &names = Names(set);
    if (id < 0 || static_cast<size_t>(id) >= names.size()) return {};
    return names[static_cast<size_t>(id)];
}

// Returns a copy in id order, so the caller may sort or change it without touching the shared
// table.
std::vector<std::string> PropertyNames(PropertySet set) {
    return Names(set);
}

// The first matching row wins, so the order of rows matters: camera terminal id 4 gives
// "exposure_time_absolute", not "exposure_absolute". An id without a row, such as "color-enable",
// gives an empty string.
std::string V4l2Name(PropertySet set, int32_t id) {
    for (const V4l2Row &row : kV4l2Rows) {
        if (row.set == set && row.id == id) return row.name;
    }
    return {};
}

// Older names are found as well: "exposure_absolute" and "exposure_time_absolute" both lead to id
// 4 of the camera terminal set.
std::optional<PropertyKey> PropertyOfV4l2Name(const std::string &name) {
    const std::string wanted = Folded(name);
    if (wanted.empty()) return std::nullopt;
    for (const V4l2Row &row : kV4l2Rows) {
        if (Folded(row.name) == wanted) return PropertyKey{row.set, row.id};
    }
    return std::nullopt;
}

// One name per row, older names included, so the list has 20 names for 18 properties.
std::vector<std::string> V4l2Names() {
    std::vector<std::string> names;
    for (const V4l2Row &row : kV4l2Rows) names.push_back(row.name);
    return names;
}

// The V4L2 label comes first, and again the first row of an id decides.
std::string PropertyLabel(PropertySet set, int32_t id) {
    for (const V4l2Row &row : kV4l2Rows) {
        if (row.set == set && row.id == id) return row.label;
    }
    // The rest: the name with blanks, capitalised ("Digital multiplier").
    std::string label = PropertyName(set, id);
    for (char &c : label) {
        if (c == '-') c = ' ';
    }
    // Only the first letter is raised, so "digital-multiplier-limit" becomes "Digital multiplier
    // limit". The test keeps an unknown id's empty label empty instead of writing to a character
    // it does not have.
    if (!label.empty()) label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    return label;
}

}  // namespace zmractl
