#include "service/camera_service.h"

#include "service/control_discovery.h"
#include "service/text_format.h"
#include "service/library_calls.h"

#include <algorithm>
#include <cstdio>

namespace zmractl {
namespace {

// One library call moves at most the whole flash area.
constexpr int32_t kFlashBytes = 256;
// Room for any display name: a friendly name and the vendor and product ids.
constexpr int32_t kNameUnits = 1024;
// A listing that changes while it is read is read once more, then refused.
constexpr int kListingAttempts = 2;

std::vector<std::string> Identities(const std::vector<ListedCamera> &cameras) {
    std::vector<std::string> identities;
    for (const ListedCamera &camera : cameras) identities.push_back(camera.identity);
    return identities;
}

// The identities the system's listing gives now, without asking the library.
std::vector<std::string> IdentitiesNow(const std::vector<SystemDevice> &devices) {
    std::vector<ListedCamera> cameras;
    for (size_t i = 0; i < devices.size() && i < static_cast<size_t>(ZMRA_MAX_DEVICES); ++i)
        cameras.push_back(FromSystem(devices[i], static_cast<int32_t>(i)));
    AssignIdentities(cameras);
    return Identities(cameras);
}

}  // namespace

std::vector<std::string> LoadReport::Lines(const std::string &source) const {
    std::vector<std::string> lines;
    if (dryRun) {
        for (const Setting &setting : planned)
            lines.push_back("would set " + setting.control->name + " to " +
                            FormatControlValue(*setting.control, setting.value));
        lines.push_back(Counted(planned.size(), "setting") + " from " + source +
                        " checked; --dry-run wrote nothing");
        return lines;
    }
    for (const AppliedSetting &setting : applied)
        if (setting.outcome.held && *setting.outcome.held != setting.outcome.requested)
            lines.push_back(DescribeSet(*setting.control, setting.control->name, setting.outcome));
    lines.push_back(Counted(applied.size(), "setting") + " from " + source + " written, " +
                    std::to_string(differing.size()) + " read back different");
    return lines;
}

CameraService::CameraService(const ZmraApi &api, Lister lister) : api_(api), lister_(std::move(lister)) {}

std::vector<std::string> CameraService::LibraryNames() {
    int32_t count = 0;
    CheckResult(ZMRA_LIBRARY_CALL(api_, EnumDevice)(&count), "enumerate cameras");
    std::vector<std::string> names;
    for (int32_t index = 0; index < count; ++index) {
        std::vector<zMRA_WCHAR> buffer(kNameUnits, 0);
        CheckResult(ZMRA_LIBRARY_CALL(api_, GetDevicename)(index, buffer.data(), kNameUnits),
                    "name of camera " + std::to_string(index));
        std::u16string name;
        for (zMRA_WCHAR unit : buffer) {
            if (unit == 0) break;
            name += static_cast<char16_t>(unit);
        }
        names.push_back(Utf16ToUtf8(name));
    }
    return names;
}

const std::vector<ListedCamera> &CameraService::Rescan() {
    for (int attempt = 1;; ++attempt) {
        cameras_.clear();
        const std::vector<std::string> names = LibraryNames();
        try {
            cameras_ = JoinListing(names, lister_());
            return cameras_;
        } catch (const Failure &) {
            // A camera that came or went between the two listings.
            if (attempt >= kListingAttempts) throw;
        }
    }
}

const ListedCamera *CameraService::Find(const std::string &identity) const {
    for (const ListedCamera &camera : cameras_)
        if (camera.identity == identity) return &camera;
    return nullptr;
}

// The system's listing now decides whether the camera is there, not the last
// enumeration: that one may have been taken while the camera was unplugged,
// and a camera plugged in again since is not gone.
const ListedCamera &CameraService::Current(const std::string &identity) {
    const std::vector<std::string> now = IdentitiesNow(lister_());
    // Gone from the system: refused before the library is asked anything.
    if (std::find(now.begin(), now.end(), identity) == now.end()) throw CameraGoneFailure(identity);
    // There, but the library's indexes are those of another listing (or of
    // one without it): enumerate again so that they follow this one.
    if (Find(identity) == nullptr || now != Identities(cameras_)) Rescan();
    const ListedCamera *camera = Find(identity);
    if (camera == nullptr) throw CameraGoneFailure(identity);
    return *camera;
}

ControlTarget CameraService::Select(const CameraRef &camera) {
    const ListedCamera &listed = Current(camera.identity);
    CheckResult(ZMRA_LIBRARY_CALL(api_, SelectDevice)(listed.index), "select camera " + listed.identity);
    CheckResult(ZMRA_LIBRARY_CALL(api_, SetSensorType)(camera.sensorType), "sensor type");
    return ControlTarget{api_, camera.sensor};
}

std::vector<ControlReading> CameraService::ReadControls(const CameraRef &camera) {
    return DiscoverControls(Select(camera));
}

nlohmann::json CameraService::Read(const CameraRef &camera, const Control &control) {
    return ReadControl(control, Select(camera));
}

SetOutcome CameraService::Set(const CameraRef &camera, const Control &control, const nlohmann::json &value) {
    return WriteControl(control, Select(camera), value);
}

namespace {

std::vector<uint8_t> ReadArea(const ZmraApi &api) {
    std::vector<uint8_t> bytes(kFlashBytes, 0);
    const int32_t got = ZMRA_LIBRARY_CALL(api, ReadFlash)(bytes.data(), kFlashBytes);
    if (got != kFlashBytes) {
        throw Failure(ExitStatus::CameraFailure, "the camera gave " + std::to_string(got < 0 ? 0 : got) +
                                                     " of " + std::to_string(kFlashBytes) + " bytes");
    }
    return bytes;
}

void Compare(const std::vector<uint8_t> &written, const std::vector<uint8_t> &back) {
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = written.size(); i-- > 0;) {
        if (back[i] != written[i]) {
            ++differing;
            first = i;
        }
    }
    if (differing == 0) return;
    char where[96];
    std::snprintf(where, sizeof where, "offset 0x%02zx reads 0x%02x, written 0x%02x", first, back[first],
                  written[first]);
    throw Failure(ExitStatus::CameraFailure, "verify failed: " + std::to_string(differing) + " of " +
                                                 std::to_string(written.size()) + " bytes differ; " + where);
}

}  // namespace

