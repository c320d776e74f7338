// One operation of a fuzz input: an export called with arguments taken from
// the input and checked against what the header promises, or a change to
// the world (a fault, a device plugged in or out, camera contents).
#include "export_calls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zmra::fuzz {
namespace {

constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80070015);
constexpr uint8_t kFlashArea = 200;
constexpr ULONG kMutexControl = 10;

// ---- Checks shared by the controls ----

// A control talks to the selected camera only, and to none when nothing
// usable is selected; a failed request never ends in success.
void ExpectControlTraffic(const FuzzWorld &world, const Snapshot &before, const char *call, int32_t result,
                          HRESULT successAnswer = S_OK) {
    world.ExpectTrafficOnlyToSelected(before, call);
    if (world.SelectedCamera() == nullptr) world.ExpectNoTraffic(before, call);
    if (result == ZMRA_OK && world.AnyRequestFailed(before, successAnswer))
        Finding(call, "success reported after a failed request");
    world.ExpectReferences(call);
}

// A call refused on its arguments returns `code` and sends nothing.
void ExpectRefused(const FuzzWorld &world, const Snapshot &before, const char *call, int32_t result, int32_t code) {
    if (result != code) Finding(call, "an argument the call must refuse was not refused");
    world.ExpectNoTraffic(before, call);
    world.ExpectReferences(call);
}

bool AnyNaN(std::initializer_list<float> values) {
    return std::any_of(values.begin(), values.end(), [](float v) { return std::isnan(v); });
}

// ---- Devices ----

void Enumerate(FuzzWorld &world, bool null) {
    int32_t count = -7;
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_EnumDevice(null ? nullptr : &count);
    const char *call = "zMRAEAWB_EnumDevice";
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_ENUMERATION, ZMRA_ERR_BAD_ARGUMENT});
    if (null) return ExpectRefused(world, before, call, result, ZMRA_ERR_BAD_ARGUMENT);
    world.Enumerated(result);
    if (result == ZMRA_OK && count != world.TableCount()) Finding(call, "count differs from the listed devices");
    if (result != ZMRA_OK && count != -7) Finding(call, "count written on failure");
    // Opening a camera is traffic of its own; nothing goes over the wire.
    for (size_t i = 0; i < world.DeviceCount(); ++i)
        for (const sim::TrafficEvent &e : world.Since(before, world.Device(i).camera))
            if (e.kind == sim::TrafficEvent::Kind::KsProperty || e.kind == sim::TrafficEvent::Kind::PropertyGet ||
                e.kind == sim::TrafficEvent::Kind::PropertySet)
                Finding(call, "camera requests during enumeration");
    world.ExpectReferences(call);
}

void EnumDevice(InputReader &in, FuzzWorld &world) { Enumerate(world, in.Odd()); }

void GetDevicename(InputReader &in, FuzzWorld &world) {
    const int32_t index = in.Int();
    const bool null = in.Odd();
    const int32_t length = in.Int() % 600;
    std::vector<zMRA_WCHAR> buffer(length > 0 ? static_cast<size_t>(length) : 1, 0x7777);
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_GetDevicename(index, null ? nullptr : buffer.data(), length);
    const char *call = "zMRAEAWB_GetDevicename";
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_BAD_ARGUMENT, ZMRA_ERR_BAD_INDEX});
    world.ExpectNoTraffic(before, call);
    const bool inRange = index >= 0 && index < world.TableCount();
    if (!inRange || null) {
        if (result != ZMRA_ERR_BAD_INDEX) Finding(call, "a bad index or null buffer was not -12");
        if (buffer[0] != 0x7777) Finding(call, "refused call wrote the buffer");
        return;
    }
    if (result == ZMRA_OK) {
        const auto end = std::find(buffer.begin(), buffer.end(), zMRA_WCHAR{0});
        if (end == buffer.end()) Finding(call, "name without its zero unit");
        static const char kPrefix[] = "Camera ";
        for (size_t i = 0; i + 1 < sizeof kPrefix; ++i)
            if (buffer[i] != static_cast<zMRA_WCHAR>(kPrefix[i])) Finding(call, "not the listed friendly name");
    } else if (length >= 1 && buffer[0] != 0) {
        Finding(call, "a short buffer did not get a zero unit");
    }
}

