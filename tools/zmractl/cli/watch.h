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

void WatchControls(Session &session, const std::string &command,
                   const std::vector<const Control *> &controls, double rateHz,
                   std::optional<int> count);

// "2026-12-24T13:20:01.123Z", the time of a sample in UTC.
std::string SampleTime();

}  // namespace zmractl
