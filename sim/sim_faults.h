// The faults a test has armed, and the facts of one request they are
// matched against.
#pragma once

#include "sim_camera.h"

#include <optional>
#include <vector>

namespace zmra::sim {

struct RequestFacts {
    Fault::On on = Fault::On::KsProperty;
    int64_t index = 0;  // among requests of the same kind since the log was cleared
    std::optional<ULONG> selector;
    std::optional<Direction> direction;
    // The register transfer a request on the register controls belongs to.
    std::optional<RegisterOp> registerOp;
};

class FaultTable {
public:
    void Arm(const Fault &fault) { armed_.push_back(fault); }
    void Clear() { armed_.clear(); }
    // The result of the first armed fault that matches, using up one of its
    // times; nothing when the request is to be served.
    std::optional<HRESULT> Fire(const RequestFacts &facts);

private:
    static bool Matches(const Fault &fault, const RequestFacts &facts);
    static bool MatchesRegister(const Fault &fault, const std::optional<RegisterOp> &op);

    std::vector<Fault> armed_;  // `times` counts down as a fault fires
};

}  // namespace zmra::sim
