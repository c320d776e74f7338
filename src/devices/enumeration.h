// Discovery of the system's video capture devices into the device table.
#pragma once

#include "devices/device_table.h"

namespace zmra::devices {

// Empties `table`, releasing every reference it held, then fills it with
// the first kMaxDevices devices of the video input category whose property
// bag and friendly name can be read, in the order the system lists them.
// Each entry is named with FormDisplayName and opened as a capture filter;
// an entry whose device cannot be opened keeps its name and a null
// reference.
// Returns S_OK, also for an empty category. Returns the failure when the
// system device enumerator cannot be created or the category cannot be
// enumerated, and E_OUTOFMEMORY when memory runs out while names are
// formed; the table is then empty.
HRESULT EnumerateVideoInputDevices(DeviceTable &table);

}  // namespace zmra::devices
