/*
 * Reaches firmware parameters through a window of one-byte registers. Each read or write makes its
 * own selection first, and data moves only if that succeeded. The selection and the data are
 * separate transfers, so nothing else may select in the same window between them.
 */
#include "controls/param_window.h"

#include "xu/register_channels.h"
#include "zMRAEAWBCtrl.h"

namespace zmra::controls {

int32_t SelectFwParam(IBaseFilter *device, uint8_t window, uint8_t param) {
    if (FAILED(xu::WriteFwReg(device, window, 0))) return ZMRA_ERR_WRITE;
    if (FAILED(xu::WriteFwReg(device, static_cast<uint16_t>(window + 1), param))) return ZMRA_ERR_WRITE;
    return ZMRA_OK;
}

int32_t WriteFwParam(IBaseFilter *device, uint8_t window, uint8_t param, uint8_t value) {
    if (SelectFwParam(device, window, param) != ZMRA_OK) return ZMRA_ERR_WRITE;
    if (FAILED(xu::WriteFwReg(device, static_cast<uint16_t>(window + 2), value))) return ZMRA_ERR_WRITE;
    return ZMRA_OK;
}

int32_t ReadFwParam(IBaseFilter *device, uint8_t window, uint8_t param, int count, uint32_t *value) {
    if (SelectFwParam(device, window, param) != ZMRA_OK) return ZMRA_ERR_WRITE;
    uint32_t assembled = 0;
    for (int i = 0; i < count; ++i) {
        uint16_t byte = 0;
        if (FAILED(xu::ReadFwReg(device, static_cast<uint16_t>(window + 2 + i), &byte)))
            return ZMRA_ERR_READ;
        // Earlier bytes move up as each new one arrives: 0x01 then 0xF4 gives 0x01F4, or 500.
        assembled = (assembled << 8) | (byte & 0xFFu);
    }
    *value = assembled;
    return ZMRA_OK;
}

}  // namespace zmra::controls
