// Binding the export table by name.
#include "library_loader.h"

namespace zmractl {
namespace {

// Function is deduced from the slot alone, so neither the name nor the byte count is checked
// against the field's signature. A mismatched pair still compiles, and calling through it is
// undefined behaviour.
template <class Function>
void Bind(LoadedLibrary &library, Function *&slot, const char *name, int argumentBytes) {
    slot = reinterpret_cast<Function *>(library.Export(name, argumentBytes));
}

}  // namespace

// The table holds bare addresses, and copying it does not keep `library` loaded. A new ZmraApi
// field needs its own Bind line here, because nothing walks the fields.
ZmraApi BindApi(LoadedLibrary &library) {
    ZmraApi api;
    Bind(library, api.EnumDevice, "zMRAEAWB_EnumDevice", 4);
    Bind(library, api.GetDevicename, "zMRAEAWB_GetDevicename", 12);
    Bind(library, api.SelectDevice, "zMRAEAWB_SelectDevice", 4);
    Bind(library, api.SetSensorType, "zMRAEAWB_SetSensorType", 4);
    // The four AE and AWB switches pass 0 because on and off are separate exports, not one export
    // with a flag.
    Bind(library, api.EnableAE, "zMRAEAWB_EnableAE", 0);
    Bind(library, api.DisableAE, "zMRAEAWB_DisableAE", 0);
    Bind(library, api.EnableAWB, "zMRAEAWB_EnableAWB", 0);
    Bind(library, api.DisableAWB, "zMRAEAWB_DisableAWB", 0);
    Bind(library, api.GetExposureTime, "zMRAEAWB_GetExposureTime", 8);
    Bind(library, api.SetExposureTime, "zMRAEAWB_SetExposureTime", 8);
    Bind(library, api.GetGlobalGain, "zMRAEAWB_GetGlobalGain", 8);
    Bind(library, api.SetGlobalGain, "zMRAEAWB_SetGlobalGain", 8);
    // Where a getter and a setter are both bound, they share one byte count: 16 here, 8 for the
    // global gain.
    Bind(library, api.GetColorGain, "zMRAEAWB_GetColorGain", 16);
    Bind(library, api.SetColorGain, "zMRAEAWB_SetColorGain", 16);
    Bind(library, api.GetGPIOValue, "zMRAEAWB_GetGPIOValue", 8);
    Bind(library, api.SetGPIOValue, "zMRAEAWB_SetGPIOValue", 8);
    Bind(library, api.GetAccMeterValue, "zMRAEAWB_GetAccMeterValue", 12);
    Bind(library, api.SWUnlock, "zMRAEAWB_SWUnlock", 4);
    Bind(library, api.SWLock, "zMRAEAWB_SWLock", 4);
    Bind(library, api.GetPUPropVal, "zMRAEAWB_GetPUPropVal", 8);
    Bind(library, api.SetPUPropVal, "zMRAEAWB_SetPUPropVal", 8);
    Bind(library, api.GetCTPropVal, "zMRAEAWB_GetCTPropVal", 8);
    Bind(library, api.SetCTPropVal, "zMRAEAWB_SetCTPropVal", 8);
    Bind(library, api.ReadFlash, "zMRAEAWB_ReadFlash", 8);
    Bind(library, api.WriteFlash, "zMRAEAWB_WriteFlash", 8);
    return api;
}

}  // namespace zmractl
