// The camera's flash as its firmware serves it on the three flash controls:
// a mutex that guards the flash against other users of the camera, a
// command control that names the next data transfer, and a data control
// that moves the bytes.
#pragma once

#include "sim_camera.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zmra::sim {

class FlashDevice {
public:
    static constexpr size_t kAreaSize = 256;

    // An area never written reads as erased flash (0xFF).
    std::vector<uint8_t> &Area(uint8_t id);

    void SetMutexValue(uint8_t value) { mutexValue_ = value; }
    // A worn flash: data transfers succeed but the area keeps what it had.
    void SetKeepsWrites(bool keeps) { keepsWrites_ = keeps; }
    // Off by default: the mutex is handed out on every GetMutex. On, a
    // GetMutex while the mutex is held hands out 0, as a camera does that
    // guards its flash against a second user.
    void SetRefuseWhileHeld(bool refuse) { refuseWhileHeld_ = refuse; }
    bool MutexHeld() const { return held_.has_value(); }

    // The mutex control: a get hands the mutex out, a set gives it back.
    HRESULT HandOutMutex(uint8_t *value);
    HRESULT TakeBackMutex(uint8_t value);
    // The command control: a 16-byte block.
    HRESULT TakeCommand(const uint8_t *block);
    // The data control: moves the bytes the pending command named. A data
    // phase longer than that is taken as padded (the extra bytes are neither
    // stored nor written); a shorter one is refused.
    HRESULT ReceiveData(const uint8_t *data, size_t length);
    HRESULT SendData(uint8_t *data, size_t length);

    const std::vector<FlashStep> &Steps() const { return steps_; }
    void ForgetSteps();
    // Off: the firmware serves every step as before, but records none.
    void SetRecording(bool on) { recording_ = on; }

private:
    struct PendingCommand {
        FlashStep::Kind kind;
        uint8_t area;
        uint16_t offset;
        uint8_t length;
        size_t stepIndex;
    };
    static constexpr size_t kForgotten = static_cast<size_t>(-1);

    HRESULT CheckCommand(const FlashStep &step);
    HRESULT RecordUnmatchedData(const uint8_t *data, size_t length);
    bool PendingMatches(FlashStep::Kind kind, size_t length);
    FlashStep *PendingStep();
    void MakeRoom();
    void Record(const FlashStep &step);

    std::map<uint8_t, std::vector<uint8_t>> areas_;
    uint8_t mutexValue_ = 0;
    bool keepsWrites_ = true;
    bool refuseWhileHeld_ = false;
    std::optional<uint8_t> held_;
    std::optional<PendingCommand> pending_;
    std::vector<FlashStep> steps_;
    bool recording_ = true;
};

}  // namespace zmra::sim
