/*
 * Turns a selector, a direction and a caller's buffer into one KsProperty call on the camera's
 * extension unit. The two header templates are filled in when the program's static objects are
 * initialised, so no other file's static initialiser may send a request.
 */
#include "xu/extension_unit.h"

#include <cstring>

namespace zmra::xu {

HRESULT OpenKsControl(IBaseFilter *filter, ComRef<IKsControl> &control) {
    const HRESULT hr = filter->QueryInterface(IID_IKsControl, control.ReceiveVoid());
    // A success code that came with no pointer becomes a failure, so callers need test only the
    // HRESULT.
    if (SUCCEEDED(hr) && !control) return E_NOINTERFACE;
    return hr;
}

KSP_NODE BuildNodeHeader(ULONG selector, ULONG flags) {
    KSP_NODE header;
    // Clears padding and unions too, as the header is handed over as raw bytes.
    std::memset(&header, 0, sizeof(header));
    header.Property.Set = kXuPropertySet;
    header.Property.Id = selector;
    header.Property.Flags = flags;
    header.NodeId = kXuNodeId;
    header.Reserved = 0;
    return header;
}

namespace {

// Set and get headers differ only in their flags; the selector is filled in
// per request.
const KSP_NODE kSetHeaderTemplate = BuildNodeHeader(0, kHeaderSet);
const KSP_NODE kGetHeaderTemplate = BuildNodeHeader(0, kHeaderGet);

HRESULT Request(IKsControl *control, const KSP_NODE &headerTemplate, ULONG selector,
                void *payload, ULONG length) {
    KSP_NODE header = headerTemplate;
    header.Property.Id = selector;
    ULONG returned = 0;  // the count the platform reports is of no interest
    // KSP_NODE begins with its KSPROPERTY, hence the cast; the full size passed makes NodeId part
    // of the request.
    return control->KsProperty(reinterpret_cast<PKSPROPERTY>(&header), sizeof(header), payload,
                               length, &returned);
}
}  // namespace

HRESULT SetControl(IKsControl *control, ULONG selector, void *payload, ULONG length) {
    return Request(control, kSetHeaderTemplate, selector, payload, length);
}

HRESULT GetControl(IKsControl *control, ULONG selector, void *payload, ULONG length) {
    return Request(control, kGetHeaderTemplate, selector, payload, length);
}

}  // namespace zmra::xu
