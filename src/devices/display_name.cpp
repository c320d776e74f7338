#include "devices/display_name.h"

namespace zmra::devices {

namespace {

// The part of a USB interface path that names the vendor and the product,
// and where its first "&" is (npos when it has none). Both come from one
// walk over the ampersands after "vid", since the end is an "&" too.
struct Identity {
    WideView text;
    size_t separator = WideView::npos;
};

Identity IdentityPart(WideView devicePath) {
    const size_t start = devicePath.find(ZMRA_TEXT("vid"));
    if (start == WideView::npos) return {};
    // Searching on from "vid" keeps the end after the start whatever the
    // path holds before it; without an "&mi" the rest of the path is kept.
    const WideView fromVid = devicePath.substr(start);
    const WideView end = ZMRA_TEXT("&mi");
    Identity identity{fromVid};
    for (size_t at = fromVid.find(ZMRA_TEXT('&')); at != WideView::npos;
         at = fromVid.find(ZMRA_TEXT('&'), at + 1)) {
        if (fromVid.compare(at, end.size(), end) == 0) {
            identity.text = fromVid.substr(0, at);
            break;
        }
        if (identity.separator == WideView::npos) identity.separator = at;
    }
    return identity;
}

}  // namespace

void FormDisplayNameIn(WideString &name, WideView friendlyName, std::optional<WideView> devicePath) {
    const Identity identity = devicePath ? IdentityPart(*devicePath) : Identity{};
    name.clear();
    name.reserve(friendlyName.size() + (devicePath ? 1 + identity.text.size() : 0));
    name.append(friendlyName);
    if (!devicePath) return;
    name.push_back(ZMRA_TEXT(':'));
    const size_t identityAt = name.size();
    name.append(identity.text);
    if (identity.separator != WideView::npos) name[identityAt + identity.separator] = ZMRA_TEXT(' ');
}

WideString FormDisplayName(const WideString &friendlyName,
                           const std::optional<WideString> &devicePath) {
    WideString name;
    std::optional<WideView> path;
    if (devicePath) path = *devicePath;
    FormDisplayNameIn(name, friendlyName, path);
    return name;
}

}  // namespace zmra::devices
