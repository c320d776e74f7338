// Written from the protocol, on purpose without the library's code: fixed
// bytes, one function per transfer kind, nothing shared with the library.
#include "bare_replay.h"

#include <cstring>

namespace zmra::bare {
namespace {

const GUID kXuSet = {0xC2B1CCAD, 0xABF6, 0x48B8, {0x8E, 0x37, 0x32, 0xD4, 0xF3, 0xA3, 0xFE, 0xEC}};
const GUID kProcAmpSet = {0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
const GUID kCameraControlSet = {0xC6E13370, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

constexpr uint16_t kFailed = 0xFFFF;

// The request headers, built once: a client that knows the protocol keeps
// them as constants. Register transfers use selectors 2 (sensor bus) and 3
// (controller and firmware); a set and a get differ only in their flags.
KSP_NODE Header(ULONG selector, ULONG flags) {
    // Zeroing the whole struct first also clears the fields not set below, so no stray stack bytes
    // go out with a request.
    KSP_NODE header;
    std::memset(&header, 0, sizeof header);
    header.Property.Set = kXuSet;
    header.Property.Id = selector;
    header.Property.Flags = flags;
    header.NodeId = 3;
    return header;
}
struct TransferHeaders {
    KSP_NODE set, get;
};
// Indexed by selector minus 2, so Transfer may be called with selectors 2 and 3 only.
const TransferHeaders kTransferHeaders[2] = {{Header(2, 0x10000002), Header(2, 0x10000001)},
                                             {Header(3, 0x10000002), Header(3, 0x10000001)}};

// One register transfer: a 64-byte block set on selector 2 or 3, the 64-byte
// reply fetched from it into the same, zeroed, buffer. `lead` holds block
// bytes 0 to 3, byte 0 lowest. Returns reply bytes 1 and 2, low first.
HRESULT Transfer(IBaseFilter *camera, ULONG selector, uint32_t lead, uint16_t *value) {
    IKsControl *ks = nullptr;
    HRESULT hr = camera->QueryInterface(IID_IKsControl, reinterpret_cast<void **>(&ks));
    if (FAILED(hr)) return hr;
    const TransferHeaders &headers = kTransferHeaders[selector - 2];
    // A local copy, because the flags are switched from set to get below while the shared
    // constants must stay as they are.
    KSP_NODE header = headers.set;
    alignas(16) uint8_t buffer[64] = {};
    // Copying the integer's bytes relies on a little-endian machine: Lead's b0 then lands in
    // buffer[0], b1 in buffer[1] and so on.
    std::memcpy(buffer, &lead, 4);
    ULONG returned;
    hr = ks->KsProperty(&header.Property, 32, buffer, 64, &returned);
    if (SUCCEEDED(hr)) {
        header.Property.Flags = headers.get.Property.Flags;
        // The reply uses the request's buffer. Without clearing it, a reply that filled fewer
        // bytes would leave parts of the request where the value is read.
        std::memset(buffer, 0, sizeof buffer);
        hr = ks->KsProperty(&header.Property, 32, buffer, 64, &returned);
        *value = static_cast<uint16_t>(buffer[1] | (buffer[2] << 8));
    }
    ks->Release();
    return hr;
}

// Packs the command byte and its arguments in sending order. AsicWrite of 0x40 to 0xF1CC gives
// bytes 02 F1 CC 40, the integer 0x40CCF102. b3 is widened before the shift because 0x80 or more
// would otherwise reach the sign bit of int.
constexpr uint32_t Lead(uint8_t b0, uint8_t b1, uint8_t b2 = 0, uint8_t b3 = 0) {
    return b0 | (b1 << 8) | (b2 << 16) | (uint32_t(b3) << 24);
}

// The address travels high byte first. The reply's value is dropped, but the write still counts as
// failed if fetching that reply fails.
bool AsicWrite(IBaseFilter *c, uint16_t address, uint8_t value) {
    uint16_t ignored;
    return SUCCEEDED(Transfer(c, 3, Lead(0x02, address >> 8, address & 0xFF, value), &ignored));
}
// A read command is the write command with bit 0x80 added, here 0x82 for 0x02; the firmware and
// sensor pairs follow the same pattern. The narrowing keeps reply byte 1. If the transfer fails
// before a reply is asked for, *value becomes 0xFF, so callers must go by the result.
bool AsicRead(IBaseFilter *c, uint16_t address, uint8_t *value) {
    uint16_t v = kFailed;
    const HRESULT hr = Transfer(c, 3, Lead(0x82, address >> 8, address & 0xFF), &v);
    *value = static_cast<uint8_t>(v);
    return SUCCEEDED(hr);
}
bool FwWrite(IBaseFilter *c, uint8_t address, uint8_t value) {
    uint16_t ignored;
    return SUCCEEDED(Transfer(c, 3, Lead(0x20, address, value), &ignored));
}
bool FwRead(IBaseFilter *c, uint8_t address, uint8_t *value) {
    uint16_t v = kFailed;
    const HRESULT hr = Transfer(c, 3, Lead(0xA0, address), &v);
    *value = static_cast<uint8_t>(v);
    return SUCCEEDED(hr);
}
// The first sensor (bus bit 0x10) at bus address 0x60.
bool SensorWrite(IBaseFilter *c, uint8_t bus, uint8_t address, uint8_t value) {
    uint16_t ignored;
    return SUCCEEDED(Transfer(c, 2, Lead(0x01 | bus, 0x60, address, value), &ignored));
}
// With bus 0x10 the command byte is 0x91, against 0x11 for the write.
bool SensorRead(IBaseFilter *c, uint8_t bus, uint8_t address, uint8_t *value) {
    uint16_t v = kFailed;
    const HRESULT hr = Transfer(c, 2, Lead(0x81 | bus, 0x60, address), &v);
    *value = static_cast<uint8_t>(v);
    return SUCCEEDED(hr);
}

// A firmware parameter: page 0 and the number into the window's select
// registers, then `count` data registers, most significant first.
bool ParamRead(IBaseFilter *c, uint8_t window, uint8_t number, int count, uint32_t *value) {
    if (!FwWrite(c, window, 0) || !FwWrite(c, window + 1, number)) return false;
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t byte;
        if (!FwRead(c, window + 2 + i, &byte)) return false;
        v = (v << 8) | byte;
    }
    *value = v;
    return true;
}
// Selects the parameter as ParamRead does, then writes only the first data register, so it suits
// one-byte values. The selection must come first, as it decides which parameter the data register
// stands for.
int32_t ParamWrite(IBaseFilter *c, uint8_t window, uint8_t number, uint8_t value) {
    if (!FwWrite(c, window, 0) || !FwWrite(c, window + 1, number) || !FwWrite(c, window + 2, value))
        return -22;
    return 0;
}

// A clock of zero counts as a failed read because GetExposureTime divides by it. On failure *line
// may be left unset, so callers must stop there.
bool Timing(IBaseFilter *c, uint32_t *clock, uint32_t *line) {
    return ParamRead(c, 0xA0, 0x3B, 4, clock) && *clock != 0 && ParamRead(c, 0xA0, 0xE0, 2, line);
}

// The low four bits are sixteenths above 1, and each set bit of the high four doubles the result.
// Code 0x14 gives 1.25 doubled once, 2.5; code 0xFF gives the largest gain, 31.
float Gain(uint8_t code) {
    float gain = 1.0f + (code & 0x0F) / 16.0f;
    for (int bit = 0; bit < 4; ++bit)
        if (code & (0x10 << bit)) gain += gain;
    return gain;
}

// Fixed point with 64 standing for 1.0, rounded to nearest: 1.25 becomes 80. Gains too large for a
// byte stop at 255, just under 4.0.
uint8_t ColorCode(float gain) {
    const double code = gain * 64.0 + 0.5;
    return code >= 256.0 ? 255 : static_cast<uint8_t>(code);
}

// Joins eight high bits and the top two of the low byte into a 10-bit two's complement number,
// from -512 to 511. Bytes 0xFF and 0xC0 make 0x3FF, which becomes -1.
int32_t Accel(uint8_t high, uint8_t low) {
    int32_t reading = (high << 2) | (low >> 6);
    return reading & 0x200 ? reading - 0x400 : reading;
}

// A standard property: one IKsPropertySet, one 40-byte buffer serving as
// instance and property data, request flags 2.
int32_t Property(IBaseFilter *c, const GUID &set, int32_t id, int32_t *value, bool write) {
    IKsPropertySet *ps = nullptr;
    if (c->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(&ps)) != S_OK) return -23;
    uint8_t buffer[40] = {};
    std::memcpy(buffer, &set, 16);
    std::memcpy(buffer + 16, &id, 4);
    buffer[20] = 2;
    HRESULT hr;
    if (write) {
        std::memcpy(buffer + 24, value, 4);
        hr = ps->Set(set, id, buffer, 40, buffer, 40);
    } else {
        DWORD returned = 0;
        hr = ps->Get(set, id, buffer, 40, buffer, 40, &returned);
        std::memcpy(value, buffer + 24, 4);
    }
    ps->Release();
    return FAILED(hr) ? (write ? -24 : -23) : 0;
}

// One flash step: its own IKsControl, one or two requests on selectors
// 10 (mutex), 11 (16-byte command) and 12 (data).
HRESULT Flash(IBaseFilter *c, ULONG selector, ULONG flags, uint8_t *payload, ULONG length,
              ULONG dataFlags = 0, uint8_t *data = nullptr, ULONG dataLength = 0) {
    IKsControl *ks = nullptr;
    HRESULT hr = c->QueryInterface(IID_IKsControl, reinterpret_cast<void **>(&ks));
    if (FAILED(hr)) return hr;
    KSP_NODE header;
    std::memset(&header, 0, sizeof header);
    header.Property.Set = kXuSet;
    header.Property.Id = selector;
    header.Property.Flags = flags;
    header.NodeId = 3;
    ULONG returned = 0;
    hr = ks->KsProperty(&header.Property, 32, payload, length, &returned);
    if (SUCCEEDED(hr) && data != nullptr) {
        header.Property.Id = 12;
        header.Property.Flags = dataFlags;
        hr = ks->KsProperty(&header.Property, 32, data, dataLength, &returned);
    }
    ks->Release();
    return hr;
}

constexpr ULONG kGet = 0x10000001;
constexpr ULONG kSet = 0x10000002;

// Zero means the mutex was not obtained, whether the request failed or the device answered zero.
// Any other value is the token that later commands carry in byte 0 and that GiveMutex sends back.
uint8_t TakeMutex(IBaseFilter *c) {
    uint8_t mutex = 0;
    return SUCCEEDED(Flash(c, 10, kGet, &mutex, 1)) ? mutex : 0;
}

void GiveMutex(IBaseFilter *c, uint8_t mutex) { Flash(c, 10, kSet, &mutex, 1); }

}  // namespace

int32_t EnableAE(IBaseFilter *c) { return ParamWrite(c, 0xA0, 0x23, 1); }
int32_t DisableAE(IBaseFilter *c) { return ParamWrite(c, 0xA0, 0x23, 0); }
int32_t EnableAWB(IBaseFilter *c) { return ParamWrite(c, 0xA8, 0x0C, 1); }
int32_t DisableAWB(IBaseFilter *c) { return ParamWrite(c, 0xA8, 0x0C, 0); }

int32_t GetExposureTime(IBaseFilter *c, float *milliseconds) {
    uint32_t clock, line;
    uint8_t high, low;
    if (!Timing(c, &clock, &line)) return -21;
    if (!SensorRead(c, 0x10, 0x02, &high) || !SensorRead(c, 0x10, 0x01, &low)) return -21;
    // Widened to 64 bits because the product below can pass 32 bits: 1200 lines of length 1600
    // times 1000 is already 1,920,000,000. At a clock of 96,000,000 that gives 20 ms.
    const uint64_t lines = (high << 8) | low;
    *milliseconds = static_cast<float>(double(lines * 1000u * line) / clock);
    return 0;
}

// Sensor type 0: lines into 0x02/0x01, the frame length into 0x23/0x22.
int32_t SetExposureTime(IBaseFilter *c, float milliseconds) {
    uint32_t clock, line, base, margins;
    if (!Timing(c, &clock, &line)) return -21;
    if (!ParamRead(c, 0xA0, 0x33, 2, &base) || !ParamRead(c, 0xA0, 0x37, 4, &margins)) return -21;
    // The inverse of GetExposureTime, rounded to the nearest line: 20 ms at clock 96,000,000 and
    // line length 1600 gives 1200. The next line turns anything under one into 0 and caps the top
    // at 0xFFFF, so the conversion to 16 bits stays in range.
    const double q = clock * (milliseconds / 1000.0) / line + 0.5;
    const uint16_t lines = q < 1.0 ? 0 : q >= 65536.0 ? 0xFFFF : static_cast<uint16_t>(q);
    // One four-byte parameter carries two 16-bit numbers, the margin in the high half and the
    // extra in the low half.
    const uint16_t margin = margins >> 16, extra = margins & 0xFFFF;
    // The frame is at least base plus extra and grows with longer exposures. With base 1000,
    // margin 4 and extra 16, 1010 lines give a frame of 1016, and 1200 lines give 1204. The test
    // against base comes first because the 16-bit difference would wrap to a large number.
    const bool below = lines < base || uint16_t(lines - base) < extra;
    const uint16_t above = below ? extra : uint16_t(lines - base + margin);
    const uint16_t frame = uint16_t(above + base);
    // Four separate transfers, stopping at the first failure, so -22 can leave some of the
    // registers already changed.
    if (!SensorWrite(c, 0x10, 0x02, lines >> 8) || !SensorWrite(c, 0x10, 0x01, lines & 0xFF) ||
        !SensorWrite(c, 0x10, 0x23, frame >> 8) || !SensorWrite(c, 0x10, 0x22, frame & 0xFF))
        return -22;
    return 0;
}

int32_t GetGlobalGain(IBaseFilter *c, float *gain) {
    uint8_t code;
    if (!SensorRead(c, 0x10, 0x00, &code)) return -21;
    *gain = Gain(code);
    return 0;
}

// Finds the code that Gain turns back into the nearest step. Each halving adds one doubling bit
// from 0x10 upwards, at most four, and the rest becomes sixteenths: 2.5 halves once to 1.25,
// giving 0x10 and 4, so 0x14. Gains below 1 count as 1, and large ones end at 0xFF.
int32_t SetGlobalGain(IBaseFilter *c, float gain) {
    float x = gain < 1.0f ? 1.0f : gain;
    uint8_t code = 0;
    for (int i = 0; x > 2.0f && i < 4; ++i) {
        code = static_cast<uint8_t>((code << 1) | 0x10);
        x /= 2.0f;
    }
    const double fraction = (x - 1.0) * 16.0 + 0.5;
    code |= fraction >= 16.0 ? 15 : static_cast<int>(fraction);
    return SensorWrite(c, 0x10, 0x00, code) ? 0 : -22;
}

int32_t GetColorGain(IBaseFilter *c, float *first, float *second, float *third) {
    uint8_t a, b, d;
    // Skips 0xF1CE, which SetColorGainBoth fills with the same code as 0xF1CD.
    if (!AsicRead(c, 0xF1CC, &a) || !AsicRead(c, 0xF1CD, &b) || !AsicRead(c, 0xF1CF, &d)) return -21;
    *first = a / 64.0f;
    *second = b / 64.0f;
    *third = d / 64.0f;
    return 0;
}

// Both blocks: 0xF1CC.. and 0xF28C.., the second gain written twice.
int32_t SetColorGainBoth(IBaseFilter *c, float first, float second, float third) {
    const uint8_t a = ColorCode(first), b = ColorCode(second), d = ColorCode(third);
    for (uint16_t base : {uint16_t(0xF1CC), uint16_t(0xF28C)}) {
        if (!AsicWrite(c, base, a) || !AsicWrite(c, base + 1, b) || !AsicWrite(c, base + 2, b) ||
            !AsicWrite(c, base + 3, d))
            return -22;
    }
    return 0;
}

// Pin 1 has its own register; every other pin number goes to 0xF019, with no range check.
int32_t GetGPIOValue(IBaseFilter *c, int32_t pin, uint8_t *value) {
    return AsicRead(c, pin == 1 ? 0xF017 : 0xF019, value) ? 0 : -21;
}

int32_t SetGPIOValue(IBaseFilter *c, int32_t pin, int32_t value) {
    return AsicWrite(c, pin == 1 ? 0xF017 : 0xF019, value & 0xFF) ? 0 : -22;
}

int32_t GetAccMeterValue(IBaseFilter *c, int32_t *first, int32_t *second, int32_t *third) {
    uint8_t r[6];
    // Six single reads, a high and a low byte for each axis. The outputs are written only after
    // all six succeed.
    for (int i = 0; i < 6; ++i)
        if (!FwRead(c, 0x80 + i, &r[i])) return -21;
    *first = Accel(r[0], r[1]);
    *second = Accel(r[2], r[3]);
    *third = Accel(r[4], r[5]);
    return 0;
}

// Reads the register first so that only bit 0x40 changes: 0x05 becomes 0x45, and SWLock turns it
// back into 0x05.
int32_t SWUnlock(IBaseFilter *c) {
    uint8_t v;
    if (!AsicRead(c, 0xF1F8, &v)) return -21;
    return AsicWrite(c, 0xF1F8, v | 0x40) ? 0 : -22;
}

int32_t SWLock(IBaseFilter *c) {
    uint8_t v;
    if (!AsicRead(c, 0xF1F8, &v)) return -21;
    return AsicWrite(c, 0xF1F8, v & ~0x40) ? 0 : -22;
}

int32_t GetPUPropVal(IBaseFilter *c, int32_t id, int32_t *value) { return Property(c, kProcAmpSet, id, value, false); }
int32_t SetPUPropVal(IBaseFilter *c, int32_t id, int32_t value) { return Property(c, kProcAmpSet, id, &value, true); }
int32_t GetCTPropVal(IBaseFilter *c, int32_t id, int32_t *value) { return Property(c, kCameraControlSet, id, value, false); }
int32_t SetCTPropVal(IBaseFilter *c, int32_t id, int32_t value) { return Property(c, kCameraControlSet, id, &value, true); }

// Area 200 in four chunks of 64 bytes under the mutex.
int32_t ReadFlash(IBaseFilter *c, uint8_t *buffer) {
    const uint8_t mutex = TakeMutex(c);
    if (mutex == 0) return 0;
    int32_t done = 0;
    for (; done < 256; done += 64) {
        // Bytes 6 and 7 hold the offset, high byte first, and byte 9 the chunk length.
        uint8_t command[16] = {mutex, 0x41, 0x05, 0, 0, 200, uint8_t(done >> 8), uint8_t(done), 0, 64};
        uint8_t data[64] = {};
        if (FAILED(Flash(c, 11, kSet, command, 16, kGet, data, 64))) break;
        std::memcpy(buffer + done, data, 64);
    }
    GiveMutex(c, mutex);
    return done;
}

// Unlike ReadFlash it reports all or nothing: a failed chunk gives 0 even though earlier chunks
// were already sent.
int32_t WriteFlash(IBaseFilter *c, const uint8_t *buffer) {
    const uint8_t mutex = TakeMutex(c);
    if (mutex == 0) return 0;
    int32_t done = 0;
    uint8_t data[64];
    for (; done < 256; done += 64) {
        uint8_t command[16] = {mutex, 0x81, 0x05, 0, 0, 200, uint8_t(done >> 8), uint8_t(done), 0, 64};
        std::memcpy(data, buffer + done, 64);
        if (FAILED(Flash(c, 11, kSet, command, 16, kSet, data, 64))) break;
    }
    // Sent after a failed chunk as well, and before GiveMutex because it still carries the token.
    uint8_t end[16] = {mutex, 0x02, 0x01};
    Flash(c, 11, kSet, end, 16);
    GiveMutex(c, mutex);
    return done == 256 ? 256 : 0;
}

// ---- Enumeration ----

namespace {

// The friendly name, ":", and the path from "vid" to "&mi" with its first
// "&" as a blank.
void WriteName(WCHAR *name, const BSTR friendly, const BSTR path) {
    int n = 0;
    // Stopping at 126 leaves room for the colon and the terminator in the 128-character name.
    for (const WCHAR *f = friendly; f && *f && n < 126; ++f) name[n++] = *f;
    if (path != nullptr) {
        name[n++] = ':';
        const WCHAR *start = path;
        while (*start && !(start[0] == 'v' && start[1] == 'i' && start[2] == 'd')) ++start;
        // Only the first "&" becomes a blank; later ones are copied. A path with
        // vid_1d6b&pid_0110&mi_00 yields "vid_1d6b pid_0110", and one without "vid" adds nothing
        // after the colon.
        bool blank = false;
        for (const WCHAR *p = start; *p && n < 127; ++p) {
            if (p[0] == '&' && p[1] == 'm' && p[2] == 'i') break;
            name[n++] = (*p == '&' && !blank) ? (blank = true, WCHAR(' ')) : *p;
        }
    }
    name[n] = 0;
}

}  // namespace

void EmptyTable(BareTable &table) {
    for (int32_t i = 0; i < table.count; ++i) {
        // An entry can be null, since EnumDevice counts a device even when binding its filter
        // fails.
        if (table.devices[i]) table.devices[i]->Release();
        table.devices[i] = nullptr;
        table.names[i][0] = 0;
    }
    table.count = 0;
}

int32_t EnumDevice(BareTable &table) {
    EmptyTable(table);
    ICreateDevEnum *system = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void **>(&system))))
        return -10;
    IEnumMoniker *monikers = nullptr;
    // An empty category answers S_FALSE, a success code, without an enumerator. Comparing with
    // S_OK catches that, so having no devices also returns -10.
    if (system->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) {
        system->Release();
        return -10;
    }
    IMoniker *moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag *bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                             reinterpret_cast<void **>(&bag)))) {
            VARIANT friendly, path;
            VariantInit(&friendly);
            VariantInit(&path);
            // Devices past the tenth are skipped, but the walk goes on so that each moniker is
            // released.
            if (SUCCEEDED(bag->Read(ZMRA_TEXT("FriendlyName"), &friendly, nullptr)) && table.count < 10) {
                const bool hasPath = SUCCEEDED(bag->Read(ZMRA_TEXT("DevicePath"), &path, nullptr));
                WriteName(table.names[table.count], friendly.bstrVal, hasPath ? path.bstrVal : nullptr);
                moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                      reinterpret_cast<void **>(&table.devices[table.count]));
                ++table.count;
            }
            // Frees the strings, which is possible here because WriteName has already copied them.
            VariantClear(&friendly);
            VariantClear(&path);
            bag->Release();
        }
        moniker->Release();
    }
    monikers->Release();
    system->Release();
    return 0;
}

}  // namespace zmra::bare
