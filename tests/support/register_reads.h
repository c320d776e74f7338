// Register reads in the camera's traffic log, for comparing sequences.
#pragma once

#include "support/register_trace.h"
#include "support/wire.h"

#include <cstdint>
#include <vector>

namespace zmra::test {

// The addresses of the reads the camera took in `space`, in order.
inline std::vector<uint16_t> ReadAddresses(const sim::SimCamera &camera, sim::Space space) {
    std::vector<uint16_t> out;
    for (const sim::RegisterOp &op : camera.RegisterOps())
        if (op.access == sim::Access::Read && op.space == space) out.push_back(op.address);
    return out;
}

}  // namespace zmra::test
