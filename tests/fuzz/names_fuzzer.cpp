// Names from a device: sysfs text decoded from UTF-8 (a camera's name,
// its interface and path), then joined into the display name that hosts
// read. Every byte must come out as some text, never cut short, and the
// display name must start with the friendly name.
//   byte 0    where the input splits into friendly name and device path
//   byte 1    bit 0: the device has a path
//   the rest  the two texts
#include "devices/display_name.h"
#include "platform/linux/utf8_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Finding(const char *what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

// A well-formed UTF-16 text: no lone surrogate.
bool WellFormed(const std::u16string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const std::string rest(reinterpret_cast<const char *>(data) + 2, size - 2);
    const size_t split = rest.empty() ? 0 : data[0] % (rest.size() + 1);
    const std::u16string friendly = zmra::platform::Utf8ToUtf16(rest.substr(0, split));
    const std::u16string path = zmra::platform::Utf8ToUtf16(rest.substr(split));
    if (!WellFormed(friendly) || !WellFormed(path)) Finding("decoded text holds a lone surrogate");
    // Every byte becomes at least part of a character: nothing is dropped.
    if (friendly.size() > split || (split > 0 && friendly.empty())) Finding("decoded length is off");

    std::optional<zmra::WideString> devicePath;
    if (data[1] & 1) devicePath = zmra::WideString(path.begin(), path.end());
    const zmra::WideString name =
        zmra::devices::FormDisplayName(zmra::WideString(friendly.begin(), friendly.end()), devicePath);
    if (name.compare(0, friendly.size(), friendly) != 0) Finding("display name lost its friendly name");
    if (devicePath && name.size() < friendly.size() + 1) Finding("display name lost its ':'");
    if (devicePath && name.size() > friendly.size() + 1 + devicePath->size())
        Finding("display name is longer than its parts");
    return 0;
}
