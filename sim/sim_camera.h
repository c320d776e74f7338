// A simulated camera of the zMRA controller family: a capture filter that
// answers the vendor extension unit (register and flash controls) and the
// standard video-processing and camera-control property sets.
//
// The camera reads the wire on its own terms. It shares no encoder,
// decoder or constant with the library, so a fault in the library's
// encoding cannot hide behind the same fault here.
//
// For tests it records every call in a traffic log, fails chosen requests,
// exposes its reference count, and gives direct access to everything it
// holds.
#pragma once

#include "platform/platform.h"
#include "sim_properties.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace zmra::sim {

enum class Direction { Get, Set };

struct SimCameraState;

// One call the camera received. AddRef and Release carry the count after
// the call in `id`; the reference a successful QueryInterface hands out is
// part of that call and has no AddRef of its own.
struct TrafficEvent {
    enum class Kind {
        QueryInterface,
        AddRef,
        Release,
        KsProperty,
        PropertyGet,
        PropertySet,
        // IAMVideoProcAmp / IAMCameraControl: GetRange, Get, Set
        ControlRange,
        ControlGet,
        ControlSet,
    };
    Kind kind = Kind::KsProperty;
    HRESULT result = S_OK;  // what the camera answered

    // QueryInterface
    IID iid{};

    // KsProperty: the header as received; PropertyGet/PropertySet and the
    // Control kinds: set and id (the Control kinds: the interface's set,
    // and in `flags` the mode flags sent or answered).
    GUID set{};
    ULONG id = 0;
    ULONG flags = 0;
    ULONG nodeId = 0;
    ULONG reserved = 0;
    ULONG headerLength = 0;

    // KsProperty: the payload buffer as it arrived (for a get, what the
    // caller handed in before the camera wrote its reply) and its length.
    // PropertyGet/PropertySet: the instance data as it arrived.
    std::vector<uint8_t> payload;
    ULONG payloadLength = 0;
    // KsProperty get / PropertyGet: the bytes the camera wrote back.
    std::vector<uint8_t> reply;

    // PropertyGet/PropertySet: the property data's length, and whether the
    // property data was the same buffer as the instance data.
    ULONG dataLength = 0;
    bool sameBuffer = false;

    // ControlGet/ControlSet: the value answered or sent.
    LONG value = 0;

    bool IsSet() const { return (flags & 0x2u) != 0; }
    bool IsGet() const { return (flags & 0x1u) != 0; }
};

// A register transfer as the camera understood it from a command block set
// on selector 2 or 3 (and the get that followed it, for reads). Only blocks
// the camera took are recorded: a refused or faulted set leaves none.
enum class Space { Controller, Firmware, Sensor };
enum class Access { Read, Write };

struct RegisterOp {
    Space space = Space::Controller;
    Access access = Access::Read;
    uint16_t address = 0;
    uint16_t value = 0;   // written value, or the value the reply carried
    uint8_t busBits = 0;  // sensor: 0x10 first bus, 0x08 second bus
    uint8_t slaveId = 0;  // sensor: the bus address
    bool addr16 = false;
    bool data16 = false;
    bool completed = false;  // the get of the pair was received
};

// A flash protocol step as the camera understood it, including the ones it
// refused (with their result). Requests failed by an injected fault never
// reach the firmware and leave no step.
struct FlashStep {
    enum class Kind { GetMutex, FreeMutex, WriteData, ReadData, EndWrite, Unknown };
    Kind kind = Kind::Unknown;
    uint8_t mutex = 0;   // the value the caller sent (FreeMutex, command blocks)
    uint8_t area = 0;
    uint16_t offset = 0;
    uint8_t length = 0;
    std::vector<uint8_t> data;  // WriteData: bytes received; ReadData: bytes sent
    HRESULT result = S_OK;
};

// Makes matching requests fail. Unset fields match anything. A fault is
// checked against every KsProperty, and against IKsPropertySet Get and Set
// when `on` says so. The first armed fault that matches fires; a request it
// fails is logged with its result and changes nothing in the camera. The
// Control kinds are the calls of IAMVideoProcAmp and IAMCameraControl.
struct Fault {
    enum class On { KsProperty, PropertyGet, PropertySet, ControlRange, ControlGet, ControlSet };
    On on = On::KsProperty;
    std::optional<int> requestIndex;  // the k-th request of its kind, 0-based, since ClearLog
    std::optional<ULONG> selector;    // KsProperty selector, or property id
    std::optional<Direction> direction;
    // Register-level matching on selectors 2 and 3: a request belongs to the
    // register transfer whose command block names this register.
    std::optional<Space> space;
    std::optional<uint16_t> address;
    std::optional<Access> access;
    int times = -1;  // how many matching requests fail; -1 every one
    HRESULT result = E_FAIL;
};