void Select(FuzzWorld &world, int32_t index) {
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_SelectDevice(index);
    world.ExpectNoTraffic(before, "zMRAEAWB_SelectDevice");
    world.Selected(index, result);
}

void SelectDevice(InputReader &in, FuzzWorld &world) { Select(world, in.Int()); }

void SetSensorType(InputReader &in, FuzzWorld &world) {
    const int32_t type = in.Int();
    const Snapshot before = world.Take();
    if (zMRAEAWB_SetSensorType(type) != ZMRA_OK) Finding("zMRAEAWB_SetSensorType", "not 0");
    world.ExpectNoTraffic(before, "zMRAEAWB_SetSensorType");
    world.SensorTypeSet(type);
}

// ---- Register controls ----

void Switch(FuzzWorld &world, int32_t(ZMRA_CALL *function)(), const char *call) {
    const Snapshot before = world.Take();
    const int32_t result = function();
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_WRITE});
    ExpectControlTraffic(world, before, call, result);
}

void GetExposureTime(InputReader &in, FuzzWorld &world) {
    const int32_t select = in.Int();
    const bool null = in.Odd();
    float ms = -123.0f;
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_GetExposureTime(select, null ? nullptr : &ms);
    const char *call = "zMRAEAWB_GetExposureTime";
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_BAD_ARGUMENT, ZMRA_ERR_READ, ZMRA_ERR_WRITE});
    if (null) return ExpectRefused(world, before, call, result, ZMRA_ERR_BAD_ARGUMENT);
    ExpectControlTraffic(world, before, call, result);
    if (result != ZMRA_OK && ms != -123.0f) Finding(call, "time written on failure");
    if (result == ZMRA_OK && !(ms >= 0.0f && std::isfinite(ms))) Finding(call, "time is not a finite non-negative number");
}

void SetExposureTime(InputReader &in, FuzzWorld &world) {
    const int32_t select = in.Int();
    const float ms = in.Float();
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_SetExposureTime(select, ms);
    const char *call = "zMRAEAWB_SetExposureTime";
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_BAD_ARGUMENT, ZMRA_ERR_READ, ZMRA_ERR_WRITE});
    if (std::isnan(ms)) return ExpectRefused(world, before, call, result, ZMRA_ERR_BAD_ARGUMENT);
    ExpectControlTraffic(world, before, call, result);
}

void GetGlobalGain(InputReader &in, FuzzWorld &world) {
    const int32_t select = in.Int();
    const bool null = in.Odd();
    float gain = -5.0f;
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_GetGlobalGain(select, null ? nullptr : &gain);
    const char *call = "zMRAEAWB_GetGlobalGain";
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_BAD_ARGUMENT, ZMRA_ERR_SENSOR_TYPE, ZMRA_ERR_READ});
    if (null) return ExpectRefused(world, before, call, result, ZMRA_ERR_BAD_ARGUMENT);
    if (!world.SupportedSensorType()) return ExpectRefused(world, before, call, result, ZMRA_ERR_SENSOR_TYPE);
    ExpectControlTraffic(world, before, call, result);
    if (result != ZMRA_OK && gain != -5.0f) Finding(call, "gain written on failure");
    if (result == ZMRA_OK && !(gain >= 1.0f && gain <= 31.0f)) Finding(call, "gain outside the codes' range");
}

