/*
 * Turns the text of an environment variable into a delay per request and sleeps for it; unusable
 * text means no delay.
 */
#include "sim_latency.h"

#include <cstdlib>
#include <string>
#include <thread>

namespace zmra::sim {

std::chrono::microseconds LatencyFromEnvironment() {
    const char *text = std::getenv(kLatencyVariable);
    if (text == nullptr || *text == '\0') return std::chrono::microseconds{0};
    const std::string value(text);
    // Seven digits are enough for 1000000, the longest latency, and keep std::stol from throwing
    // on overflow.
    if (value.size() > 7 || value.find_first_not_of("0123456789") != std::string::npos) {
        return std::chrono::microseconds{0};
    }
    const std::chrono::microseconds latency{std::stol(value)};
    return latency <= kLongestLatency ? latency : std::chrono::microseconds{0};
}

void WaitLatency(std::chrono::microseconds latency) {
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
}

}  // namespace zmra::sim
