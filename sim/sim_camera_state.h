// Everything a simulated camera holds and records, and the request
// handlers that work on it.
#pragma once

#include "sim_camera.h"
#include "sim_faults.h"
#include "sim_flash.h"
#include "sim_live_firmware.h"
#include "sim_properties.h"
#include "sim_register_files.h"
#include "sim_register_transfers.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace zmra::sim {

struct InterfaceOverride {
    IID iid;
    HRESULT result;
    bool provide;
};

struct SimCameraState {
    RegisterFiles registers;
    RegisterTransfers transfers;
    FlashDevice flash;
    StandardProperties properties;
    LiveFirmware live;
    SimCamera::PictureFault pictureFault = SimCamera::PictureFault::None;
    // Requests and frames may come from two threads (a control panel's
    // worker and its picture); they take turns on this lock.
    std::mutex turns;

    FaultTable faults;
    std::vector<InterfaceOverride> overrides;
    std::vector<TrafficEvent> log;
    bool logging = true;
    // What each request waits before it is answered (sim_latency.h).
    std::chrono::microseconds latency{0};

    // Requests of each kind since the log was last cleared; the index a
    // fault's requestIndex is compared with. 64 bits: a camera left running
    // does not wrap.
    int64_t ksRequests = 0;
    int64_t propertyGets = 0;
    int64_t propertySets = 0;
    int64_t controlRanges = 0;
    int64_t controlGets = 0;
    int64_t controlSets = 0;
};

// The extension unit's answer to one KsProperty request. `header` holds
// what the caller passed, zero past `headerLength`.
HRESULT ServeExtensionUnit(SimCameraState &state, const KSP_NODE &header, ULONG headerLength,
                           uint8_t *data, ULONG dataLength, ULONG *bytesReturned);
// What a fault may match in that request: its control, its direction and
// the register transfer it belongs to.
RequestFacts DescribeExtensionUnitRequest(const SimCameraState &state, const KSP_NODE &header,
                                          ULONG headerLength, const uint8_t *data,
                                          ULONG dataLength);

// The driver's answer to IKsPropertySet Get and Set on the standard sets.
HRESULT ServeStandardGet(SimCameraState &state, REFGUID set, DWORD id, uint8_t *instance,
                         DWORD instanceLength, uint8_t *data, DWORD dataLength,
                         DWORD *bytesReturned);
HRESULT ServeStandardSet(SimCameraState &state, REFGUID set, DWORD id, const uint8_t *instance,
                         DWORD instanceLength, const uint8_t *data, DWORD dataLength);
HRESULT ServeStandardQuery(const SimCameraState &state, REFGUID set, DWORD id,
                           DWORD *typeSupport);
// The same properties as IAMVideoProcAmp and IAMCameraControl answer them
// (`set` names which): GetRange, Get and Set, with the system's flags
// (0x1 automatic, 0x2 by hand).
HRESULT ServeControlRange(const SimCameraState &state, REFGUID set, LONG id, StandardRange &range,
                          LONG &capabilities);
HRESULT ServeControlGet(const SimCameraState &state, REFGUID set, LONG id, LONG &value, LONG &flags);
HRESULT ServeControlSet(SimCameraState &state, REFGUID set, LONG id, LONG value, LONG flags);

}  // namespace zmra::sim