void SetGlobalGain(InputReader &in, FuzzWorld &world) {
    const int32_t select = in.Int();
    const float gain = in.Float();
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_SetGlobalGain(select, gain);
    const char *call = "zMRAEAWB_SetGlobalGain";
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_BAD_ARGUMENT, ZMRA_ERR_SENSOR_TYPE, ZMRA_ERR_WRITE});
    if (std::isnan(gain)) return ExpectRefused(world, before, call, result, ZMRA_ERR_BAD_ARGUMENT);
    if (!world.SupportedSensorType()) return ExpectRefused(world, before, call, result, ZMRA_ERR_SENSOR_TYPE);
    ExpectControlTraffic(world, before, call, result);
}

void GetColorGain(InputReader &in, FuzzWorld &world) {
    const int32_t select = in.Int();
    const uint8_t nulls = in.Byte();
    float gains[3] = {-1.0f, -1.0f, -1.0f};
    float *pointers[3];
    for (int i = 0; i < 3; ++i) pointers[i] = (nulls >> i) & 1 ? nullptr : &gains[i];
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_GetColorGain(select, pointers[0], pointers[1], pointers[2]);
    const char *call = "zMRAEAWB_GetColorGain";
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_BAD_ARGUMENT, ZMRA_ERR_READ});
    if (nulls & 7) return ExpectRefused(world, before, call, result, ZMRA_ERR_BAD_ARGUMENT);
    ExpectControlTraffic(world, before, call, result);
    for (float gain : gains) {
        if (gain == -1.0f) continue;  // not read
        if (!(gain >= 0.0f && gain <= 255.0f / 64) || gain * 64 != std::floor(gain * 64))
            Finding(call, "a gain that is not a register value in 1/64");
    }
    if (result == ZMRA_OK && std::count(gains, gains + 3, -1.0f) != 0) Finding(call, "success without every gain");
}

void SetColorGain(InputReader &in, FuzzWorld &world) {
    const int32_t select = in.Int();
    const float first = in.Float(), second = in.Float(), third = in.Float();
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_SetColorGain(select, first, second, third);
    const char *call = "zMRAEAWB_SetColorGain";
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_BAD_ARGUMENT, ZMRA_ERR_WRITE});
    if (AnyNaN({first, second, third})) return ExpectRefused(world, before, call, result, ZMRA_ERR_BAD_ARGUMENT);
    ExpectControlTraffic(world, before, call, result);
}

void GetGPIOValue(InputReader &in, FuzzWorld &world) {
    const int32_t pin = in.Int();
    const bool null = in.Odd();
    uint8_t value = 0x3C;
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_GetGPIOValue(pin, null ? nullptr : &value);
    const char *call = "zMRAEAWB_GetGPIOValue";
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_BAD_ARGUMENT, ZMRA_ERR_READ});
    if (null || (pin != 1 && pin != 2)) {
        ExpectRefused(world, before, call, result, ZMRA_ERR_BAD_ARGUMENT);
        if (value != 0x3C) Finding(call, "refused call wrote the value");
        return;
    }
    ExpectControlTraffic(world, before, call, result);
    if (result == ZMRA_ERR_READ && value != 0xFF) Finding(call, "a failed read did not store 0xFF");
}

void SetGPIOValue(InputReader &in, FuzzWorld &world) {
    const int32_t pin = in.Int();
    const int32_t value = in.Int();
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_SetGPIOValue(pin, value);
    const char *call = "zMRAEAWB_SetGPIOValue";
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_BAD_ARGUMENT, ZMRA_ERR_WRITE});
    if (pin != 1 && pin != 2) return ExpectRefused(world, before, call, result, ZMRA_ERR_BAD_ARGUMENT);
    ExpectControlTraffic(world, before, call, result);
}

