// The platform layer's host-side listing: the same device source that its
// system device enumerator hands the library.
#include "host/system_listing.h"

#include "platform/linux/host_listing.h"

namespace zmractl {

std::vector<SystemDevice> ListSystemDevices() {
    // Most listings fit on the stack: no heap block to take and zero before
    // every camera operation (the identity check lists the system).
    char first[4096];
    const size_t firstLength = zmra_platform_list_video_inputs(first, sizeof first);
    if (firstLength < sizeof first) return ParsePlatformListing(std::string_view(first, firstLength));
    std::string text(firstLength + 4096, '\0');
    for (;;) {
        const size_t length = zmra_platform_list_video_inputs(text.data(), text.size());
        if (length < text.size()) {
            text.resize(length);
            break;
        }
        // Cut short: once more with room for all of it (and a device more).
        text.assign(length + 4096, '\0');
    }
    return ParsePlatformListing(text);
}

}  // namespace zmractl
