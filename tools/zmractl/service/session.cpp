/*
 * Turns library result codes and absent exports into Failure exceptions, so that code after a call
 * runs only when the call succeeded. Enumerate stores the camera count that Address quotes when a
 * selection fails, so it has to run first for that message to be right.
 */
#include "service/session.h"

#include "host/result_words.h"

namespace zmractl {

void Session::Check(int32_t result, const std::string &what) const {
    if (result == ZMRA_OK) return;
    throw Failure(ExitStatus::CameraFailure, what + ": " + DescribeResult(result), result);
}

void Session::ThrowMissing(const char *exportName) {
    throw Failure(ExitStatus::LibraryUnavailable,
                  std::string("the library does not export ") + exportName);
}

void Session::Enumerate() {
    int32_t count = 0;
    Check(ZMRA_NEED(*this, EnumDevice)(&count), "enumerate cameras");
    cameraCount_ = count;
}

void Session::Address(const Command &command, const Target &target) {
    target_ = target;
    // The target is stored even for a command that needs no camera; such a command makes no
    // library call here.
    if (!command.NeedsCamera()) return;
    const int32_t result = ZMRA_NEED(*this, SelectDevice)(target.device);
    if (result != ZMRA_OK) {
        std::string message = "camera " + std::to_string(target.device) + ": " +
                              DescribeResult(result) + "; " + std::to_string(cameraCount_) +
                              (cameraCount_ == 1 ? " camera" : " cameras") + " found";
        if (cameraCount_ == 0) message += " (--sim gives a simulated one)";
        throw Failure(ExitStatus::CameraFailure, message, result);
    }
    Check(ZMRA_NEED(*this, SetSensorType)(target.sensorType), "sensor type");
}

}  // namespace zmractl