void GetAccMeterValue(InputReader &in, FuzzWorld &world) {
    const uint8_t nulls = in.Byte();
    constexpr int32_t kUnread = 0x7FFF0000;
    int32_t readings[3] = {kUnread, kUnread, kUnread};
    int32_t *pointers[3];
    for (int i = 0; i < 3; ++i) pointers[i] = (nulls >> i) & 1 ? nullptr : &readings[i];
    const Snapshot before = world.Take();
    const int32_t result = zMRAEAWB_GetAccMeterValue(pointers[0], pointers[1], pointers[2]);
    const char *call = "zMRAEAWB_GetAccMeterValue";
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_READ});
    if ((nulls & 7) == 7) return ExpectRefused(world, before, call, result, ZMRA_OK);
    ExpectControlTraffic(world, before, call, result);
    for (int i = 0; i < 3; ++i) {
        if (readings[i] == kUnread) {
            if (result == ZMRA_OK && pointers[i] != nullptr) Finding(call, "success without a reading");
            continue;
        }
        if (readings[i] < -512 || readings[i] > 511) Finding(call, "reading outside 10 bits");
    }
}

void Lock(InputReader &in, FuzzWorld &world, int32_t(ZMRA_CALL *function)(int32_t), const char *call) {
    const int32_t code = in.Int();
    const Snapshot before = world.Take();
    const int32_t result = function(code);
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_READ, ZMRA_ERR_WRITE, ZMRA_ERR_GUARD_CODE});
    if ((code & 0xFFFF) != (kGuard & 0xFFFF)) return ExpectRefused(world, before, call, result, ZMRA_ERR_GUARD_CODE);
    ExpectControlTraffic(world, before, call, result);
}

// ---- Standard properties ----

void GetProperty(InputReader &in, FuzzWorld &world, int32_t(ZMRA_CALL *function)(int32_t, int32_t *),
                 const char *call) {
    const int32_t id = in.Int();
    const bool null = in.Odd();
    int32_t value = 0x5EED;
    const Snapshot before = world.Take();
    const int32_t result = function(id, null ? nullptr : &value);
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_READ, ZMRA_ERR_PROPERTY_READ});
    if (world.SelectedCamera() == nullptr) return ExpectRefused(world, before, call, result, ZMRA_ERR_READ);
    if (null) return ExpectRefused(world, before, call, result, ZMRA_ERR_PROPERTY_READ);
    ExpectControlTraffic(world, before, call, result);
    if (result != ZMRA_OK && value != 0x5EED) Finding(call, "value written on failure");
}

void SetProperty(InputReader &in, FuzzWorld &world, int32_t(ZMRA_CALL *function)(int32_t, int32_t),
                 const char *call) {
    const int32_t id = in.Int();
    const int32_t value = in.Int();
    const Snapshot before = world.Take();
    const int32_t result = function(id, value);
    world.ExpectOneOf(call, result, {ZMRA_OK, ZMRA_ERR_PROPERTY_WRITE});
    if (world.SelectedCamera() == nullptr) return ExpectRefused(world, before, call, result, ZMRA_ERR_PROPERTY_WRITE);
    // "Device not ready" is the one failure the header counts as success.
    ExpectControlTraffic(world, before, call, result, kNotReady);
}

// ---- Flash ----

struct FlashTraffic {
    bool granted = false;
    uint8_t mutex = 0;
    int mutexSets = 0;
    bool lastIsMutexSet = false;
    bool freeFailed = false;
    bool otherFailed = false;  // a failed request before the mutex went back
};

FlashTraffic ReadFlashTraffic(const Events &events) {
    FlashTraffic t;
    std::vector<const sim::TrafficEvent *> requests;
    for (const sim::TrafficEvent &e : events)
        if (e.kind == sim::TrafficEvent::Kind::KsProperty) requests.push_back(&e);
    for (size_t i = 0; i < requests.size(); ++i) {
        const sim::TrafficEvent &e = *requests[i];
        const bool mutexGet = e.id == kMutexControl && e.IsGet();
        const bool mutexSet = e.id == kMutexControl && e.IsSet();
        if (i == 0 && mutexGet && SUCCEEDED(e.result) && !e.reply.empty() && e.reply[0] != 0) {
            t.granted = true;
            t.mutex = e.reply[0];
        }
        if (mutexSet) {
            ++t.mutexSets;
            if (e.payload.empty() || e.payload[0] != t.mutex) t.mutex = 0;  // wrong value handed back
            if (FAILED(e.result)) t.freeFailed = true;
        } else if (FAILED(e.result)) {
            t.otherFailed = true;
        }
        t.lastIsMutexSet = mutexSet;
    }
    return t;
}

