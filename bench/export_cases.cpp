/*
 * Pairs each library export with its hand-written replay, giving both the same arguments so that
 * their costs can be compared. The table holds plain function pointers, which lambdas convert to
 * only if they capture nothing; that is why the result buffers live at namespace scope. Both sides
 * of a row write into the same buffers, so the calls must not run at the same time.
 */
#include "export_cases.h"

#include "bare_replay.h"
#include "zMRAEAWBCtrl.h"

namespace zmra::bench {

namespace {

float g_floats[3];
int32_t g_ints[3];
uint8_t g_byte;
// ReadFlash fills this and WriteFlash sends it. In table order the read comes first, so the write
// puts back what was read; a write run alone sends zeros.
uint8_t g_flash[256];
// Keeps its filters between calls: each bare enumeration releases those of the one before, and
// ReleaseBareTable drops the last set.
bare::BareTable g_bareTable;

// An enumeration releases the references the selection borrowed from, so
// a host selects again after it; the row includes that selection.
int32_t EnumerateAndSelect() {
    // The answer is the enumeration's own; the result of the selection is dropped.
    int32_t count = 0;
    const int32_t result = zMRAEAWB_EnumDevice(&count);
    zMRAEAWB_SelectDevice(0);
    return result;
}

}  // namespace

// Needed because the table is out of reach for other files. A second call finds the count at zero
// and does nothing.
void ReleaseBareTable() { bare::EmptyTable(g_bareTable); }

// Arguments: sensor 0, pin 1 read and pin 2 written, both colour-gain
// blocks written, brightness (PU 0) and zoom (CT 3), the whole flash area.
const ExportCase kExportCases[] = {
    {"EnumDevice", EnumerateAndSelect, [](IBaseFilter *) { return bare::EnumDevice(g_bareTable); }, 0},
    {"EnableAE", zMRAEAWB_EnableAE, bare::EnableAE, 0},
    {"DisableAE", zMRAEAWB_DisableAE, bare::DisableAE, 0},
    {"EnableAWB", zMRAEAWB_EnableAWB, bare::EnableAWB, 0},
    {"DisableAWB", zMRAEAWB_DisableAWB, bare::DisableAWB, 0},
    {"GetExposureTime", [] { return zMRAEAWB_GetExposureTime(0, g_floats); },
     [](IBaseFilter *c) { return bare::GetExposureTime(c, g_floats); }, 0},
    {"SetExposureTime", [] { return zMRAEAWB_SetExposureTime(0, 20.0f); },
     [](IBaseFilter *c) { return bare::SetExposureTime(c, 20.0f); }, 0},
    {"GetGlobalGain", [] { return zMRAEAWB_GetGlobalGain(0, g_floats); },
     [](IBaseFilter *c) { return bare::GetGlobalGain(c, g_floats); }, 0},
    {"SetGlobalGain", [] { return zMRAEAWB_SetGlobalGain(0, 2.5f); },
     [](IBaseFilter *c) { return bare::SetGlobalGain(c, 2.5f); }, 0},
    {"GetColorGain", [] { return zMRAEAWB_GetColorGain(0, g_floats, g_floats + 1, g_floats + 2); },
     [](IBaseFilter *c) { return bare::GetColorGain(c, g_floats, g_floats + 1, g_floats + 2); }, 0},
    {"SetColorGain", [] { return zMRAEAWB_SetColorGain(2, 1.0f, 1.25f, 1.5f); },
     [](IBaseFilter *c) { return bare::SetColorGainBoth(c, 1.0f, 1.25f, 1.5f); }, 0},
    {"GetGPIOValue", [] { return zMRAEAWB_GetGPIOValue(1, &g_byte); },
     [](IBaseFilter *c) { return bare::GetGPIOValue(c, 1, &g_byte); }, 0},
    {"SetGPIOValue", [] { return zMRAEAWB_SetGPIOValue(2, 0xA5); },
     [](IBaseFilter *c) { return bare::SetGPIOValue(c, 2, 0xA5); }, 0},
    {"GetAccMeterValue", [] { return zMRAEAWB_GetAccMeterValue(g_ints, g_ints + 1, g_ints + 2); },
     [](IBaseFilter *c) { return bare::GetAccMeterValue(c, g_ints, g_ints + 1, g_ints + 2); }, 0},
    {"SWUnlock", [] { return zMRAEAWB_SWUnlock(ZMRA_SW_GUARD_CODE); }, bare::SWUnlock, 0},
    {"SWLock", [] { return zMRAEAWB_SWLock(ZMRA_SW_GUARD_CODE); }, bare::SWLock, 0},
    {"GetPUPropVal", [] { return zMRAEAWB_GetPUPropVal(0, g_ints); },
     [](IBaseFilter *c) { return bare::GetPUPropVal(c, 0, g_ints); }, 0},
    {"SetPUPropVal", [] { return zMRAEAWB_SetPUPropVal(0, 64); },
     [](IBaseFilter *c) { return bare::SetPUPropVal(c, 0, 64); }, 0},
    {"GetCTPropVal", [] { return zMRAEAWB_GetCTPropVal(3, g_ints); },
     [](IBaseFilter *c) { return bare::GetCTPropVal(c, 3, g_ints); }, 0},
    {"SetCTPropVal", [] { return zMRAEAWB_SetCTPropVal(3, 10); },
     [](IBaseFilter *c) { return bare::SetCTPropVal(c, 3, 10); }, 0},
    {"ReadFlash", [] { return zMRAEAWB_ReadFlash(g_flash, 256); },
     [](IBaseFilter *c) { return bare::ReadFlash(c, g_flash); }, 256},
    {"WriteFlash", [] { return zMRAEAWB_WriteFlash(g_flash, 256); },
     [](IBaseFilter *c) { return bare::WriteFlash(c, g_flash); }, 256},
};
// Computed here because the header declares the array without a size, so its users cannot apply
// sizeof to it. A new row is counted without further changes.
const size_t kExportCaseCount = sizeof kExportCases / sizeof kExportCases[0];

}  // namespace zmra::bench
