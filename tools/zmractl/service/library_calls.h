// Calling the loaded library: an export that the library lacks, and a
// result code other than 0, each become a Failure that says so in words.
#pragma once

#include "host/result_words.h"
#include "host/zmra_api.h"
#include "service/failure.h"

#include <string>

namespace zmractl {

[[noreturn]] inline void MissingExport(const char *exportName) {
    throw Failure(ExitStatus::LibraryUnavailable, std::string("the library does not export ") + exportName);
}

// `function` when the library has it; else a LibraryUnavailable Failure.
template <class Function>
Function *NeedExport(Function *function, const char *exportName) {
    if (function == nullptr) MissingExport(exportName);
    return function;
}

// ZMRA_LIBRARY_CALL(api, GetExposureTime): that export, or the Failure.
#define ZMRA_LIBRARY_CALL(api, name) ::zmractl::NeedExport((api).name, "zMRAEAWB_" #name)

// A CameraFailure "<words> (<code>)", or "what: <words> (<code>)", unless
// `result` is 0.
inline void CheckResult(int32_t result, const std::string &what = {}) {
    if (result == ZMRA_OK) return;
    throw Failure(ExitStatus::CameraFailure, (what.empty() ? "" : what + ": ") + DescribeResult(result), result);
}

}  // namespace zmractl