void Flash(InputReader &in, FuzzWorld &world, bool write) {
    const bool null = in.Odd();
    const int32_t size = in.Int();
    const int32_t cut = std::min(size, 256);
    std::vector<uint8_t> buffer(cut > 0 ? static_cast<size_t>(cut) : 1);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(write ? 0xC3 ^ i : 0xEE);
    const Snapshot before = world.Take();
    const int32_t result = write ? zMRAEAWB_WriteFlash(null ? nullptr : buffer.data(), size)
                                 : zMRAEAWB_ReadFlash(null ? nullptr : buffer.data(), size);
    const char *call = write ? "zMRAEAWB_WriteFlash" : "zMRAEAWB_ReadFlash";
    if (null) return ExpectRefused(world, before, call, result, 0);
    world.ExpectTrafficOnlyToSelected(before, call);
    world.ExpectReferences(call);
    sim::SimCamera *camera = world.SelectedCamera();
    if (camera == nullptr) {
        world.ExpectNoTraffic(before, call);
        if (result != 0) Finding(call, "no camera selected, yet a count other than 0");
        return;
    }
    const FlashTraffic t = ReadFlashTraffic(world.Since(before, camera));
    if (!t.granted) {
        if (result != 0) Finding(call, "no mutex, yet a count other than 0");
        if (t.mutexSets != 0) Finding(call, "a mutex handed back that was never obtained");
        return;
    }
    // Once obtained, the mutex goes back exactly once, as the last request.
    if (t.mutexSets != 1 || !t.lastIsMutexSet || t.mutex == 0) Finding(call, "the mutex was not handed back");
    if (!t.freeFailed && camera->MutexHeld()) Finding(call, "the camera still holds the mutex");
    if (size <= 0) {
        if (result != size && !(write && t.otherFailed && result == 0)) Finding(call, "an empty call's count");
        return;
    }
    const std::vector<uint8_t> &area = camera->FlashArea(kFlashArea);
    if (write) {
        if (t.otherFailed && result != 0) Finding(call, "a failed write reported as written");
        if (!t.otherFailed && result != cut) Finding(call, "a complete write not reported as such");
        if (result == cut && !std::equal(buffer.begin(), buffer.begin() + cut, area.begin()))
            Finding(call, "the flash does not hold what was written");
    } else {
        if (!t.otherFailed && result != cut) Finding(call, "a complete read not reported as such");
        if (t.otherFailed && (result >= cut || result < 0 || result % 64 != 0)) Finding(call, "a failed read's count");
        if (result > 0 && !std::equal(buffer.begin(), buffer.begin() + result, area.begin()))
            Finding(call, "the bytes read are not the flash's");
    }
}

// ---- Changes to the world ----

constexpr HRESULT kFaultResults[] = {E_FAIL, static_cast<HRESULT>(0x8007045D), kNotReady, E_NOINTERFACE,
                                     static_cast<HRESULT>(0x8007001F)};
constexpr ULONG kSelectors[] = {2, 3, 10, 11, 12, 0, 1, 4, 9};

HRESULT PickResult(uint8_t pick) { return kFaultResults[pick % (sizeof kFaultResults / sizeof kFaultResults[0])]; }

