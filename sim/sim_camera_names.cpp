/*
 * Composes both names from fixed text and the camera's zero-based index, which the device path
 * carries unchanged and the friendly name shows plus one.
 */
#include "sim_camera_names.h"

namespace zmra::sim {
namespace {

constexpr char16_t kFriendlyName[] = u"zMRA Simulated Camera";
// The video capture interface class.
constexpr char16_t kCaptureInterface[] = u"{65e8773d-8f56-11d0-a3b9-00a0c9223196}";

std::u16string Digits(int number) {
    std::u16string digits;
    // std::to_string yields plain ASCII here, so widening char by char gives correct UTF-16.
    for (char c : std::to_string(number)) digits += static_cast<char16_t>(c);
    return digits;
}

}  // namespace

std::u16string SimFriendlyName(int index, int count) {
    std::u16string name = kFriendlyName;
    if (count > 1) name += u" #" + Digits(index + 1);
    return name;
}

std::u16string SimDevicePath(int index) {
    return u"\\\\?\\usb#vid_1d6b&pid_0102&mi_00#7&1b2c3d4e&" + Digits(index) + u"&0000#" +
           kCaptureInterface + u"\\global";
}

}  // namespace zmra::sim
