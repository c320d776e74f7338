/*
 * Registers simulated cameras with the platform, predicts from their flags what table the library
 * will build, and aborts on the first mismatch. Plug, Unplug and SetEnumerationFault only change
 * what the next enumeration finds; table_ and selected_ change only in Enumerated and Selected, so
 * a caller must report those calls with their results to keep the model in step. For the traffic
 * checks a caller takes a Snapshot before a library call and hands it back afterwards, and log
 * lengths are compared.
 */
#include "fuzz_world.h"

#include "api/module_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zmra::fuzz {
namespace {

// Counts unplugged devices too, since devices_ never shrinks during a run.
constexpr size_t kMaxCreated = 16;
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005);

std::u16string Utf16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The number is the device's index in devices_, which keeps names and paths distinct: 3 gives
// "Camera 3" and pid_6103.
platform::VideoInputDevice DescribeDevice(sim::SimCamera *camera, uint8_t flags, size_t number) {
    platform::VideoInputDevice device;
    if ((flags & kNoFriendlyName) == 0) device.friendlyName = Utf16("Camera " + std::to_string(number));
    if ((flags & kNoDevicePath) == 0)
        device.devicePath = Utf16("\\\\?\\usb#vid_0c45&pid_6" + std::to_string(100 + number) +
                                  "&mi_00#7&1b2c3d4e&0&0000#{65e8773d}\\global");
    if (flags & kBagFails) device.propertyBagResult = kAccessDenied;
    // Without a factory the device is still listed, but open stays empty.
    if (flags & kNoFactory) return device;
    const HRESULT openResult = (flags & kOpenFails) ? kAccessDenied : S_OK;
    // The lambda holds a bare pointer, kept valid by the world's own reference until the registry
    // is cleared.
    device.open = [camera, openResult](IBaseFilter **filter) {
        if (FAILED(openResult)) return openResult;
        // This reference belongs to whoever opened the device; ExpectReferences expects one for
        // each table entry.
        camera->AddRef();
        *filter = camera;
        return S_OK;
    };
    return device;
}

}  // namespace

void Finding(const char *call, const char *what) {
    std::fprintf(stderr, "\n*** fuzz finding in %s: %s\n", call, what);
    std::abort();
}

FuzzWorld::FuzzWorld() {
    platform::ClearVideoInputDevices();
    platform::SetEnumerationFaults({});
    ModuleLoad();
    loaded_ = true;
}

FuzzWorld::~FuzzWorld() {
    // The order matters: the library lets go of its cameras first, then the registry drops the
    // open functions that point at them, and only then does the world release its own references.
    if (loaded_) ModuleUnload();
    platform::ClearVideoInputDevices();
    platform::SetEnumerationFaults({});
    for (ListedDevice &device : devices_) device.camera->Release();
}

void FuzzWorld::Plug(uint8_t flags) {
    const size_t plugged = static_cast<size_t>(
        std::count_if(devices_.begin(), devices_.end(), [](const ListedDevice &d) { return d.plugged; }));
    if (plugged >= kMaxListed || devices_.size() >= kMaxCreated) return;
    ListedDevice device;
    device.camera = sim::SimCamera::Create();
    if (device.camera == nullptr) Finding("setup", "no memory for a camera");
    device.flags = flags;
    // Distinct values per camera, 0x40 to 0x4F; the third device created gets 0x42.
    device.camera->SetMutexValue((flags & kRefusesMutex) ? 0 : static_cast<uint8_t>(0x40 + devices_.size()));
    // A camera guards its flash: a mutex never handed back stays taken.
    device.camera->SetRefuseMutexWhileHeld(true);
    if (flags & kNoKsControl) device.camera->OverrideInterface(IID_IKsControl, E_NOINTERFACE);
    if (flags & kNoPropertySet) device.camera->OverrideInterface(IID_IKsPropertySet, E_NOINTERFACE);
    device.registryId = platform::RegisterVideoInputDevice(DescribeDevice(device.camera, flags, devices_.size()));
    devices_.push_back(device);
}

void FuzzWorld::Unplug(size_t i) {
    // Must come before Device, which takes the index modulo the device count and would divide by
    // zero.
    if (devices_.empty()) return;
    ListedDevice &device = Device(i);
    if (!device.plugged) return;
    platform::UnregisterVideoInputDevice(device.registryId);
    // The entry and its camera stay, because the table may hold the camera until the next
    // enumeration.
    device.plugged = false;
}

void FuzzWorld::SetEnumerationFault(uint8_t which) {
    // Starting from no faults means at most one is set; 0, 3, 6 and so on clear both.
    enumerationFaults_ = {};
    switch (which % 3) {
    case 1: enumerationFaults_.createDeviceEnumerator = REGDB_E_CLASSNOTREG; break;
    case 2: enumerationFaults_.createClassEnumerator = E_OUTOFMEMORY; break;
    default: break;
    }
    platform::SetEnumerationFaults(enumerationFaults_);
}