void FailRequest(InputReader &in, FuzzWorld &world) {
    ListedDevice &device = world.Device(in.Byte());
    const uint8_t k = in.Byte();
    const uint8_t kind = in.Byte();
    const uint8_t times = in.Byte();
    const uint8_t result = in.Byte();
    sim::Fault fault;
    fault.on = static_cast<sim::Fault::On>(kind % 3);
    if (kind & 0x04) {
        fault.selector = kSelectors[k % (sizeof kSelectors / sizeof kSelectors[0])];
    } else {
        // Counted from here: the camera's counters start again.
        device.camera->ClearLog();
        fault.requestIndex = k % 64;
    }
    if (kind & 0x08) fault.direction = (kind & 0x10) ? sim::Direction::Set : sim::Direction::Get;
    fault.times = (times % 4) == 3 ? -1 : times % 4 + 1;
    fault.result = PickResult(result);
    device.camera->InjectFault(fault);
}

constexpr uint16_t kControllerRegisters[] = {0xF017, 0xF019, 0xF1F8, 0xF1CC, 0xF1CD, 0xF1CF, 0xF28C, 0xF28F};
constexpr uint16_t kFirmwareRegisters[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA5, 0xA8, 0xA9, 0xAA,
                                           0x80, 0x81, 0x82, 0x83, 0x84, 0x85};
constexpr uint16_t kSensorRegisters[] = {0x00, 0x01, 0x02, 0x22, 0x23, 0x0F, 0x10, 0x2D, 0x2E};

template <size_t N>
uint16_t Pick(const uint16_t (&table)[N], uint8_t pick) {
    return table[pick % N];
}

void FailRegister(InputReader &in, FuzzWorld &world) {
    ListedDevice &device = world.Device(in.Byte());
    const uint8_t space = in.Byte();
    const uint8_t address = in.Byte();
    const uint8_t access = in.Byte();
    const uint8_t result = in.Byte();
    sim::Fault fault;
    fault.space = static_cast<sim::Space>(space % 3);
    if ((address & 0x80) == 0) {
        switch (*fault.space) {
        case sim::Space::Controller: fault.address = Pick(kControllerRegisters, address); break;
        case sim::Space::Firmware: fault.address = Pick(kFirmwareRegisters, address); break;
        case sim::Space::Sensor: fault.address = Pick(kSensorRegisters, address); break;
        }
    }
    if (access % 3 != 2) fault.access = access % 3 == 0 ? sim::Access::Read : sim::Access::Write;
    if (access & 0x04) fault.direction = (access & 0x08) ? sim::Direction::Set : sim::Direction::Get;
    fault.times = (access & 0x10) ? 1 : -1;
    fault.result = PickResult(result);
    device.camera->InjectFault(fault);
}

void RefuseInterface(InputReader &in, FuzzWorld &world) {
    ListedDevice &device = world.Device(in.Byte());
    const uint8_t which = in.Byte();
    const IID &iid = (which & 1) ? IID_IKsPropertySet : IID_IKsControl;
    if (which & 2) {
        device.camera->OverrideInterface(iid, S_OK, true);
    } else {
        device.camera->OverrideInterface(iid, (which & 4) ? E_NOINTERFACE : E_FAIL);
    }
}

void SetFirmwareParam(InputReader &in, FuzzWorld &world) {
    static constexpr uint8_t kParams[] = {0x3B, 0xE0, 0x33, 0x37};
    ListedDevice &device = world.Device(in.Byte());
    const uint8_t param = kParams[in.Byte() % 4];
    std::vector<uint8_t> bytes(4);
    for (uint8_t &b : bytes) b = in.Byte();
    if (param == 0xE0 || param == 0x33) bytes.resize(2);
    device.camera->SetFirmwareParameter(0xA0, param, bytes);
}

void SetSensorRegister(InputReader &in, FuzzWorld &world) {
    ListedDevice &device = world.Device(in.Byte());
    const uint8_t pick = in.Byte();
    const uint8_t value = in.Byte();
    device.camera->SetSensorRegister(pick & 1, (pick & 2) ? 0x42 : 0x60, Pick(kSensorRegisters, pick >> 2), value);
}

}  // namespace

