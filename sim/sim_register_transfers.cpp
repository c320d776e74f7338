/*
 * Decodes a command block into a RegisterOp, carries it out on the register files at once and
 * holds the reply until a get on the same selector fetches it. TakeBlock decodes, transfers,
 * records and then stores the pending transfer; AnswerReply copies the reply out, completes the
 * record and clears the pending slot. That one slot serves both selectors, so a newly accepted
 * block replaces a reply nobody fetched. The pending transfer finds its record by index into ops_,
 * so code that removes records must keep that index right.
 */
#include "sim_register_transfers.h"

#include "sim_log.h"
#include "sim_wire.h"

#include <algorithm>

namespace zmra::sim {
namespace {

using namespace wire;

constexpr uint8_t kReplyStatusDone = 0x00;

// Together 0xA2. A block with a bit outside this mask is refused, so a sensor block sent to the
// register selector fails here.
constexpr uint8_t kRegisterControlBits = kBlockRead | kBlockFirmware | kBlockAddress16;
// Together 0x9F, which leaves out the firmware bit 0x20.
constexpr uint8_t kSensorControlBits = kBlockRead | kBlockFirstBus | kBlockSecondBus |
                                       kBlockData16 | kBlockAddress16 | kBlockSensor;

// Blocks carry the high byte first, so {0x12, 0x34} gives 0x1234; replies use the opposite order.
uint16_t BigEndian16(const uint8_t *bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::optional<RegisterOp> DecodeControllerOrFirmwareBlock(const uint8_t *block) {
    const uint8_t flags = block[0];
    if ((flags & ~kRegisterControlBits) != 0) return std::nullopt;
    RegisterOp op;
    op.access = (flags & kBlockRead) ? Access::Read : Access::Write;
    if (flags & kBlockFirmware) {
        // The firmware space has 8-bit addresses only.
        if (flags & kBlockAddress16) return std::nullopt;
        op.space = Space::Firmware;
        op.address = block[1];
        op.value = op.access == Access::Write ? block[2] : 0;
        return op;
    }
    op.space = Space::Controller;
    op.addr16 = (flags & kBlockAddress16) != 0;
    // A 16-bit address fills bytes 1 and 2 and pushes the value to byte 3: 02 12 34 56 writes 0x56
    // to 0x1234. With an 8-bit address the value is in byte 2 and only 0x00 to 0xFF can be
    // reached.
    const size_t valueAt = op.addr16 ? 3 : 2;
    op.address = op.addr16 ? BigEndian16(block + 1) : block[1];
    op.value = op.access == Access::Write ? block[valueAt] : 0;
    return op;
}

std::optional<RegisterOp> DecodeSensorBlock(const uint8_t *block) {
    const uint8_t flags = block[0];
    // The sensor bit is required as well as permitted, so a block without it is refused even if
    // its other bits fit.
    if ((flags & ~kSensorControlBits) != 0 || (flags & kBlockSensor) == 0) return std::nullopt;
    RegisterOp op;
    op.space = Space::Sensor;
    op.access = (flags & kBlockRead) ? Access::Read : Access::Write;
    op.busBits = flags & (kBlockFirstBus | kBlockSecondBus);
    op.addr16 = (flags & kBlockAddress16) != 0;
    op.data16 = (flags & kBlockData16) != 0;
    op.slaveId = block[1];
    size_t at = 2;
    op.address = op.addr16 ? BigEndian16(block + at) : block[at];
    // The value follows the address directly: with 16-bit address and data they take bytes 2-3 and
    // 4-5, with 8-bit ones bytes 2 and 3.
    at += op.addr16 ? 2 : 1;
    if (op.access == Access::Write) op.value = op.data16 ? BigEndian16(block + at) : block[at];
    return op;
}

// Byte 0 is left alone because it holds the status; the bytes after 2 keep the zeros TakeBlock
// started with.
void PutLowByteFirst(std::array<uint8_t, RegisterTransfers::kReplyLength> &reply, uint8_t low,
                     uint8_t high) {
    reply[1] = low;
    reply[2] = high;
}

// The chip reads two bytes from its register file whatever the caller
// wants, so byte 2 of a reply carries the register after the addressed one.
void ReadControllerOrFirmware(RegisterOp &op, const RegisterFiles &files,
                              std::array<uint8_t, RegisterTransfers::kReplyLength> &reply) {
    uint8_t value = 0;
    uint8_t next = 0;
    if (op.space == Space::Firmware) {
        const auto address = static_cast<uint8_t>(op.address);
        value = files.firmware.Read(address);
        // The cast wraps the address, so the register after 0xFF is 0x00.
        next = files.firmware.Read(static_cast<uint8_t>(address + 1));
    } else {
        value = files.controller.Read(op.address);
        next = files.controller.Read(static_cast<uint16_t>(op.address + 1));
    }
    // Kept in the operation so that AnswerReply can copy it into the record.
    op.value = value;
    PutLowByteFirst(reply, value, next);
}

void WriteControllerOrFirmware(const RegisterOp &op, RegisterFiles &files,
                               std::array<uint8_t, RegisterTransfers::kReplyLength> &reply) {
    const auto value = static_cast<uint8_t>(op.value);
    if (op.space == Space::Firmware) {
        files.firmware.Write(static_cast<uint8_t>(op.address), value);
    } else {
        files.controller.Write(op.address, value);
    }
    // The reply echoes the value sent; the register is not read back.
    PutLowByteFirst(reply, value, 0);
}

// Both bus bits write both sensors at once; a read with both answers from
// the first. With neither bit the bus is idle: a write is lost and a read
// finds nothing driving the lines.
void TransferOnSensorBus(RegisterOp &op, RegisterFiles &files,
                         std::array<uint8_t, RegisterTransfers::kReplyLength> &reply) {
    // An 8-bit transfer uses the low byte only: a register holding 0x1234 reads as 0x34, and an
    // 8-bit write leaves the register's high byte zero.
    const uint16_t width = op.data16 ? 0xFFFF : 0x00FF;
    if (op.access == Access::Write) {
        op.value &= width;
        if (op.busBits & kBlockFirstBus) files.sensors.Write(0, op.slaveId, op.address, op.value);
        if (op.busBits & kBlockSecondBus) files.sensors.Write(1, op.slaveId, op.address, op.value);
    } else {
        uint16_t value = 0;
        if (op.busBits & kBlockFirstBus) {
            value = files.sensors.Read(0, op.slaveId, op.address);
        } else if (op.busBits & kBlockSecondBus) {
            value = files.sensors.Read(1, op.slaveId, op.address);
        }
        op.value = value & width;
    }
    PutLowByteFirst(reply, static_cast<uint8_t>(op.value & 0xFF),
                    static_cast<uint8_t>(op.value >> 8));
}

}  // namespace

std::optional<RegisterOp> DecodeRegisterBlock(ULONG selector, const uint8_t *block) {
    if (selector == kRegisterSelector) return DecodeControllerOrFirmwareBlock(block);
    if (selector == kSensorBusSelector) return DecodeSensorBlock(block);
    return std::nullopt;
}

HRESULT RegisterTransfers::TakeBlock(ULONG selector, const uint8_t *block, RegisterFiles &files) {
    std::optional<RegisterOp> decoded = DecodeRegisterBlock(selector, block);
    if (!decoded) return kDeviceRefused;
    if (recording_) MakeRoomForOneMore(ops_);

    // The index is the size before push_back, which is where the record will land. It must be
    // taken after MakeRoomForOneMore, which works on the same vector.
    Pending next{selector, *decoded, recording_ ? ops_.size() : kForgotten, {}};
    next.reply[0] = kReplyStatusDone;
    RegisterOp &op = next.op;
    // Tested before the access because the sensor path handles both reads and writes.
    if (op.space == Space::Sensor) {
        TransferOnSensorBus(op, files, next.reply);
    } else if (op.access == Access::Read) {
        ReadControllerOrFirmware(op, files, next.reply);
    } else {
        WriteControllerOrFirmware(op, files, next.reply);
    }

    // The log shows a read's value only once the reply has been fetched.
    RegisterOp logged = op;
    if (logged.access == Access::Read) logged.value = 0;
    if (recording_) ops_.push_back(logged);
    pending_ = next;
    return S_OK;
}

HRESULT RegisterTransfers::AnswerReply(ULONG selector, uint8_t *reply) {
    // A get on the other selector is refused without disturbing the pending transfer.
    if (!pending_ || pending_->selector != selector) return kDeviceRefused;
    std::copy(pending_->reply.begin(), pending_->reply.end(), reply);
    if (pending_->opIndex != kForgotten) {
        RegisterOp &logged = ops_[pending_->opIndex];
        logged.value = pending_->op.value;
        logged.completed = true;
    }
    // A reply can be fetched once; a second get is refused until another block is accepted.
    pending_.reset();
    return S_OK;
}

std::optional<RegisterOp> RegisterTransfers::PendingOn(ULONG selector) const {
    if (!pending_ || pending_->selector != selector) return std::nullopt;
    // For a read this copy already holds the value, while the record still shows 0.
    return pending_->op;
}

void RegisterTransfers::ForgetOps() {
    ops_.clear();
    // The old index would point into an emptied vector. The reply itself can still be fetched.
    if (pending_) pending_->opIndex = kForgotten;
}

}  // namespace zmra::sim
