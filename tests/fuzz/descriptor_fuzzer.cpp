// The descriptor walk of the uvcvideo source: a USB device's `descriptors`
// attribute as a camera may give it, malformed. The walk must end inside
// the bytes, and a unit it finds must be one the bytes carry.
//   byte 0      the interface number looked for
//   bytes 1-16  the GUID looked for, as it lies in memory
//   the rest    the descriptors
#include "platform/linux/uvc_descriptors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr size_t kHeader = 1 + sizeof(GUID);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kHeader) return 0;
    GUID unit;
    std::memcpy(&unit, data + 1, sizeof unit);
    const std::vector<uint8_t> descriptors(data + kHeader, data + size);
    const std::optional<zmra::platform::ExtensionUnit> found =
        zmra::platform::FindExtensionUnit(descriptors, data[0], unit);
    if (!found) return 0;
    // Every selector's bit can be asked for, the highest included.
    for (int selector = 0; selector <= 0xFF; ++selector)
        (void)zmra::platform::HasControl(*found, static_cast<uint8_t>(selector));
    // An extension-unit descriptor: bLength, CS_INTERFACE, VC_EXTENSION_UNIT,
    // bUnitID, then the GUID. The one found must be in the bytes.
    for (size_t at = 0; at + 4 + sizeof unit <= descriptors.size(); ++at) {
        if (descriptors[at + 1] == 0x24 && descriptors[at + 2] == 0x06 && descriptors[at + 3] == found->id &&
            std::memcmp(descriptors.data() + at + 4, &unit, sizeof unit) == 0)
            return 0;
    }
    std::fprintf(stderr, "fuzz finding: unit %u is in no descriptor of the input\n", found->id);
    std::abort();
}
