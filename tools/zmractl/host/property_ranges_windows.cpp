// Windows: IAMVideoProcAmp::GetRange and IAMCameraControl::GetRange on the
// capture filter are not asked yet, so no range is known and the standard
// properties pass through as the library passes them.
#include "host/property_ranges.h"

namespace zmractl {

std::optional<PropertyRange> QueryPropertyRange(const std::string &, StandardSet, int32_t) {
    return std::nullopt;
}

}  // namespace zmractl
