// The operations on the selected capture filter's kernel-streaming control
// interface that register transfers and flash steps are made of.
#pragma once

#include "platform/com_ref.h"
#include "xu/xu_protocol.h"

namespace zmra::xu {

// Asks the capture filter for IKsControl. The result is the
// QueryInterface HRESULT; on success `control` holds the interface.
HRESULT OpenKsControl(IBaseFilter *filter, ComRef<IKsControl> &control);

// The property header of one request to the extension unit. Every request
// passes a header of its own, copied from a template built once per
// direction, with the request's selector.
KSP_NODE BuildNodeHeader(ULONG selector, ULONG flags);

// One KsProperty request on the extension unit: a set sends `length` bytes
// of `payload`, a get receives them into it.
HRESULT SetControl(IKsControl *control, ULONG selector, void *payload, ULONG length);
HRESULT GetControl(IKsControl *control, ULONG selector, void *payload, ULONG length);

}  // namespace zmra::xu
