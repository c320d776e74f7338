#include "flash/flash_command_block.h"

namespace zmra::flash {

namespace {

// Bytes 1 and 2: what the firmware is to do.
struct CommandCode {
    uint8_t action;
    uint8_t detail;
};
constexpr CommandCode kWriteCode = {0x81, 0x05};
constexpr CommandCode kReadCode = {0x41, 0x05};
constexpr CommandCode kEndWriteCode = {0x02, 0x01};

constexpr size_t kMutexAt = 0;
constexpr size_t kActionAt = 1;
constexpr size_t kDetailAt = 2;
constexpr size_t kAreaAt = 5;
constexpr size_t kOffsetHighAt = 6;
constexpr size_t kOffsetLowAt = 7;
constexpr size_t kLengthAt = 9;

void PlaceCode(FlashCommandBlock &block, CommandCode code) {
    block[kActionAt] = code.action;
    block[kDetailAt] = code.detail;
}

// Bytes 4 to 7 read big-endian are area * 65536 + the offset's low 16 bits;
// the bits of the offset above bit 15 have no place in the block.
void PlaceTransfer(FlashCommandBlock &block, const FlashRequest &request) {
    block[kAreaAt] = request.area;
    block[kOffsetHighAt] = static_cast<uint8_t>((request.offset >> 8) & 0xFF);
    block[kOffsetLowAt] = static_cast<uint8_t>(request.offset & 0xFF);
    block[kLengthAt] = request.length;
}

}  // namespace

FlashCommandBlock BuildFlashCommandBlock(const FlashRequest &request) {
    FlashCommandBlock block{};
    block[kMutexAt] = request.mutex;
    switch (request.op) {
    case FlashOp::WriteData:
        PlaceCode(block, kWriteCode);
        PlaceTransfer(block, request);
        break;
    case FlashOp::ReadData:
        PlaceCode(block, kReadCode);
        PlaceTransfer(block, request);
        break;
    case FlashOp::EndWrite:
        PlaceCode(block, kEndWriteCode);
        break;
    default:
        break;
    }
    return block;
}

}  // namespace zmra::flash