void FuzzWorld::Enumerated(int32_t result) {
    // Cleared before the fault check: even a failed enumeration must leave the library with no
    // table and no selection.
    table_.clear();
    selected_ = nullptr;
    const bool faulted = FAILED(enumerationFaults_.createDeviceEnumerator) ||
                         FAILED(enumerationFaults_.createClassEnumerator);
    if (faulted) {
        if (result != ZMRA_ERR_ENUMERATION) Finding("zMRAEAWB_EnumDevice", "a failed enumeration was not -10");
        return;
    }
    if (result != ZMRA_OK) Finding("zMRAEAWB_EnumDevice", "enumeration failed without a fault");
    for (const ListedDevice &device : devices_) {
        // Unreadable devices take no index, while readable ones that cannot open keep theirs with
        // a null camera. If the first of three fails its bag, the second has no factory and the
        // third is sound, the table is null, then the third camera, at index 1.
        if (!device.plugged || !device.Readable()) continue;
        if (table_.size() == static_cast<size_t>(ZMRA_MAX_DEVICES)) break;
        table_.push_back(device.Opens() ? device.camera : nullptr);
    }
}

void FuzzWorld::Selected(int32_t index, int32_t result) {
    const bool inRange = index >= 0 && index < TableCount();
    if (result != (inRange ? ZMRA_OK : ZMRA_ERR_BAD_INDEX))
        Finding("zMRAEAWB_SelectDevice", "result does not match the table");
    // An out-of-range index keeps the earlier selection; a null entry is selected with ZMRA_OK and
    // leaves no camera selected.
    if (inRange) selected_ = table_[static_cast<size_t>(index)];
}

Snapshot FuzzWorld::Take() const {
    Snapshot snapshot;
    for (const ListedDevice &device : devices_) snapshot.logSizes.push_back(device.camera->Log().size());
    return snapshot;
}

Events FuzzWorld::Since(const Snapshot &before, const sim::SimCamera *camera) const {
    for (size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i].camera != camera) continue;
        const auto &log = camera->Log();
        // A camera plugged in after the snapshot has no recorded size, so its whole log counts as
        // new.
        const size_t from = std::min(i < before.logSizes.size() ? before.logSizes[i] : 0, log.size());
        return {log.data() + from, log.data() + log.size()};
    }
    return {};
}

// What reaches the camera as a request; references are counted apart.
static bool IsRequest(const sim::TrafficEvent &event) {
    return event.kind != sim::TrafficEvent::Kind::AddRef && event.kind != sim::TrafficEvent::Kind::Release;
}

void FuzzWorld::ExpectNoTraffic(const Snapshot &before, const char *call) const {
    for (const ListedDevice &device : devices_) {
        const Events events = Since(before, device.camera);
        if (std::any_of(events.begin(), events.end(), IsRequest)) Finding(call, "traffic for a call refused before traffic");
    }
}

void FuzzWorld::ExpectTrafficOnlyToSelected(const Snapshot &before, const char *call) const {
    for (size_t i = 0; i < devices_.size() && i < before.logSizes.size(); ++i) {
        if (devices_[i].camera == selected_) continue;
        // Compares whole log sizes, so even an AddRef or Release counts here, unlike in
        // ExpectNoTraffic. With nothing selected, every camera in the snapshot must be untouched.
        if (devices_[i].camera->Log().size() != before.logSizes[i]) Finding(call, "traffic to a camera that is not selected");
    }
}

bool FuzzWorld::AnyRequestFailed(const Snapshot &before, HRESULT allowed) const {
    if (selected_ == nullptr) return false;
    for (const sim::TrafficEvent &event : Since(before, selected_)) {
        switch (event.kind) {
        case sim::TrafficEvent::Kind::QueryInterface:
        case sim::TrafficEvent::Kind::KsProperty:
        case sim::TrafficEvent::Kind::PropertyGet:
        case sim::TrafficEvent::Kind::PropertySet:
            // The default S_OK excuses nothing, since it is never a failure.
            if (FAILED(event.result) && event.result != allowed) return true;
            break;
        default: break;
        }
    }
    return false;
}

void FuzzWorld::ExpectReferences(const char *call) const {
    for (const ListedDevice &device : devices_) {
        const auto held = static_cast<ULONG>(std::count(table_.begin(), table_.end(), device.camera));
        // The selection adds no reference of its own. An unplugged camera still in the table must
        // show 2, and 1 once a new enumeration has dropped it.
        if (device.camera->RefCount() != 1 + held) Finding(call, "references out of balance");
    }
    if (platform::LiveEnumerationObjects() != 0) Finding(call, "enumeration objects outlived the call");
}

void FuzzWorld::ExpectOneOf(const char *call, int32_t result, std::initializer_list<int32_t> allowed) const {
    if (std::find(allowed.begin(), allowed.end(), result) == allowed.end()) {
        char text[64];
        std::snprintf(text, sizeof text, "result %d is not one this function returns", static_cast<int>(result));
        Finding(call, text);
    }
}

void FuzzWorld::UnloadAndCheck() {
    ModuleUnload();
    // Keeps the destructor from unloading a second time.
    loaded_ = false;
    for (const ListedDevice &device : devices_)
        if (device.camera->RefCount() != 1) Finding("unload", "a camera reference was not given back");
    if (platform::LiveEnumerationObjects() != 0) Finding("unload", "enumeration objects are still alive");
}

}  // namespace zmra::fuzz
