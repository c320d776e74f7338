// Polling controls at a steady rate: one timestamped line, or one JSON
// object, per sample, until the count is reached or Ctrl-C.
#pragma once

#include "service/controls.h"
#include "cli/session.h"

#include <optional>
#include <string>
#include <vector>

namespace zmractl {

constexpr double kDefaultWatchRateHz = 5.0;
constexpr double kLowestWatchRateHz = 0.1;
constexpr double kHighestWatchRateHz = 100.0;

// The word that watches the picture's mean luminance beside the controls.
constexpr char kMeanLuma[] = "mean-luma";

// `meanLuma`: also the mean luminance (0 to 255) of the camera's newest
// frame at each sample, taken on the host side (service/frame_source.h).
void WatchControls(Session &session, const std::string &command,
                   const std::vector<const Control *> &controls, double rateHz,
                   std::optional<int> count, bool meanLuma = false);

// "2026-12-24T13:20:01.123Z", the time of a sample in UTC.
std::string SampleTime();

}  // namespace zmractl
