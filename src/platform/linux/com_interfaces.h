// The COM, DirectShow and kernel-streaming interfaces that the library and
// the simulated camera use, declared from their documented shapes. Method
// order follows the documented interfaces, so one implementation serves
// both this layer and the system's.
#pragma once

#include "com_types.h"

// These three methods take the first three virtual table slots of every interface below. Callers
// find methods by slot, so reordering or inserting one here shifts all that follow.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    // Protected, so nobody can delete an object through an interface pointer: Release is the only
    // way out. It is also not virtual, because a virtual destructor would add table slots that the
    // COM layout does not have. The derived interfaces repeat this for the same reasons.
    ~IUnknown() = default;
};

// ---- Kernel streaming ---------------------------------------------------

// The property identifier: set, id and request flags, 8-byte aligned as the
// kernel's KSIDENTIFIER union is.
struct alignas(8) KSPROPERTY {
    GUID Set;
    ULONG Id;
    ULONG Flags;
};
typedef KSPROPERTY *PKSPROPERTY;
// Methods and events reuse the property layout. These are aliases and not new types, so the
// compiler does not catch one passed for another.
typedef KSPROPERTY KSMETHOD;
typedef KSMETHOD *PKSMETHOD;
typedef KSPROPERTY KSEVENT;
typedef KSEVENT *PKSEVENT;

// A property addressed to one node of a filter's topology.
struct KSP_NODE {
    // The property comes first, so a pointer to the whole can be passed as a PKSPROPERTY, with the
    // length 32 instead of 24 telling the receiver that a node id follows.
    KSPROPERTY Property;
    ULONG NodeId;
    ULONG Reserved;
};
typedef KSP_NODE *PKSP_NODE;

// 16 bytes of GUID and two 4-byte fields make 24, already a multiple of 8, so the alignment adds
// no padding. The node form adds two more 4-byte fields, which makes 32. Callers pass these sizes
// as lengths, so a change in layout must stop the build.
static_assert(sizeof(KSPROPERTY) == 24, "KSPROPERTY is 24 bytes");
static_assert(sizeof(KSP_NODE) == 32, "KSP_NODE is 32 bytes");

// These are bits to be combined: a read addressed to a topology node carries 0x10000001.
constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
constexpr ULONG KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;

struct IKsControl : IUnknown {
    // The length covers the identifier and whatever follows it, while the data buffer is passed
    // and measured separately.
    virtual HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength,
                                                 LPVOID propertyData, ULONG dataLength,
                                                 ULONG *bytesReturned) = 0;
    virtual HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD method, ULONG methodLength,
                                               LPVOID methodData, ULONG dataLength,
                                               ULONG *bytesReturned) = 0;
    virtual HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT event, ULONG eventLength, LPVOID eventData,
                                              ULONG dataLength, ULONG *bytesReturned) = 0;

protected:
    ~IKsControl() = default;
};

// Reaches properties by set and id as plain arguments. Anything beyond them, such as a node id,
// travels in the instance data and not behind a KSPROPERTY header.
struct IKsPropertySet : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Set(REFGUID propSet, DWORD propId, LPVOID instanceData,
                                          DWORD instanceLength, LPVOID propData,
                                          DWORD dataLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(REFGUID propSet, DWORD propId, LPVOID instanceData,
                                          DWORD instanceLength, LPVOID propData,
                                          DWORD dataLength, DWORD *bytesReturned) = 0;
    virtual HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propSet, DWORD propId,
                                                     DWORD *typeSupport) = 0;

protected:
    ~IKsPropertySet() = default;
};

// ---- DirectShow filter ---------------------------------------------------

struct IReferenceClock;
// Declared but never defined here: they are used only through pointers, which need no complete
// type.
struct IEnumPins;
struct IPin;
struct IFilterGraph;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct FILTER_INFO {
    WCHAR achName[128];
    // A filter that fills this in adds a reference to the graph, which the caller must release if
    // it is not null.
    IFilterGraph *pGraph;
};

struct IPersist : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID *classId) = 0;

protected:
    ~IPersist() = default;
};

struct IMediaFilter : IPersist {
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE *state) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *clock) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **clock) = 0;

protected:
    ~IMediaFilter() = default;
};

// The slots add up along the chain: IUnknown has 0 to 2, IPersist 3, IMediaFilter 4 to 9, and this
// interface 10 to 14.
struct IBaseFilter : IMediaFilter {
    virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **pins) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin **pin) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *info) = 0;
    virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR *vendorInfo) = 0;

protected:
    ~IBaseFilter() = default;
};

// ---- Device enumeration --------------------------------------------------

struct IBindCtx;
struct IErrorLog;

struct IPropertyBag : IUnknown {
    // A string returned in the value belongs to the caller, who frees it with VariantClear.
    virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR propName, VARIANT *value,
                                           IErrorLog *errorLog) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR propName, VARIANT *value) = 0;

protected:
    ~IPropertyBag() = default;
};

// Only the binding methods of the moniker: nothing here walks or composes
// monikers.
struct IMoniker : IUnknown {
    // In this layer, binding to the object opens the device, while binding to storage only gives
    // access to its names and leaves it closed.
    virtual HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx *bindContext, IMoniker *toLeft,
                                                   REFIID riid, void **object) = 0;
    virtual HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx *bindContext, IMoniker *toLeft,
                                                    REFIID riid, void **object) = 0;

protected:
    ~IMoniker() = default;
};

struct IEnumMoniker : IUnknown {
    // Each moniker handed out carries a reference that the caller releases. S_FALSE means fewer
    // than asked for, and the ones that were given still count.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker **monikers, ULONG *fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker **copy) = 0;

protected:
    ~IEnumMoniker() = default;
};

struct ICreateDevEnum : IUnknown {
    // An empty category answers S_FALSE with a null enumerator. That passes SUCCEEDED, so callers
    // must test the pointer or compare with S_OK.
    virtual HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category,
                                                            IEnumMoniker **enumerator,
                                                            DWORD flags) = 0;

protected:
    ~ICreateDevEnum() = default;
};

// ---- Interface and class ids ---------------------------------------------

extern "C" {
// The extern is needed because a namespace-scope const is otherwise private to each source file.
// Ids are compared by value, so their addresses carry no meaning.
ZMRA_PLATFORM_API extern const IID IID_IUnknown;
ZMRA_PLATFORM_API extern const IID IID_IPersist;
ZMRA_PLATFORM_API extern const IID IID_IMediaFilter;
ZMRA_PLATFORM_API extern const IID IID_IBaseFilter;
ZMRA_PLATFORM_API extern const IID IID_IKsControl;
ZMRA_PLATFORM_API extern const IID IID_IKsPropertySet;
ZMRA_PLATFORM_API extern const IID IID_IPropertyBag;
ZMRA_PLATFORM_API extern const IID IID_IMoniker;
ZMRA_PLATFORM_API extern const IID IID_IEnumMoniker;
ZMRA_PLATFORM_API extern const IID IID_ICreateDevEnum;
ZMRA_PLATFORM_API extern const CLSID CLSID_SystemDeviceEnum;
ZMRA_PLATFORM_API extern const CLSID CLSID_VideoInputDeviceCategory;
ZMRA_PLATFORM_API extern const GUID PROPSETID_VIDCAP_VIDEOPROCAMP;
ZMRA_PLATFORM_API extern const GUID PROPSETID_VIDCAP_CAMERACONTROL;
}
