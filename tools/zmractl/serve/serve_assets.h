// The page's files, compiled into zmractl (web/, turned into a generated
// source by web/embed.cmake), so that the binary needs nothing beside it.
#pragma once

#include <cstddef>
#include <string>

namespace zmractl {

struct WebAsset {
    const char *path;  // "/app.js"
    const char *type;  // "text/javascript; charset=utf-8"
    const unsigned char *data;
    size_t size;
};

extern const WebAsset kWebAssets[];
extern const size_t kWebAssetCount;

// The file served at `path` ("/" is the page), or null.
const WebAsset *FindWebAsset(const std::string &path);

}  // namespace zmractl