void EnumerateAndSelectFirst(FuzzWorld &world) {
    Enumerate(world, false);
    Select(world, 0);
}

void RunOperation(InputReader &in, FuzzWorld &world) {
    const auto op = static_cast<Op>(in.Byte() % kOpCount);
    const bool needsDevice = op >= Op::FailRequest && op <= Op::SetSensorRegister && op != Op::FailEnumeration;
    if (needsDevice && world.DeviceCount() == 0) return;
    switch (op) {
    case Op::EnumDevice: return EnumDevice(in, world);
    case Op::GetDevicename: return GetDevicename(in, world);
    case Op::SelectDevice: return SelectDevice(in, world);
    case Op::SetSensorType: return SetSensorType(in, world);
    case Op::EnableAE: return Switch(world, zMRAEAWB_EnableAE, "zMRAEAWB_EnableAE");
    case Op::DisableAE: return Switch(world, zMRAEAWB_DisableAE, "zMRAEAWB_DisableAE");
    case Op::EnableAWB: return Switch(world, zMRAEAWB_EnableAWB, "zMRAEAWB_EnableAWB");
    case Op::DisableAWB: return Switch(world, zMRAEAWB_DisableAWB, "zMRAEAWB_DisableAWB");
    case Op::GetExposureTime: return GetExposureTime(in, world);
    case Op::SetExposureTime: return SetExposureTime(in, world);
    case Op::GetGlobalGain: return GetGlobalGain(in, world);
    case Op::SetGlobalGain: return SetGlobalGain(in, world);
    case Op::GetColorGain: return GetColorGain(in, world);
    case Op::SetColorGain: return SetColorGain(in, world);
    case Op::GetGPIOValue: return GetGPIOValue(in, world);
    case Op::SetGPIOValue: return SetGPIOValue(in, world);
    case Op::GetAccMeterValue: return GetAccMeterValue(in, world);
    case Op::SWUnlock: return Lock(in, world, zMRAEAWB_SWUnlock, "zMRAEAWB_SWUnlock");
    case Op::SWLock: return Lock(in, world, zMRAEAWB_SWLock, "zMRAEAWB_SWLock");
    case Op::GetPUPropVal: return GetProperty(in, world, zMRAEAWB_GetPUPropVal, "zMRAEAWB_GetPUPropVal");
    case Op::SetPUPropVal: return SetProperty(in, world, zMRAEAWB_SetPUPropVal, "zMRAEAWB_SetPUPropVal");
    case Op::GetCTPropVal: return GetProperty(in, world, zMRAEAWB_GetCTPropVal, "zMRAEAWB_GetCTPropVal");
    case Op::SetCTPropVal: return SetProperty(in, world, zMRAEAWB_SetCTPropVal, "zMRAEAWB_SetCTPropVal");
    case Op::ReadFlash: return Flash(in, world, false);
    case Op::WriteFlash: return Flash(in, world, true);
    case Op::FailRequest: return FailRequest(in, world);
    case Op::FailRegister: return FailRegister(in, world);
    case Op::RefuseInterface: return RefuseInterface(in, world);
    case Op::FailEnumeration: return world.SetEnumerationFault(in.Byte());
    case Op::ClearFaults: return world.Device(in.Byte()).camera->ClearFaults();
    case Op::SetMutexValue: {
        ListedDevice &device = world.Device(in.Byte());
        return device.camera->SetMutexValue(in.Byte());
    }
    case Op::SetFirmwareParam: return SetFirmwareParam(in, world);
    case Op::SetSensorRegister: return SetSensorRegister(in, world);
    case Op::PlugDevice: return world.Plug(in.Byte());
    case Op::UnplugDevice: return world.Unplug(in.Byte());
    case Op::Count: break;
    }
}

}  // namespace zmra::fuzz
