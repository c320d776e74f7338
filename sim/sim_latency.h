// How long a simulated camera takes for each request, as a real camera
// takes for a USB control transfer (0.1 to 1 ms each). Zero by default, so
// that tests and benchmarks run at the sim's own speed; ZMRA_SIM_LATENCY_US
// sets it for every simulated camera made afterwards, in zmractl --sim and
// ZMRA_SIM alike.
#pragma once

#include <chrono>

namespace zmra::sim {

constexpr char kLatencyVariable[] = "ZMRA_SIM_LATENCY_US";
// More than a second per request is a hung camera, which the fault
// injection models better.
constexpr std::chrono::microseconds kLongestLatency{1000000};

// ZMRA_SIM_LATENCY_US as microseconds, 0 to kLongestLatency; zero when it
// is unset or not a whole number in that range.
std::chrono::microseconds LatencyFromEnvironment();

// Waits `latency`, as the transfer would.
void WaitLatency(std::chrono::microseconds latency);

}  // namespace zmra::sim
