#include "devices/display_name.h"

namespace zmra::devices {

namespace {

// The part of a USB interface path that names the vendor and the product.
WideString IdentityPart(const WideString &devicePath) {
    const WideString::size_type start = devicePath.find(ZMRA_TEXT("vid"));
    if (start == WideString::npos) return WideString();
    // Searching on from "vid" keeps the end after the start whatever the
    // path holds before it; npos takes the rest of the path.
    const WideString::size_type end = devicePath.find(ZMRA_TEXT("&mi"), start);
    WideString kept = devicePath.substr(start, end == WideString::npos ? WideString::npos : end - start);
    const WideString::size_type separator = kept.find(ZMRA_TEXT('&'));
    if (separator != WideString::npos) kept[separator] = ZMRA_TEXT(' ');
    return kept;
}

}  // namespace

WideString FormDisplayName(const WideString &friendlyName,
                           const std::optional<WideString> &devicePath) {
    if (!devicePath) return friendlyName;
    return friendlyName + ZMRA_TEXT(':') + IdentityPart(*devicePath);
}

}  // namespace zmra::devices
