// The platform layer's host-side listing: the same device source that its
// system device enumerator hands the library.
#include "host/system_listing.h"

#include "platform/linux/host_listing.h"

namespace zmractl {

std::vector<SystemDevice> ListSystemDevices() {
    std::string text(4096, '\0');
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
