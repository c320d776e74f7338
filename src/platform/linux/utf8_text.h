// Text from the system (sysfs attributes, paths) as the UTF-16 text of
// property bags and the debugger output.
#pragma once

#include <string>

namespace zmra::platform {

// Decodes UTF-8; a byte that does not start or continue a valid sequence
// becomes U+FFFD, so that names from a device never cut a text short.
std::u16string Utf8ToUtf16(const std::string &text);

// Encodes UTF-16 as UTF-8, for the host-side listing; a lone surrogate
// becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string &text);

}  // namespace zmra::platform
