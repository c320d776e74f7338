#include "sim_flash.h"

#include "sim_log.h"
#include "sim_wire.h"

#include <algorithm>

namespace zmra::sim {
namespace {

constexpr uint8_t kErasedByte = 0xFF;

struct CommandCode {
    uint8_t first;
    uint8_t second;
    FlashStep::Kind kind;
};
constexpr CommandCode kCommandCodes[] = {
    {0x81, 0x05, FlashStep::Kind::WriteData},
    {0x41, 0x05, FlashStep::Kind::ReadData},
    {0x02, 0x01, FlashStep::Kind::EndWrite},
};

FlashStep ReadCommandBlock(const uint8_t *block) {
    FlashStep step;
    step.mutex = block[0];
    for (const CommandCode &code : kCommandCodes) {
        if (block[1] == code.first && block[2] == code.second) step.kind = code.kind;
    }
    if (step.kind == FlashStep::Kind::WriteData || step.kind == FlashStep::Kind::ReadData) {
        step.area = block[5];
        step.offset = static_cast<uint16_t>((block[6] << 8) | block[7]);
        step.length = block[9];
    }
    return step;
}

bool MovesData(FlashStep::Kind kind) {
    return kind == FlashStep::Kind::WriteData || kind == FlashStep::Kind::ReadData;
}

}  // namespace

std::vector<uint8_t> &FlashDevice::Area(uint8_t id) {
    auto found = areas_.find(id);
    if (found == areas_.end()) {
        found = areas_.emplace(id, std::vector<uint8_t>(kAreaSize, kErasedByte)).first;
    }
    return found->second;
}

HRESULT FlashDevice::HandOutMutex(uint8_t *value) {
    MakeRoom();
    // A mutex value of 0 is how the firmware says that someone else holds
    // the flash: nothing is granted.
    const uint8_t granted = refuseWhileHeld_ && held_ ? 0 : mutexValue_;
    *value = granted;
    if (granted != 0) held_ = granted;
    FlashStep step;
    step.kind = FlashStep::Kind::GetMutex;
    step.mutex = granted;
    Record(step);
    return S_OK;
}

HRESULT FlashDevice::TakeBackMutex(uint8_t value) {
    MakeRoom();
    FlashStep step;
    step.kind = FlashStep::Kind::FreeMutex;
    step.mutex = value;
    if (held_ && *held_ == value) {
        held_.reset();
        pending_.reset();  // a command does not outlive the mutex it ran under
    } else {
        step.result = wire::kDeviceRefused;
    }
    Record(step);
    return step.result;
}

HRESULT FlashDevice::CheckCommand(const FlashStep &step) {
    if (step.kind == FlashStep::Kind::Unknown) return wire::kDeviceRefused;
    if (!held_ || *held_ != step.mutex) return wire::kDeviceRefused;
    if (!MovesData(step.kind)) return S_OK;
    if (step.length == 0 || step.length > wire::kFlashDataMaxLength) return wire::kDeviceRefused;
    if (size_t{step.offset} + step.length > Area(step.area).size()) return wire::kDeviceRefused;
    return S_OK;
}

HRESULT FlashDevice::TakeCommand(const uint8_t *block) {
    MakeRoom();
    FlashStep step = ReadCommandBlock(block);
    step.result = CheckCommand(step);
    if (SUCCEEDED(step.result)) {
        pending_.reset();
        if (MovesData(step.kind)) {
            pending_ =
                PendingCommand{step.kind, step.area, step.offset, step.length,
                               recording_ ? steps_.size() : kForgotten};
        }
    }
    Record(step);
    return step.result;
}

// The firmware takes the chunk's length from the command block. A data phase
// may be longer than that (a host whose driver pads every transfer of the
// control to the control's full length) but never shorter. The area is
// checked again because a test may have resized it since the command was
// taken.
bool FlashDevice::PendingMatches(FlashStep::Kind kind, size_t length) {
    if (!pending_ || pending_->kind != kind || length < pending_->length) return false;
    return size_t{pending_->offset} + pending_->length <= Area(pending_->area).size();
}

FlashStep *FlashDevice::PendingStep() {
    if (!pending_ || pending_->stepIndex == kForgotten) return nullptr;
    return &steps_[pending_->stepIndex];
}

HRESULT FlashDevice::RecordUnmatchedData(const uint8_t *data, size_t length) {
    FlashStep step;
    step.kind = FlashStep::Kind::Unknown;
    step.result = wire::kDeviceRefused;
    if (recording_ && data != nullptr) step.data.assign(data, data + length);
    Record(step);
    return step.result;
}

HRESULT FlashDevice::ReceiveData(const uint8_t *data, size_t length) {
    MakeRoom();
    if (!PendingMatches(FlashStep::Kind::WriteData, length)) {
        return RecordUnmatchedData(data, length);
    }
    // Only the announced bytes are flash data; the rest is padding.
    const size_t taken = pending_->length;
    std::vector<uint8_t> &area = Area(pending_->area);
    if (keepsWrites_) std::copy(data, data + taken, area.begin() + pending_->offset);
    if (FlashStep *step = PendingStep()) step->data.assign(data, data + taken);
    pending_.reset();
    return S_OK;
}

HRESULT FlashDevice::SendData(uint8_t *data, size_t length) {
    MakeRoom();
    if (!PendingMatches(FlashStep::Kind::ReadData, length)) {
        return RecordUnmatchedData(nullptr, 0);
    }
    // Only the announced bytes are written; the rest of the buffer is left.
    const size_t given = pending_->length;
    const std::vector<uint8_t> &area = Area(pending_->area);
    auto first = area.begin() + pending_->offset;
    if (FlashStep *step = PendingStep()) step->data.assign(first, first + given);
    std::copy(first, first + given, data);
    pending_.reset();
    return S_OK;
}

void FlashDevice::MakeRoom() {
    if (recording_) MakeRoomForOneMore(steps_);
}

void FlashDevice::Record(const FlashStep &step) {
    if (recording_) steps_.push_back(step);
}

void FlashDevice::ForgetSteps() {
    steps_.clear();
    if (pending_) pending_->stepIndex = kForgotten;
}

}  // namespace zmra::sim
