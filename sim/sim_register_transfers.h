// Register transfers on the extension unit's register controls: a set
// carries a command block that names one register, and the get after it
// fetches the reply the chip prepared for that block.
#pragma once

#include "sim_camera.h"
#include "sim_register_files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zmra::sim {

// Reads a 64-byte command block the way the chip does; nothing when the
// block is not one the chip understands on this control.
std::optional<RegisterOp> DecodeRegisterBlock(ULONG selector, const uint8_t *block);

class RegisterTransfers {
public:
    static constexpr size_t kReplyLength = 64;

    // Carries out the block at once, as the chip does, and keeps the reply
    // for the get that follows. A block the chip cannot read is refused and
    // leaves the earlier transfer pending.
    HRESULT TakeBlock(ULONG selector, const uint8_t *block, RegisterFiles &files);
    // Hands out the reply of the transfer pending on this control; a get
    // with nothing pending there is refused.
    HRESULT AnswerReply(ULONG selector, uint8_t *reply);

    // The transfer a get on this control would complete.
    std::optional<RegisterOp> PendingOn(ULONG selector) const;

    const std::vector<RegisterOp> &Ops() const { return ops_; }
    void ForgetOps();
    // Off: transfers are carried out as before, but none is recorded.
    void SetRecording(bool on) { recording_ = on; }

private:
    struct Pending {
        ULONG selector;
        RegisterOp op;       // with the value the reply carries
        size_t opIndex;      // where it sits in ops_, or kForgotten
        std::array<uint8_t, kReplyLength> reply;
    };
    static constexpr size_t kForgotten = static_cast<size_t>(-1);

    std::optional<Pending> pending_;
    std::vector<RegisterOp> ops_;
    bool recording_ = true;
};

}  // namespace zmra::sim
