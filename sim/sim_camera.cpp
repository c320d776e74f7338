// The simulated camera's COM face: interface lookup, reference counting,
// the stopped capture filter, and the request entry points, each of which
// is logged, checked against the armed faults and then served.
#include "sim_camera.h"

#include "sim_camera_state.h"
#if defined(_WIN32)
#include "sim_control_faces.h"
#endif
#include "sim_latency.h"
#include "sim_default_contents.h"
#include "sim_log.h"
#include "sim_wire.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace zmra::sim {
namespace {

// {7A4D5241-5349-4D43-A053-494D43414D31}: the class of simulated cameras.
constexpr CLSID kSimCameraClassId = {
    0x7A4D5241u, 0x5349u, 0x4D43u, {0xA0u, 0x53u, 0x49u, 0x4Du, 0x43u, 0x41u, 0x4Du, 0x31u}};

constexpr ULONG kLoggedGet = 0x1;
constexpr ULONG kLoggedSet = 0x2;

// COM methods answer a failed allocation with a result; nothing is thrown
// past them.
template <typename Body>
HRESULT Guarded(Body body) {
    // The body's result becomes the method's own; a failed allocation turns into E_OUTOFMEMORY and
    // any other exception into E_UNEXPECTED. A lock taken inside the body is released by unwinding
    // before the handler runs.
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

std::vector<uint8_t> CopyBytes(const void *from, size_t length) {
    // A null pointer gives no bytes whatever the length says, so a null buffer announced with a
    // nonzero length is not read.
    if (from == nullptr) return {};
    const auto *bytes = static_cast<const uint8_t *>(from);
    return std::vector<uint8_t>(bytes, bytes + length);
}

TrafficEvent DescribeKsRequest(const KSP_NODE &header, ULONG headerLength, const uint8_t *data,
                               ULONG dataLength) {
    TrafficEvent event;
    event.kind = TrafficEvent::Kind::KsProperty;
    event.set = header.Property.Set;
    event.id = header.Property.Id;
    event.flags = header.Property.Flags;
    event.nodeId = header.NodeId;
    event.reserved = header.Reserved;
    // Both lengths are logged as the caller stated them, even when fewer header bytes were read or
    // a null data pointer leaves the payload empty.
    event.headerLength = headerLength;
    event.payload = CopyBytes(data, dataLength);
    event.payloadLength = dataLength;
    return event;
}

TrafficEvent DescribePropertyRequest(TrafficEvent::Kind kind, REFGUID set, DWORD id,
                                     const void *instance, DWORD instanceLength,
                                     const void *data, DWORD dataLength) {
    TrafficEvent event;
    event.kind = kind;
    event.set = set;
    event.id = id;
    // Get and Set of IKsPropertySet carry no flags of their own, so the direction is recorded in
    // their place.
    event.flags = kind == TrafficEvent::Kind::PropertyGet ? kLoggedGet : kLoggedSet;
    // The payload is the instance data here. Of the property data only the length is noted; a
    // successful Get later adds the bytes as the event's reply.
    event.payload = CopyBytes(instance, instanceLength);
    event.payloadLength = instanceLength;
    event.dataLength = dataLength;
    // Tells a caller that passed one buffer for both roles from one that passed two; two null
    // pointers do not count as the same buffer.
    event.sameBuffer = instance != nullptr && instance == data;
    return event;
}

// Only as much of the header as the caller passed is read.
ULONG ReadHeader(const KSPROPERTY *property, ULONG propertyLength, KSP_NODE *header) {
    // Zeroed first, so fields beyond a short header read as 0. With propertyLength 24, the size of
    // a bare KSPROPERTY, the copy ends before NodeId, and NodeId and Reserved stay 0. A longer
    // header is cut to sizeof(KSP_NODE), and a null property gives an all-zero header with 0
    // readable bytes.
    std::memset(header, 0, sizeof *header);
    if (property == nullptr) return 0;
    const ULONG readable = std::min<ULONG>(propertyLength, sizeof(KSP_NODE));
    std::memcpy(header, property, readable);
    return readable;
}

}  // namespace

// ---- Life ----

namespace {
// Atomic because cameras may be created and released on different threads.
std::atomic<long> g_alive{0};
}  // namespace

#if defined(_WIN32)
// The two control interfaces are separate objects, not bases of SimCamera, and each is tied to one
// property set. InterfacePointer hands out their addresses, so they must live as long as the
// camera, which owns them through faces_.
struct SimCamera::ControlFaces {
    explicit ControlFaces(SimCamera &camera)
        : videoProcAmp(camera, wire::kVideoProcAmpSet), cameraControl(camera, wire::kCameraControlSet) {}
    ControlFace<IAMVideoProcAmp> videoProcAmp;
    ControlFace<IAMCameraControl> cameraControl;
};
#endif

SimCamera::SimCamera() : state_(std::make_unique<SimCameraState>()) {
#if defined(_WIN32)
    faces_ = std::make_unique<ControlFaces>(*this);
#endif
    LoadDefaultContents(state_->registers, state_->flash, state_->properties);
    state_->latency = LatencyFromEnvironment();
    // Counted last: if an earlier step throws, the destructor does not run, and so the count must
    // not have gone up yet.
    ++g_alive;
}

// Replaces the value that the constructor took from LatencyFromEnvironment.
void SimCamera::SetRequestLatency(std::chrono::microseconds latency) { state_->latency = latency; }

SimCamera::~SimCamera() { --g_alive; }

long SimCamera::Alive() { return g_alive.load(); }

// The caller owns the creation reference and gives it up with Release, which deletes the camera
// when the count reaches 0. A failed allocation gives null instead of an exception.
SimCamera *SimCamera::Create() {
    try {
        return new SimCamera();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// ---- IUnknown ----

void *SimCamera::InterfacePointer(REFIID riid) {
    // IUnknown is reachable through several bases, and COM requires the same pointer for it on
    // each query, so it always goes through IBaseFilter. IPersist and IMediaFilter are ancestors
    // of IBaseFilter in a single chain, so that pointer serves them as well.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPersist) ||
        IsEqualGUID(riid, IID_IMediaFilter) || IsEqualGUID(riid, IID_IBaseFilter)) {
        return static_cast<IBaseFilter *>(this);
    }
    if (IsEqualGUID(riid, IID_IKsControl)) return static_cast<IKsControl *>(this);
    if (IsEqualGUID(riid, IID_IKsPropertySet)) return static_cast<IKsPropertySet *>(this);
#if defined(_WIN32)
    // These pointers lead into the member objects of ControlFaces, so their address differs from
    // that of the camera's own interfaces.
    if (IsEqualGUID(riid, wire::kVideoProcAmpInterface)) {
        return static_cast<IAMVideoProcAmp *>(&faces_->videoProcAmp);
    }
    if (IsEqualGUID(riid, wire::kCameraControlInterface)) {
        return static_cast<IAMCameraControl *>(&faces_->cameraControl);
    }
#endif
    return nullptr;
}

HRESULT SimCamera::AnswerQueryInterface(REFIID riid, void **object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    void *pointer = InterfacePointer(riid);
    // An override decides the answer, even for an interface that the camera has. The pointer is
    // handed out only if the override provides it, its result is a success and the camera
    // implements the interface. An override of S_OK that does not provide therefore answers S_OK
    // with a null object.
    for (const InterfaceOverride &entry : state_->overrides) {
        if (!IsEqualGUID(entry.iid, riid)) continue;
        if (entry.provide && SUCCEEDED(entry.result) && pointer != nullptr) {
            *object = pointer;
            // Counted directly instead of through AddRef: with logging on, QueryInterface already
            // holds the turns mutex, which AddRef would lock again, and the log would gain an
            // extra AddRef event.
            ++refs_;
        }
        return entry.result;
    }
    if (pointer == nullptr) return E_NOINTERFACE;
    *object = pointer;
    ++refs_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SimCamera::QueryInterface(REFIID riid, void **object) {
    return Guarded([&] {
        if (!state_->logging) return AnswerQueryInterface(riid, object);
        // The log is shared with requests and frames of other threads.
        std::lock_guard<std::mutex> turn(state_->turns);
        // Done before the query is answered, so that an allocation failure here returns
        // E_OUTOFMEMORY with no reference added.
        MakeRoomForOneMore(state_->log);
        TrafficEvent event;
        event.kind = TrafficEvent::Kind::QueryInterface;
        event.iid = riid;
        event.result = AnswerQueryInterface(riid, object);
        state_->log.push_back(event);
        return event.result;
    });
}

// The count after the call goes into the event's id.
void SimCamera::LogReferenceCall(TrafficEvent::Kind kind, ULONG count) {
    // The caller must hold the turns lock. AddRef and Release return only a count and cannot
    // report an error, so a failed allocation is swallowed here.
    try {
        TrafficEvent event;
        event.kind = kind;
        event.id = count;
        state_->log.push_back(event);
    } catch (const std::bad_alloc &) {
        // The count itself stays right; only the record of the call is lost.
    }
}

ULONG STDMETHODCALLTYPE SimCamera::AddRef() {
    if (!state_->logging) return ++refs_;
    // Counting and logging under one lock keeps the events in the order of the counts they carry.
    std::lock_guard<std::mutex> turn(state_->turns);
    const ULONG count = ++refs_;
    LogReferenceCall(TrafficEvent::Kind::AddRef, count);
    return count;
}

ULONG STDMETHODCALLTYPE SimCamera::Release() {
    ULONG remaining = 0;
    if (!state_->logging) {
        remaining = --refs_;
    } else {
        // Counted and recorded in one turn: a last Release on another
        // thread waits for the record before it destroys the camera.
        std::lock_guard<std::mutex> turn(state_->turns);
        remaining = --refs_;
        LogReferenceCall(TrafficEvent::Kind::Release, remaining);
    }
    // Stands outside the block above on purpose: the mutex is part of state_, which the delete
    // destroys, so the lock must be released first. The count is returned from a local because the
    // members are gone by then.
    if (remaining == 0) delete this;
    return remaining;
}

// ---- A stopped capture filter without pins ----

HRESULT STDMETHODCALLTYPE SimCamera::GetClassID(CLSID *classId) {
    if (classId == nullptr) return E_POINTER;
    *classId = kSimCameraClassId;
    return S_OK;
}

// Succeeds because the camera is already stopped; Run and Pause refuse, so it cannot leave that
// state.
HRESULT STDMETHODCALLTYPE SimCamera::Stop() { return S_OK; }
// Streaming needs pins, which this camera does not model.
HRESULT STDMETHODCALLTYPE SimCamera::Pause() { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE SimCamera::Run(REFERENCE_TIME) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE SimCamera::GetState(DWORD, FILTER_STATE *state) {
    // The state is a constant, so the timeout argument has nothing to wait for.
    if (state == nullptr) return E_POINTER;
    *state = State_Stopped;
    return S_OK;
}

// The clock is accepted but not kept, and no reference is taken; GetSyncSource goes on answering
// null.
HRESULT STDMETHODCALLTYPE SimCamera::SetSyncSource(IReferenceClock *) { return S_OK; }

HRESULT STDMETHODCALLTYPE SimCamera::GetSyncSource(IReferenceClock **clock) {
    if (clock == nullptr) return E_POINTER;
    *clock = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SimCamera::EnumPins(IEnumPins **pins) {
    if (pins == nullptr) return E_POINTER;
    *pins = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE SimCamera::FindPin(LPCWSTR, IPin **pin) {
    if (pin == nullptr) return E_POINTER;
    *pin = nullptr;
    return wire::kPinNotFound;
}

HRESULT STDMETHODCALLTYPE SimCamera::QueryFilterInfo(FILTER_INFO *info) {
    if (info == nullptr) return E_POINTER;
    static const WCHAR kName[] = ZMRA_TEXT("zMRA simulated camera");
    std::memset(info, 0, sizeof *info);
    // The array's end includes the terminator, so 22 characters are copied for the 21 of the name.
    std::copy(std::begin(kName), std::end(kName), info->achName);
    info->pGraph = nullptr;  // never joined to a graph
    return S_OK;
}

// Neither the graph nor the name is remembered, so QueryFilterInfo keeps reporting the fixed name
// and a null graph.
HRESULT STDMETHODCALLTYPE SimCamera::JoinFilterGraph(IFilterGraph *, LPCWSTR) { return S_OK; }

HRESULT STDMETHODCALLTYPE SimCamera::QueryVendorInfo(LPWSTR *vendorInfo) {
    if (vendorInfo == nullptr) return E_POINTER;
    *vendorInfo = nullptr;
    return E_NOTIMPL;
}

// ---- IKsControl ----

HRESULT STDMETHODCALLTYPE SimCamera::KsProperty(PKSPROPERTY property, ULONG propertyLength,
                                                LPVOID propertyData, ULONG dataLength,
                                                ULONG *bytesReturned) {
    // The transfer takes its time without holding up the camera's frames.
    WaitLatency(state_->latency);
    // Held until the request is answered, since the contents, counters, faults and log are shared
    // with other requests and with RenderFrame. Taken after the wait, so the latency delays only
    // this caller.
    std::lock_guard<std::mutex> turn(state_->turns);
    return Guarded([&] {
        KSP_NODE header;
        const ULONG readable = ReadHeader(property, propertyLength, &header);
        auto *data = static_cast<uint8_t *>(propertyData);
        const bool logging = state_->logging;
        TrafficEvent event;
        if (logging) {
            // Described before the request is served, because a read overwrites the caller's
            // buffer and the log must show what was sent.
            event = DescribeKsRequest(header, propertyLength, data, dataLength);
            // Comes before the request takes effect: if it fails, the caller gets E_OUTOFMEMORY
            // and the request has neither been counted nor changed the contents.
            MakeRoomForOneMore(state_->log);
        }

        // Gets the number of bytes really read, while ServeExtensionUnit below gets the length the
        // caller stated.
        RequestFacts facts =
            DescribeExtensionUnitRequest(*state_, header, readable, data, dataLength);
        // The index starts at 0 and goes up for each request that gets this far, including faulted
        // ones and those with a null property. Fault matching sees it, so the third request has
        // index 2.
        facts.index = state_->ksRequests++;
        // Cleared before the fault check, so a faulted request reports 0 bytes.
        if (bytesReturned != nullptr) *bytesReturned = 0;

        // An armed fault comes before everything else, even the null check. A request it answers
        // does not reach the camera's contents.
        if (std::optional<HRESULT> faulted = state_->faults.Fire(facts)) {
            event.result = *faulted;
        } else if (property == nullptr) {
            event.result = E_POINTER;
        } else {
            event.result = ServeExtensionUnit(*state_, header, propertyLength, data, dataLength,
                                              bytesReturned);
            // Only a successful read has a reply worth keeping. The whole buffer of dataLength
            // bytes is copied, not just the count in bytesReturned.
            if (logging && SUCCEEDED(event.result) && facts.direction == Direction::Get) {
                event.reply = CopyBytes(data, dataLength);
            }
        }
        if (!logging) return event.result;
        state_->log.push_back(std::move(event));
        // The event has been moved into the log, so the result is read from its new place.
        return state_->log.back().result;
    });
}

HRESULT STDMETHODCALLTYPE SimCamera::KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG *) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE SimCamera::KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG *) {
    return E_NOTIMPL;
}

// ---- IKsPropertySet ----

HRESULT STDMETHODCALLTYPE SimCamera::Get(REFGUID propSet, DWORD propId, LPVOID instanceData,
                                         DWORD instanceLength, LPVOID propData,
                                         DWORD dataLength, DWORD *bytesReturned) {
    // The transfer takes its time without holding up the camera's frames.
    WaitLatency(state_->latency);
    std::lock_guard<std::mutex> turn(state_->turns);
    return Guarded([&] {
        const bool logging = state_->logging;
        TrafficEvent event;
        if (logging) {
            event = DescribePropertyRequest(TrafficEvent::Kind::PropertyGet, propSet, propId,
                                            instanceData, instanceLength, propData, dataLength);
            MakeRoomForOneMore(state_->log);
        }
        RequestFacts facts;
        facts.on = Fault::On::PropertyGet;
        // Reads through this interface have their own counter, so extension-unit requests and
        // property writes in between do not shift the index a fault is matched against.
        facts.index = state_->propertyGets++;
        // The property id takes the selector's place, but the set is not part of the facts: the
        // same id in two sets looks alike to a fault.
        facts.selector = propId;
        facts.direction = Direction::Get;
        if (bytesReturned != nullptr) *bytesReturned = 0;

        // With a fault, the caller's buffer stays untouched and the event gets no reply.
        if (std::optional<HRESULT> faulted = state_->faults.Fire(facts)) {
            event.result = *faulted;
        } else {
            event.result = ServeStandardGet(*state_, propSet, propId,
                                            static_cast<uint8_t *>(instanceData), instanceLength,
                                            static_cast<uint8_t *>(propData), dataLength,
                                            bytesReturned);
            if (logging && SUCCEEDED(event.result)) event.reply = CopyBytes(propData, dataLength);
        }
        if (!logging) return event.result;
        state_->log.push_back(std::move(event));
        return state_->log.back().result;
    });
}

HRESULT STDMETHODCALLTYPE SimCamera::Set(REFGUID propSet, DWORD propId, LPVOID instanceData,
                                         DWORD instanceLength, LPVOID propData,
                                         DWORD dataLength) {
    // The transfer takes its time without holding up the camera's frames.
    WaitLatency(state_->latency);
    std::lock_guard<std::mutex> turn(state_->turns);
    return Guarded([&] {
        const bool logging = state_->logging;
        TrafficEvent event;
        if (logging) {
            event = DescribePropertyRequest(TrafficEvent::Kind::PropertySet, propSet, propId,
                                            instanceData, instanceLength, propData, dataLength);
            MakeRoomForOneMore(state_->log);
        }
        RequestFacts facts;
        facts.on = Fault::On::PropertySet;
        // Counted apart from reads: after two Gets, the first Set still has index 0.
        facts.index = state_->propertySets++;
        facts.selector = propId;
        facts.direction = Direction::Set;

        if (std::optional<HRESULT> faulted = state_->faults.Fire(facts)) {
            event.result = *faulted;
        } else {
            // Both buffers are passed as const, since a write returns nothing but its result.
            event.result = ServeStandardSet(*state_, propSet, propId,
                                            static_cast<const uint8_t *>(instanceData),
                                            instanceLength, static_cast<const uint8_t *>(propData),
                                            dataLength);
        }
        if (!logging) return event.result;
        state_->log.push_back(std::move(event));
        return state_->log.back().result;
    });
}

HRESULT STDMETHODCALLTYPE SimCamera::QuerySupported(REFGUID propSet, DWORD propId,
                                                    DWORD *typeSupport) {
    // Takes its turn like a request, but does not wait for the latency, is not logged or counted,
    // and cannot be hit by a fault.
    std::lock_guard<std::mutex> turn(state_->turns);
    return Guarded([&] { return ServeStandardQuery(*state_, propSet, propId, typeSupport); });
}

// ---- IAMVideoProcAmp and IAMCameraControl ----

template <typename Serve>
HRESULT SimCamera::ServeControlCall(TrafficEvent::Kind kind, Fault::On on, REFGUID set, LONG id, Serve serve) {
    // The call takes its time as a request does.
    WaitLatency(state_->latency);
    // Held while serve runs as well, so a serve body must not call methods that take this lock,
    // such as InjectFault or, with logging on, AddRef.
    std::lock_guard<std::mutex> turn(state_->turns);
    return Guarded([&] {
        const bool logging = state_->logging;
        TrafficEvent event;
        event.kind = kind;
        event.set = set;
        event.id = static_cast<ULONG>(id);
        if (logging) MakeRoomForOneMore(state_->log);
        RequestFacts facts;
        facts.on = on;
        // Ranges, gets and sets are counted separately; anything that is neither a range nor a get
        // counts as a set. The reference lets the increment below act on the chosen counter.
        int64_t &counter = on == Fault::On::ControlRange ? state_->controlRanges
                           : on == Fault::On::ControlGet ? state_->controlGets
                                                         : state_->controlSets;
        facts.index = counter++;
        facts.selector = static_cast<ULONG>(id);
        // A range query only reads, so it counts as a Get.
        facts.direction = on == Fault::On::ControlSet ? Direction::Set : Direction::Get;
        if (std::optional<HRESULT> faulted = state_->faults.Fire(facts)) {
            event.result = *faulted;
        } else {
            // The body may fill in the event's value and flags. It gets an event even with logging
            // off, which is then discarded, so it needs no check of its own. A fault skips the
            // body, and so these details as well.
            event.result = serve(event);
        }
        if (!logging) return event.result;
        state_->log.push_back(std::move(event));
        return state_->log.back().result;
    });
}

HRESULT SimCamera::ControlRange(REFGUID set, LONG id, LONG *minimum, LONG *maximum, LONG *step,
                                LONG *defaultValue, LONG *capabilities) {
    return ServeControlCall(TrafficEvent::Kind::ControlRange, Fault::On::ControlRange, set, id,
                            [&](TrafficEvent &) -> HRESULT {
        // Checked inside the served body, so a call with a null pointer is still counted and
        // logged, and an armed fault can answer it first.
        if (minimum == nullptr || maximum == nullptr || step == nullptr || defaultValue == nullptr ||
            capabilities == nullptr)
            return E_POINTER;
        // Read into locals first, so the caller's variables are written only when the whole query
        // has succeeded.
        StandardRange range;
        LONG caps = 0;
        const HRESULT result = ServeControlRange(*state_, set, id, range, caps);
        if (FAILED(result)) return result;
        *minimum = range.minimum;
        *maximum = range.maximum;
        *step = range.step;
        *defaultValue = range.defaultValue;
        *capabilities = caps;
        return S_OK;
    });
}

HRESULT SimCamera::ControlGet(REFGUID set, LONG id, LONG *value, LONG *flags) {
    return ServeControlCall(TrafficEvent::Kind::ControlGet, Fault::On::ControlGet, set, id,
                            [&](TrafficEvent &event) -> HRESULT {
        if (value == nullptr || flags == nullptr) return E_POINTER;
        // As in ControlRange, the outputs and the event's details are filled only after a success;
        // a failed read leaves them as they were.
        LONG held = 0;
        LONG mode = 0;
        const HRESULT result = ServeControlGet(*state_, set, id, held, mode);
        if (FAILED(result)) return result;
        *value = event.value = held;
        *flags = mode;
        event.flags = static_cast<ULONG>(mode);
        return S_OK;
    });
}

HRESULT SimCamera::ControlSet(REFGUID set, LONG id, LONG value, LONG flags) {
    return ServeControlCall(TrafficEvent::Kind::ControlSet, Fault::On::ControlSet, set, id,
                            [&](TrafficEvent &event) -> HRESULT {
        // Noted before the write is tried, so the log shows the requested value even if the write
        // is refused.
        event.value = value;
        event.flags = static_cast<ULONG>(flags);
        return ServeControlSet(*state_, set, id, value, flags);
    });
}

// ---- Traffic log and faults ----

const std::vector<TrafficEvent> &SimCamera::Log() const { return state_->log; }

// Returns copies, which stay valid when later traffic grows the log or ClearLog empties it, unlike
// the reference that Log returns.
std::vector<TrafficEvent> SimCamera::KsRequests() const {
    std::vector<TrafficEvent> requests;
    for (const TrafficEvent &event : state_->log) {
        if (event.kind == TrafficEvent::Kind::KsProperty) requests.push_back(event);
    }
    return requests;
}

const std::vector<RegisterOp> &SimCamera::RegisterOps() const { return state_->transfers.Ops(); }

const std::vector<FlashStep> &SimCamera::FlashSteps() const { return state_->flash.Steps(); }

// Starts the record afresh: log, register operations and flash steps are dropped, and the counters
// return to 0, so fault indexes count from the next request on. Armed faults, interface overrides
// and the camera's contents stay.
void SimCamera::ClearLog() {
    state_->log.clear();
    state_->transfers.ForgetOps();
    state_->flash.ForgetSteps();
    state_->ksRequests = 0;
    state_->propertyGets = 0;
    state_->propertySets = 0;
    state_->controlRanges = 0;
    state_->controlGets = 0;
    state_->controlSets = 0;
}

// Three recorders exist: the traffic log, the register operations and the flash steps. They are
// switched together so that they cover the same requests. Entries already recorded are kept.
void SimCamera::SetLogging(bool on) {
    state_->logging = on;
    state_->transfers.SetRecording(on);
    state_->flash.SetRecording(on);
}

bool SimCamera::Logging() const { return state_->logging; }

void SimCamera::InjectFault(const Fault &fault) {
    // Requests consult the faults under the same lock, so a fault is armed between two requests
    // and not in the middle of one.
    std::lock_guard<std::mutex> turn(state_->turns);
    state_->faults.Arm(fault);
}

void SimCamera::ClearFaults() {
    std::lock_guard<std::mutex> turn(state_->turns);
    state_->faults.Clear();
}

void SimCamera::OverrideInterface(const IID &iid, HRESULT result, bool provide) {
    // An earlier entry for the same interface is removed first. AnswerQueryInterface stops at the
    // first match, so an old entry left in the list would hide the new one.
    auto &overrides = state_->overrides;
    overrides.erase(std::remove_if(overrides.begin(), overrides.end(),
                                   [&](const InterfaceOverride &entry) {
                                       return IsEqualGUID(entry.iid, iid);
                                   }),
                    overrides.end());
    overrides.push_back({iid, result, provide});
}

// ---- Contents ----

uint8_t SimCamera::ControllerRegister(uint16_t address) const {
    // This and the other accessors below work on the contents directly: they do not pass through
    // the request methods, so they wait for no latency, meet no armed fault and leave no event in
    // the traffic log.
    return state_->registers.controller.Read(address);
}

void SimCamera::SetControllerRegister(uint16_t address, uint8_t value) {
    state_->registers.controller.Write(address, value);
}

uint8_t SimCamera::FirmwareRegister(uint8_t address) const {
    return state_->registers.firmware.Read(address);
}

void SimCamera::SetFirmwareRegister(uint8_t address, uint8_t value) {
    state_->registers.firmware.Write(address, value);
}

std::vector<uint8_t> SimCamera::FirmwareParameter(uint8_t window, uint8_t param) const {
    return state_->registers.firmware.Parameter(window, param);
}

void SimCamera::SetFirmwareParameter(uint8_t window, uint8_t param, std::vector<uint8_t> bytes) {
    state_->registers.firmware.SetParameter(window, param, std::move(bytes));
}

uint16_t SimCamera::SensorRegister(int bus, uint8_t slaveId, uint16_t address) const {
    return state_->registers.sensors.Read(bus, slaveId, address);
}

void SimCamera::SetSensorRegister(int bus, uint8_t slaveId, uint16_t address, uint16_t value) {
    state_->registers.sensors.Write(bus, slaveId, address, value);
}

// Returns a reference to the area itself, so edits through it change the simulated flash at once.
std::vector<uint8_t> &SimCamera::FlashArea(uint8_t area) { return state_->flash.Area(area); }

void SimCamera::SetMutexValue(uint8_t value) { state_->flash.SetMutexValue(value); }

void SimCamera::SetFlashKeepsWrites(bool keeps) { state_->flash.SetKeepsWrites(keeps); }
void SimCamera::SetRefuseMutexWhileHeld(bool refuse) { state_->flash.SetRefuseWhileHeld(refuse); }

bool SimCamera::MutexHeld() const { return state_->flash.MutexHeld(); }

std::optional<LONG> SimCamera::StandardProperty(const GUID &set, ULONG id) const {
    return state_->properties.Find(set, id);
}

void SimCamera::SetStandardProperty(const GUID &set, ULONG id, LONG value) {
    state_->properties.Store(set, id, value);
}

void SimCamera::RemoveStandardProperty(const GUID &set, ULONG id) {
    state_->properties.Remove(set, id);
}

std::optional<StandardRange> SimCamera::StandardPropertyRange(const GUID &set, ULONG id) const {
    return state_->properties.Range(set, id);
}

void SimCamera::SetStandardPropertyRange(const GUID &set, ULONG id, std::optional<StandardRange> range) {
    state_->properties.SetRange(set, id, range);
}

bool SimCamera::StandardPropertyAutomatic(const GUID &set, ULONG id) const {
    return state_->properties.Automatic(set, id);
}

// ---- Pictures and the firmware's own work ----

bool SimCamera::RenderFrame(int width, int height, std::vector<uint8_t> &rgb) {
    // An unsupported size is refused before the lock is taken, with rgb and the camera's state
    // untouched.
    if (!IsSceneSize(width, height)) return false;
    std::lock_guard<std::mutex> turn(state_->turns);
    LiveFirmware &live = state_->live;
    // The settings are read from the registers under the lock, so a register write by a request
    // takes effect between pictures and not within one.
    const SensorSettings settings = ReadSensorSettings(state_->registers, live.fittedSensor);
    if (!RenderScene(width, height, live.frames, settings, rgb)) return false;
    // The firmware's step works on measurements of the finished picture, so whatever it changes in
    // the registers can show only from the next picture on. It is skipped when rendering fails.
    RunFirmwareFrame(state_->registers, live, MeasureFrame(rgb, width, height));
    return true;
}

bool SimCamera::IsSceneSizeOffered(int width, int height) { return IsSceneSize(width, height); }

uint64_t SimCamera::FramesRendered() const {
    std::lock_guard<std::mutex> turn(state_->turns);
    return state_->live.frames;
}

void SimCamera::AdvanceClock(int milliseconds) {
    std::lock_guard<std::mutex> turn(state_->turns);
    // Widened to 64 bits before the conversion to microseconds: 3,000,000 ms gives 3,000,000,000,
    // which a 32-bit int cannot hold.
    AdvanceFirmwareClock(state_->registers, state_->live, int64_t{milliseconds} * 1000);
}

void SimCamera::SetAccelerometerDrift(bool on) {
    std::lock_guard<std::mutex> turn(state_->turns);
    state_->live.drifting = on;
}

void SimCamera::SetTilt(double pitchDegrees, double rollDegrees) {
    std::lock_guard<std::mutex> turn(state_->turns);
    TiltCamera(state_->registers, state_->live, pitchDegrees, rollDegrees);
}

void SimCamera::SetSeed(uint32_t seed) {
    std::lock_guard<std::mutex> turn(state_->turns);
    // A seed of 0 is stored as 1, so the random state is never set to 0 here, and seeds 0 and 1
    // give the same run.
    state_->live.random = seed == 0 ? 1 : seed;
}

void SimCamera::SetPictureFault(PictureFault fault) {
    std::lock_guard<std::mutex> turn(state_->turns);
    // Only stored: RenderFrame does not look at it, so whoever passes the pictures on has to ask
    // CurrentPictureFault and act on it.
    state_->pictureFault = fault;
}

SimCamera::PictureFault SimCamera::CurrentPictureFault() const {
    std::lock_guard<std::mutex> turn(state_->turns);
    return state_->pictureFault;
}

void SimCamera::SetFittedSensor(uint8_t slaveId) {
    std::lock_guard<std::mutex> turn(state_->turns);
    // Takes effect with the next RenderFrame, which reads the sensor settings for this id.
    state_->live.fittedSensor = slaveId;
}

}  // namespace zmra::sim