class SimCamera final : public IBaseFilter, public IKsControl, public IKsPropertySet {
public:
    // A camera with realistic contents: the firmware's timing values, sensor
    // registers, colour gains, GPIO, lock register, accelerometer, flash
    // and standard properties (listed in sim_default_contents.cpp).
    SimCamera();

    // Creates a camera on the heap with one reference held by the caller.
    static SimCamera *Create();
    // Cameras constructed and not yet destroyed, in this process: what a
    // long-running host must not let grow.
    static long Alive();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IPersist, IMediaFilter, IBaseFilter: a stopped filter with no pins.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID *classId) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE *state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin **pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR *vendorInfo) override;

    // IKsControl
    HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength,
                                         LPVOID propertyData, ULONG dataLength,
                                         ULONG *bytesReturned) override;
    HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID methodData,
                                       ULONG dataLength, ULONG *bytesReturned) override;
    HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT event, ULONG eventLength, LPVOID eventData,
                                      ULONG dataLength, ULONG *bytesReturned) override;

    // IKsPropertySet
    HRESULT STDMETHODCALLTYPE Set(REFGUID propSet, DWORD propId, LPVOID instanceData,
                                  DWORD instanceLength, LPVOID propData,
                                  DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID propSet, DWORD propId, LPVOID instanceData,
                                  DWORD instanceLength, LPVOID propData, DWORD dataLength,
                                  DWORD *bytesReturned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propSet, DWORD propId,
                                             DWORD *typeSupport) override;

    // IAMVideoProcAmp and IAMCameraControl (`set` is the interface's
    // property set), which the camera hands out on Windows: the same
    // properties with their ranges and modes. Logged and faulted like the
    // requests above; the pointers stay untouched when a call fails.
    HRESULT ControlRange(REFGUID set, LONG id, LONG *minimum, LONG *maximum, LONG *step,
                         LONG *defaultValue, LONG *capabilities);
    HRESULT ControlGet(REFGUID set, LONG id, LONG *value, LONG *flags);
    HRESULT ControlSet(REFGUID set, LONG id, LONG value, LONG flags);

    // ---- Reference balance ----
    ULONG RefCount() const { return refs_; }

    // ---- Traffic log ----
    const std::vector<TrafficEvent> &Log() const;
    std::vector<TrafficEvent> KsRequests() const;  // KsProperty events only
    const std::vector<RegisterOp> &RegisterOps() const;
    const std::vector<FlashStep> &FlashSteps() const;
    // Forgets the log, the decoded operations and the request counters.
    void ClearLog();
    // On by default. Off, the camera serves every request as before but
    // records nothing: no traffic event, register operation or flash step,
    // so its memory stays flat however many requests it answers. What was
    // recorded before stays until ClearLog. Request counters (and so
    // faults by request index) keep working either way.
    void SetLogging(bool on);
    bool Logging() const;

    // ---- Latency ----
    // How long each request (KsProperty, IKsPropertySet Get and Set) takes
    // before it is answered; from ZMRA_SIM_LATENCY_US when the camera is
    // made (sim_latency.h), zero without it.
    void SetRequestLatency(std::chrono::microseconds latency);

    // ---- Fault injection ----
    void InjectFault(const Fault &fault);
    void ClearFaults();
    // QueryInterface for this interface answers `result`; with a success
    // result and `provide` the interface pointer is still handed out.
    void OverrideInterface(const IID &iid, HRESULT result, bool provide = false);

    // ---- Contents ----
    uint8_t ControllerRegister(uint16_t address) const;
    void SetControllerRegister(uint16_t address, uint8_t value);
    uint8_t FirmwareRegister(uint8_t address) const;
    void SetFirmwareRegister(uint8_t address, uint8_t value);
    // Parameters behind the windows 0xA0 (AE) and 0xA8 (AWB), most
    // significant byte first, as the data registers present them.
    std::vector<uint8_t> FirmwareParameter(uint8_t window, uint8_t param) const;
    void SetFirmwareParameter(uint8_t window, uint8_t param, std::vector<uint8_t> bytes);
    // Sensor registers: bus 0 is the first sensor, 1 the second; slaveId
    // is the bus address (0x60 or 0x42).
    uint16_t SensorRegister(int bus, uint8_t slaveId, uint16_t address) const;
    void SetSensorRegister(int bus, uint8_t slaveId, uint16_t address, uint16_t value);
    // Flash areas, 256 bytes each (area 200 is the one in use).
    std::vector<uint8_t> &FlashArea(uint8_t area);
    // The mutex value a GetMutex hands out; 0 means the camera refuses.
    void SetMutexValue(uint8_t value);
    // false: the flash takes written data without error but keeps its old
    // contents, as a worn flash does.
    void SetFlashKeepsWrites(bool keeps);
    // Whether a GetMutex while the mutex is held hands out 0 (default off:
    // the mutex is handed out again).
    void SetRefuseMutexWhileHeld(bool refuse);
    bool MutexHeld() const;
    // Standard properties: only ids that hold a value are supported.
    std::optional<LONG> StandardProperty(const GUID &set, ULONG id) const;
    void SetStandardProperty(const GUID &set, ULONG id, LONG value);
    void RemoveStandardProperty(const GUID &set, ULONG id);
    // A standard property's range (sim_default_contents.cpp gives each one
    // its own); nullopt takes it away, so that no range is reported and
    // every value is kept as sent.
    std::optional<StandardRange> StandardPropertyRange(const GUID &set, ULONG id) const;
    void SetStandardPropertyRange(const GUID &set, ULONG id, std::optional<StandardRange> range);
    // Whether a standard property's automatic mode holds it now.
    bool StandardPropertyAutomatic(const GUID &set, ULONG id) const;

    // ---- Pictures and the firmware's own work (sim_scene.h, sim_live_firmware.h) ----
    // Renders the next frame (packed RGB, 640x480 or 1280x720; false for any
    // other size) from the registers as they are, then lets the firmware do
    // its work of one frame: AE and AWB, once switched on over the wire
    // (the power-on switches read on, but the loops wait for the host's
    // word), move the exposure
    // registers and colour gains toward their targets, and the
    // accelerometer drifts. Nothing moves otherwise, except through the two
    // knobs below, so a camera that never streams holds exactly what it was
    // given. Safe to call from another thread than the one that sends
    // requests: requests and frames take turns.
    bool RenderFrame(int width, int height, std::vector<uint8_t> &rgb);
    static bool IsSceneSizeOffered(int width, int height);
    uint64_t FramesRendered() const;
    // Time passing without frames: with the drift knob on, the
    // accelerometer drifts as it would.
    void AdvanceClock(int milliseconds);
    // The drift knob (off at power-on): the accelerometer's readings wander
    // a few counts round where they rest, once a frame or clock step.
    void SetAccelerometerDrift(bool on);
    // The tilt knob: the camera turned from level, in degrees (pitch -90 to
    // 90, roll -180 to 180); the accelerometer follows at once.
    void SetTilt(double pitchDegrees, double rollDegrees);
    // The drift's random sequence; the same seed gives the same readings.
    void SetSeed(uint32_t seed);
    // What a picture of this camera meets: another program streaming from
    // it (busy), or the camera unplugged (gone). Requests are not affected.
    enum class PictureFault { None, Busy, Unplugged };
    void SetPictureFault(PictureFault fault);
    PictureFault CurrentPictureFault() const;
    // Which sensor model sits on the first bus, by bus address (0x60, the
    // default, or 0x42): the registers the picture is exposed from.
    void SetFittedSensor(uint8_t slaveId);

private:
    // Only Release destroys the camera, once the last reference is gone.
    ~SimCamera();
    SimCamera(const SimCamera &) = delete;
    SimCamera &operator=(const SimCamera &) = delete;

    void *InterfacePointer(REFIID riid);
    HRESULT AnswerQueryInterface(REFIID riid, void **object);
    // Under the camera's turns: the count after the call, in the log.
    void LogReferenceCall(TrafficEvent::Kind kind, ULONG count);

    template <typename Serve>
    HRESULT ServeControlCall(TrafficEvent::Kind kind, Fault::On on, REFGUID set, LONG id, Serve serve);

    std::unique_ptr<SimCameraState> state_;  // sim_camera_state.h
#if defined(_WIN32)
    // IAMVideoProcAmp and IAMCameraControl share their methods' names and
    // signatures, so each is an object of its own that counts its
    // references on the camera (sim_control_faces.h).
    struct ControlFaces;
    std::unique_ptr<ControlFaces> faces_;
#endif
    // References come and go on several threads at once, as COM counts
    // them: a control panel's worker calls the camera through the library
    // while its picture threads hold the camera for their captures.
    std::atomic<ULONG> refs_{1};
};

}  // namespace zmra::sim
