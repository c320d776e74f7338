// What the table-driven suites share: the float values at the edges of
// every conversion, and the name a case shows in the test output.
#pragma once

#include <limits>
#include <string>

namespace zmra::test {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The name generator of INSTANTIATE_TEST_SUITE_P for cases that carry a
// `name`: the test output then reads ".../Infinity" rather than ".../7".
struct CaseName {
    template <typename Info>
    std::string operator()(const Info &info) const {
        return info.param.name;
    }
};

}  // namespace zmra::test
