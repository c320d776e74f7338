// The display name of a discovered camera: its friendly name joined with the
// vendor and product part of its device path.
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string_view>

namespace zmra::devices {

using WideView = std::basic_string_view<WCHAR>;

// The friendly name alone when the device path is absent. Otherwise the
// friendly name, ":" and the path's identity part: the text from the first
// "vid" up to the first "&mi" that follows it, with its first "&" turned
// into a blank. Matching is exact and case-sensitive.
//   "usb#vid_1234&pid_5678&mi_00#..."  ->  "vid_1234 pid_5678"
// Paths of another shape still give the friendly name and ":":
//   - no "vid": nothing follows the ":";
//   - "vid" but no "&mi" after it: the text runs from "vid" to the end of
//     the path (an "&mi" before the "vid" is not an end).
WideString FormDisplayName(const WideString &friendlyName,
                           const std::optional<WideString> &devicePath);

// The same name, built in place in `name` with one reservation and no
// temporary text. Storage that `name` already has is reused, so naming the
// cameras of a table again allocates nothing.
void FormDisplayNameIn(WideString &name, WideView friendlyName, std::optional<WideView> devicePath);

}  // namespace zmra::devices
