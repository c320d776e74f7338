/*
 * Scans the compiled-in table linearly for an exact, case-sensitive path.
 */
#include "serve/serve_assets.h"

namespace zmractl {

const WebAsset *FindWebAsset(const std::string &path) {
    const std::string wanted = path == "/" ? "/index.html" : path;
    for (size_t i = 0; i < kWebAssetCount; ++i) {
        // Points into the static table; callers must not free it.
        if (wanted == kWebAssets[i].path) return &kWebAssets[i];
    }
    return nullptr;
}

}  // namespace zmractl