std::vector<uint8_t> CameraService::ReadFlash(const CameraRef &camera) {
    Select(camera);
    return ReadArea(api_);
}

FlashWriteResult CameraService::WriteFlash(const CameraRef &camera, const std::vector<uint8_t> &bytes,
                                           bool verify) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(kFlashBytes)) {
        throw BadInput(std::to_string(bytes.size()) + " bytes: the flash takes 1 to " +
                       std::to_string(kFlashBytes));
    }
    Select(camera);
    const int32_t size = static_cast<int32_t>(bytes.size());
    const int32_t written = ZMRA_LIBRARY_CALL(api_, WriteFlash)(bytes.data(), size);
    if (written != size) {
        throw Failure(ExitStatus::CameraFailure, "the camera did not take the " + std::to_string(size) +
                                                     " bytes (the flash may hold part of them)");
    }
    FlashWriteResult result;
    result.written = bytes;
    if (verify) {
        try {
            result.readBack = ReadArea(api_);
        } catch (const Failure &failure) {
            throw Failure(failure.Status(), std::string("written, but the check read failed: ") + failure.what());
        }
        Compare(bytes, result.readBack);
        result.verified = true;
    }
    return result;
}

void CameraService::SetLock(const CameraRef &camera, bool locked, int32_t code) {
    Select(camera);
    if (locked) CheckResult(ZMRA_LIBRARY_CALL(api_, SWLock)(code));
    else CheckResult(ZMRA_LIBRARY_CALL(api_, SWUnlock)(code));
}

nlohmann::json CameraService::SaveSettings(const CameraRef &camera) {
    return zmractl::SaveSettings(Select(camera), camera.sensorType);
}

LoadReport CameraService::LoadSettings(const CameraRef &camera, const SettingsDocument &document,
                                       bool dryRun) {
    RequireSensorType(document, camera.sensorType);
    // A standard property outside the camera's own range is refused before
    // anything is written, as a single set of it is.
    const ListedCamera *listed = Find(camera.identity);
    const std::string source = listed != nullptr ? RangeSource(listed->node, listed->devicePath) : std::string();
    for (const Setting &setting : document.settings)
        CheckSystemRange(*setting.control, source, setting.control->name, setting.value);
    LoadReport report;
    report.dryRun = dryRun;
    if (dryRun) {
        report.planned = document.settings;
        return report;
    }
    // To the reference's sensor: a file may carry settings from one sensor
    // to another (settings_document.h).
    report.applied = ApplySettings(document, Select(camera));
    for (const AppliedSetting &setting : report.applied)
        if (setting.outcome.clamped) report.differing.push_back(setting.control->name);
    return report;
}

}  // namespace zmractl
