#include "uvc_descriptors.h"

#include <cstring>

namespace zmra::platform {
namespace {

constexpr uint8_t kInterfaceDescriptor = 0x04;
constexpr uint8_t kClassSpecificInterface = 0x24;
constexpr uint8_t kExtensionUnitSubtype = 0x06;
// Offsets in the extension-unit descriptor.
constexpr size_t kUnitIdOffset = 3;
constexpr size_t kGuidOffset = 4;
constexpr size_t kExtensionUnitMinLength = kGuidOffset + sizeof(GUID);
// bInterfaceNumber in the standard interface descriptor.
constexpr size_t kInterfaceNumberOffset = 2;
constexpr size_t kInterfaceMinLength = 9;

}  // namespace

std::optional<uint8_t> FindExtensionUnit(const std::vector<uint8_t> &descriptors,
                                         uint8_t interfaceNumber, const GUID &unit) {
    std::optional<uint8_t> currentInterface;
    size_t at = 0;
    while (at + 2 <= descriptors.size()) {
        const uint8_t *descriptor = descriptors.data() + at;
        const size_t length = descriptor[0];
        if (length < 2 || at + length > descriptors.size()) break;
        const uint8_t type = descriptor[1];
        if (type == kInterfaceDescriptor && length >= kInterfaceMinLength) {
            currentInterface = descriptor[kInterfaceNumberOffset];
        } else if (type == kClassSpecificInterface && currentInterface == interfaceNumber &&
                   length >= kExtensionUnitMinLength && descriptor[2] == kExtensionUnitSubtype &&
                   std::memcmp(descriptor + kGuidOffset, &unit, sizeof(GUID)) == 0) {
            return descriptor[kUnitIdOffset];
        }
        at += length;
    }
    return std::nullopt;
}

}  // namespace zmra::platform
