#include "controls/ae_awb.h"

#include "controls/param_window.h"

namespace zmra::controls {

int32_t SwitchAutoExposure(bool on) { return WriteFwParam(kAeParamWindow, kParamAeSwitch, on ? 1 : 0); }

int32_t SwitchAutoWhiteBalance(bool on) {
    return WriteFwParam(kAwbParamWindow, kParamAwbSwitch, on ? 1 : 0);
}

}  // namespace zmra::controls
