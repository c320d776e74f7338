// The two register transfers: a command block set on the extension unit,
// then the reply fetched from the same selector.
#pragma once

#include "xu/xu_request.h"

namespace zmra::xu {

// Reads one register. `value` must point to writable storage; it receives
// 0xFFFF after any failure past the request checks.
HRESULT XuGetRegister(IBaseFilter *device, const XuRequest *request, uint16_t address,
                      uint16_t *value);

// Writes one register. Succeeds when both the set and the get succeed; the
// reply to a write carries no result.
HRESULT XuSetRegister(IBaseFilter *device, const XuRequest *request, uint16_t address,
                      uint16_t value);

}  // namespace zmra::xu
