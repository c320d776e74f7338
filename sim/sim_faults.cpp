/*
 * Decides whether an armed fault answers a request in place of the camera. Fire tries the faults
 * in the order they were armed and takes the first whose named conditions all hold; a condition
 * left empty matches anything.
 */
#include "sim_faults.h"

namespace zmra::sim {

bool FaultTable::MatchesRegister(const Fault &fault, const std::optional<RegisterOp> &op) {
    const bool namesRegister = fault.space || fault.address || fault.access;
    if (!namesRegister) return true;
    if (!op) return false;
    if (fault.space && *fault.space != op->space) return false;
    if (fault.address && *fault.address != op->address) return false;
    if (fault.access && *fault.access != op->access) return false;
    return true;
}

bool FaultTable::Matches(const Fault &fault, const RequestFacts &facts) {
    if (fault.times == 0 || fault.on != facts.on) return false;
    if (fault.requestIndex && *fault.requestIndex != facts.index) return false;
    // A fault that names a selector cannot match a request whose selector is unknown.
    if (fault.selector && (!facts.selector || *fault.selector != *facts.selector)) return false;
    if (fault.direction && (!facts.direction || *fault.direction != *facts.direction)) {
        return false;
    }
    return MatchesRegister(fault, facts.registerOp);
}

std::optional<HRESULT> FaultTable::Fire(const RequestFacts &facts) {
    for (Fault &fault : armed_) {
        if (!Matches(fault, facts)) continue;
        // A negative count is not lowered, so that fault keeps firing; a count of 1 drops to 0,
        // which Matches then passes over.
        if (fault.times > 0) --fault.times;
        return fault.result;
    }
    return std::nullopt;
}

}  // namespace zmra::sim
