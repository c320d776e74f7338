#include "controls/register_lock.h"

#include "xu/register_channels.h"

namespace zmra::controls {

namespace {

constexpr uint16_t kLockRegister = 0xF1F8;  // a controller register
constexpr uint16_t kLockBit = 0x40;

bool IsGuardCode(int32_t code) {
    return (static_cast<uint32_t>(code) & 0xFFFFu) == kSwGuardCode;
}

int32_t RewriteLockBit(IBaseFilter *device, int32_t guardCode, bool set) {
    if (!IsGuardCode(guardCode)) return ZMRA_ERR_GUARD_CODE;
    uint16_t value = 0;
    if (FAILED(xu::ReadAsicReg(device, kLockRegister, &value))) return ZMRA_ERR_READ;
    // The read yields one byte, so the other seven bits go back as they were.
    value = set ? static_cast<uint16_t>(value | kLockBit)
                : static_cast<uint16_t>(value & ~kLockBit & 0xFFu);
    return FAILED(xu::WriteAsicReg(device, kLockRegister, value)) ? ZMRA_ERR_WRITE : ZMRA_OK;
}

}  // namespace

int32_t Unlock(IBaseFilter *device, int32_t guardCode) { return RewriteLockBit(device, guardCode, true); }
int32_t Lock(IBaseFilter *device, int32_t guardCode) { return RewriteLockBit(device, guardCode, false); }

}  // namespace zmra::controls
