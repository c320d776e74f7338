// A failure that ends the run: its exit status and what to tell the user.
// Thrown inside zmractl only; the library is reached through plain calls.
#pragma once

#include "service/exit_status.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace zmractl {

class Failure : public std::runtime_error {
public:
    Failure(ExitStatus status, const std::string &message,
            std::optional<int32_t> resultCode = std::nullopt)
        : std::runtime_error(message), status_(status), resultCode_(resultCode) {}

    ExitStatus Status() const { return status_; }
    // The library's result code, when the failure is one.
    std::optional<int32_t> ResultCode() const { return resultCode_; }

private:
    ExitStatus status_;
    std::optional<int32_t> resultCode_;
};

inline Failure BadInput(const std::string &message) {
    return Failure(ExitStatus::BadInput, message);
}
inline Failure FileError(const std::string &message) {
    return Failure(ExitStatus::FileError, message);
}

}  // namespace zmractl
