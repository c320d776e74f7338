// Every export that talks to a camera, as the benchmarks call it, next to
// its bare replay with the same arguments.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace zmra::bench {

struct ExportCase {
    const char *name;
    int32_t (*library)();           // the export on the selected camera
    int32_t (*bare)(IBaseFilter *);  // the same requests by hand
    int32_t expected;                // what both answer on the simulated camera
};

extern const ExportCase kExportCases[];
extern const size_t kExportCaseCount;

// Empties the bare replay's own table of enumerated devices, so that it
// holds no reference to the cameras once the benchmarks end.
void ReleaseBareTable();

}  // namespace zmra::bench
