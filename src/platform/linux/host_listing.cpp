/*
 * Runs one enumeration of the chosen device source, turns it into tab-separated text and copies
 * that into the caller's buffer. Nothing is kept between calls, so a call made to learn the length
 * and the call that fetches the text each enumerate anew and may differ if a camera comes or goes.
 * Fields are cleaned before they are joined, so a name cannot add a column or a line.
 */
#include "host_listing.h"

#include "device_source.h"
#include "utf8_text.h"

#include <cstring>
#include <string>

namespace zmra::platform {
namespace {

constexpr char kFieldSeparator = '\t';
constexpr char kLineEnd = '\n';

std::string Field(const std::optional<std::string> &text) {
    std::string field = text.value_or(std::string());
    // The cast to unsigned keeps UTF-8 bytes from 0x80 up, which a signed char would hold as
    // negative numbers and blank.
    for (char &c : field)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return field;
}

std::optional<std::string> Utf8(const std::optional<std::u16string> &text) {
    if (!text) return std::nullopt;
    return Utf16ToUtf8(*text);
}

std::string Listing() {
    DeviceList devices;
    if (FAILED(ChooseDeviceSource().listDevices(devices))) return {};
    std::string text;
    for (const std::shared_ptr<const VideoInputDevice> &device : devices) {
        // The enumeration skips these; so does the listing, to stay in step.
        if (FAILED(device->propertyBagResult) || !device->friendlyName) continue;
        text += Field(Utf8(device->friendlyName)) + kFieldSeparator + Field(Utf8(device->devicePath)) +
                kFieldSeparator + Field(device->serialNumber) + kFieldSeparator + Field(device->usbPort) +
                kFieldSeparator + Field(device->videoNode) + kFieldSeparator + kLineEnd;
    }
    return text;
}

}  // namespace
}  // namespace zmra::platform

extern "C" size_t zmra_platform_list_video_inputs(char *buffer, size_t size) {
    std::string text;
    try {
        text = zmra::platform::Listing();
    } catch (...) {
        // Nothing crosses a C boundary; no memory means no listing.
        text.clear();
    }
    if (buffer != nullptr && size > 0) {
        const size_t copied = text.size() < size ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    return text.size();
}
