// The vendor extension unit as the camera's driver presents it: one node of
// the filter's topology, answering register, sensor-bus and flash controls.
#include "sim_camera_state.h"
#include "sim_wire.h"

namespace zmra::sim {
namespace {

using namespace wire;

std::optional<Direction> DirectionOf(ULONG flags) {
    const bool get = (flags & kFlagGet) != 0;
    const bool set = (flags & kFlagSet) != 0;
    // Exactly one of the two flags must be set. With both or neither there is no direction, and
    // CheckHeader answers E_INVALIDARG.
    if (get == set) return std::nullopt;
    return get ? Direction::Get : Direction::Set;
}

bool IsRegisterControl(ULONG selector) {
    return selector == kRegisterSelector || selector == kSensorBusSelector;
}

HRESULT CheckHeader(const KSP_NODE &header, ULONG headerLength) {
    // The length is checked first because fields the caller did not pass read as zero and would
    // otherwise be judged as if they had been sent.
    if (headerLength < kNodeHeaderLength) return kWrongLength;
    if (!IsEqualGUID(header.Property.Set, kExtensionUnitSet)) return kNotFound;
    const ULONG flags = header.Property.Flags;
    if ((flags & kFlagTopology) == 0 || !DirectionOf(flags)) return E_INVALIDARG;
    if (header.NodeId != kExtensionUnitNode) return kNotFound;
    return S_OK;
}

// Each control moves a payload of one fixed size, except the flash data
// control, which moves what the pending command announced.
HRESULT CheckPayloadLength(ULONG selector, ULONG length) {
    switch (selector) {
    case kSensorBusSelector:
    case kRegisterSelector:
        return length == kRegisterBlockLength ? S_OK : kWrongLength;
    case kFlashMutexSelector:
        return length == kFlashMutexLength ? S_OK : kWrongLength;
    case kFlashCommandSelector:
        return length == kFlashCommandLength ? S_OK : kWrongLength;
    case kFlashDataSelector:
        // The length the pending command announced is not known here, so only the range is
        // checked. FlashDevice compares the two later and refuses a data phase shorter than
        // announced.
        return length >= 1 && length <= kFlashDataMaxLength ? S_OK : kWrongLength;
    default:
        return kNotFound;
    }
}

// A set hands over a block and a get fetches the reply. No length is passed on, because
// CheckPayloadLength has already held it to exactly kRegisterBlockLength.
HRESULT ServeRegisterControl(SimCameraState &state, ULONG selector, Direction direction,
                             uint8_t *data) {
    if (direction == Direction::Set) {
        return state.transfers.TakeBlock(selector, data, state.registers);
    }
    return state.transfers.AnswerReply(selector, data);
}

HRESULT ServeFlashControl(FlashDevice &flash, ULONG selector, Direction direction, uint8_t *data,
                          ULONG length) {
    const bool isSet = direction == Direction::Set;
    switch (selector) {
    case kFlashMutexSelector:
        return isSet ? flash.TakeBackMutex(data[0]) : flash.HandOutMutex(data);
    case kFlashCommandSelector:
        // The firmware keeps no readable copy of the last command.
        return isSet ? flash.TakeCommand(data) : kDeviceRefused;
    // Only the flash data selector reaches this branch: register selectors are routed elsewhere,
    // and CheckPayloadLength has refused unknown ones.
    default:
        return isSet ? flash.ReceiveData(data, length) : flash.SendData(data, length);
    }
}

}  // namespace

// Header, payload length and data pointer are checked in that order before the registers or the
// flash are touched, so a request refused here leaves no flash step behind. A null pointer with a
// wrong length therefore reports the length error, not E_POINTER.
HRESULT ServeExtensionUnit(SimCameraState &state, const KSP_NODE &header, ULONG headerLength,
                           uint8_t *data, ULONG dataLength, ULONG *bytesReturned) {
    HRESULT result = CheckHeader(header, headerLength);
    if (FAILED(result)) return result;
    const ULONG selector = header.Property.Id;
    result = CheckPayloadLength(selector, dataLength);
    if (FAILED(result)) return result;
    if (data == nullptr) return E_POINTER;

    // The optional holds a value here, because CheckHeader has refused flags without a single
    // direction.
    const Direction direction = *DirectionOf(header.Property.Flags);
    result = IsRegisterControl(selector)
                 ? ServeRegisterControl(state, selector, direction, data)
                 : ServeFlashControl(state.flash, selector, direction, data, dataLength);
    // The count is written only for a get that succeeded, and it is the whole buffer's length. If
    // a flash command announced 16 bytes and the host reads with 32, this reports 32 although
    // SendData filled only 16.
    if (SUCCEEDED(result) && direction == Direction::Get && bytesReturned != nullptr) {
        *bytesReturned = dataLength;
    }
    return result;
}

// Only gathers facts and refuses nothing, so a fault can also match a request that
// ServeExtensionUnit would turn down, such as a set of the wrong length. What cannot be determined
// stays empty.
RequestFacts DescribeExtensionUnitRequest(const SimCameraState &state, const KSP_NODE &header,
                                          ULONG headerLength, const uint8_t *data,
                                          ULONG dataLength) {
    RequestFacts facts;
    facts.on = Fault::On::KsProperty;
    // Only the Property part is read below, so a header that ends before NodeId still yields its
    // selector and direction.
    if (headerLength < sizeof(KSPROPERTY)) return facts;
    const ULONG selector = header.Property.Id;
    facts.selector = selector;
    facts.direction = DirectionOf(header.Property.Flags);
    if (!facts.direction || !IsRegisterControl(selector) ||
        !IsEqualGUID(header.Property.Set, kExtensionUnitSet)) {
        return facts;
    }
    // Both requests of a transfer belong to the register its block names:
    // the set carries the block, the get completes the transfer pending.
    if (*facts.direction == Direction::Set) {
        if (data != nullptr && dataLength == kRegisterBlockLength) {
            facts.registerOp = DecodeRegisterBlock(selector, data);
        }
    } else {
        facts.registerOp = state.transfers.PendingOn(selector);
    }
    return facts;
}

}  // namespace zmra::sim
