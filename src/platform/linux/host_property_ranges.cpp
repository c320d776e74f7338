/*
 * Looks up the V4L2 control behind a property, queries it on a descriptor opened just for that
 * call, and converts the answer into the property's units. The exported function checks its
 * arguments, picks the property set and copies out the menu text; Query does the lookup and fills
 * the range. No state is kept between calls, so flags such as inactive describe the moment of the
 * query.
 */
#include "host_property_ranges.h"

#include "uvc_controls.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zmra::platform {
namespace {

int Ioctl(int fd, unsigned long request, void *argument) {
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// One step of a converted property: a step of at least 1 in its units.
int32_t ConvertedStep(Conversion conversion, int32_t step) {
    if (conversion == Conversion::None) return step;
    // A logarithmic scale can turn a small step into zero or a negative number, which no caller
    // could step by; such results become 1.
    const int32_t converted = ToKsValue(conversion, step);
    return converted > 0 ? converted : 1;
}

// Whether the camera has control `cid` (its auto counterpart, say).
bool HasControl(int fd, uint32_t cid) {
    if (cid == 0) return false;
    v4l2_queryctrl control{};
    control.id = cid;
    return Ioctl(fd, VIDIOC_QUERYCTRL, &control) == 0 && (control.flags & V4L2_CTRL_FLAG_DISABLED) == 0;
}

std::string MenuEntries(int fd, const v4l2_queryctrl &control) {
    std::string text;
    // The index is 64 bits wide so that a maximum of INT32_MAX still ends the loop instead of
    // overflowing.
    for (int64_t index = control.minimum; index <= control.maximum; ++index) {
        v4l2_querymenu item{};
        item.id = control.id;
        item.index = static_cast<uint32_t>(index);
        // Menus may skip indexes: those entries answer EINVAL.
        if (Ioctl(fd, VIDIOC_QUERYMENU, &item) != 0) continue;
        const char *name = reinterpret_cast<const char *>(item.name);
        // The name is a fixed-size array, so the length search is bounded by it and does not rely
        // on a zero byte.
        text += std::to_string(index) + '\t' + std::string(name, strnlen(name, sizeof item.name)) + '\n';
    }
    return text;
}

int Query(const char *node, const GUID &set, uint32_t id, zmra_platform_property_range &range,
          std::string &menu) {
    // The mapping comes before the open, so an unmapped property answers UNKNOWN even when the
    // node cannot be opened.
    const StandardControl *mapped = FindStandardControl(set, id);
    if (mapped == nullptr) return ZMRA_PROPERTY_RANGE_UNKNOWN;
    const int fd = open(node, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ZMRA_PROPERTY_RANGE_NO_NODE;
    v4l2_queryctrl control{};
    control.id = mapped->cid;
    // This answer stands when the camera lacks the control or has it disabled; the range is then
    // left as the caller passed it.
    int answer = ZMRA_PROPERTY_RANGE_UNKNOWN;
    if (Ioctl(fd, VIDIOC_QUERYCTRL, &control) == 0 && (control.flags & V4L2_CTRL_FLAG_DISABLED) == 0) {
        const Conversion conversion = mapped->conversion;
        range.minimum = ToKsValue(conversion, control.minimum);
        range.maximum = ToKsValue(conversion, control.maximum);
        // The exposure's log2 scale turns the order round for small units.
        if (range.minimum > range.maximum) std::swap(range.minimum, range.maximum);
        range.step = ConvertedStep(conversion, control.step);
        range.default_value = ToKsValue(conversion, control.default_value);
        range.flags = 0;
        if (control.flags & V4L2_CTRL_FLAG_READ_ONLY) range.flags |= ZMRA_PROPERTY_FLAG_READ_ONLY;
        if (control.flags & V4L2_CTRL_FLAG_INACTIVE) range.flags |= ZMRA_PROPERTY_FLAG_INACTIVE;
        // This tells that an auto control exists, not that it is switched on.
        if (HasControl(fd, mapped->autoCid)) range.flags |= ZMRA_PROPERTY_FLAG_AUTO;
        range.kind = ZMRA_PROPERTY_KIND_INTEGER;
        if (control.type == V4L2_CTRL_TYPE_BOOLEAN) range.kind = ZMRA_PROPERTY_KIND_BOOLEAN;
        if (control.type == V4L2_CTRL_TYPE_MENU) {
            range.kind = ZMRA_PROPERTY_KIND_MENU;
            menu = MenuEntries(fd, control);
        }
        answer = ZMRA_PROPERTY_RANGE_OK;
    }
    close(fd);
    return answer;
}

}  // namespace
}  // namespace zmra::platform

extern "C" int zmra_platform_query_property_range(const char *video_node, int set, uint32_t id,
                                                  zmra_platform_property_range *range, char *menu,
                                                  size_t menu_size) {
    // Emptied first, so that the early returns and the exception path leave a valid empty string.
    if (menu != nullptr && menu_size > 0) menu[0] = '\0';
    if (video_node == nullptr || range == nullptr || (set != 0 && set != 1))
        return ZMRA_PROPERTY_RANGE_UNKNOWN;
    const GUID &guid = set == 0 ? PROPSETID_VIDCAP_VIDEOPROCAMP : PROPSETID_VIDCAP_CAMERACONTROL;
    std::string entries;
    int answer;
    try {
        answer = zmra::platform::Query(video_node, guid, id, *range, entries);
    } catch (...) {
        // Nothing crosses a C boundary; no memory means no range.
        return ZMRA_PROPERTY_RANGE_UNKNOWN;
    }
    if (menu != nullptr && menu_size > 0) {
        // One byte is kept for the terminator: with a menu_size of 8, at most 7 bytes are copied,
        // and a longer list may be cut inside an entry.
        const size_t copied = entries.size() < menu_size ? entries.size() : menu_size - 1;
        std::memcpy(menu, entries.data(), copied);
        menu[copied] = '\0';
    }
    return answer;
}
