/*
 * Makes each switch a one-byte parameter write of 1 or 0, and passes on the result code of that
 * write.
 */
#include "controls/ae_awb.h"

#include "controls/param_window.h"

namespace zmra::controls {

int32_t SwitchAutoExposure(IBaseFilter *device, bool on) {
    return WriteFwParam(device, kAeParamWindow, kParamAeSwitch, on ? 1 : 0);
}

int32_t SwitchAutoWhiteBalance(IBaseFilter *device, bool on) {
    return WriteFwParam(device, kAwbParamWindow, kParamAwbSwitch, on ? 1 : 0);
}

}  // namespace zmra::controls
