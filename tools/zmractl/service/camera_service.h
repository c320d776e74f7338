// The camera service: the one core that the command line, the control
// panel and any other front end drive cameras through. Its operations are
// typed (no command words, no JSON scraping) and each one addresses a
// camera by reference: its identity (camera_identity.h), sensor type and
// sensor.
//
// Before it calls the library, every operation checks the reference against
// the system's current listing and selects the camera and sensor type
// again. When the listing has changed it enumerates again (the library's
// indexes follow the new listing); when the camera is no longer listed the
// operation throws the CameraGone failure and no request reaches any camera.
//
// One service belongs to one thread at a time: the library keeps one
// selection for the whole process.
#pragma once

#include "host/system_listing.h"
#include "host/zmra_api.h"
#include "service/camera_identity.h"
#include "service/control_discovery.h"
#include "service/controls.h"
#include "service/failure.h"
#include "service/settings_document.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zmractl {

struct CameraRef {
    std::string identity;
    int32_t sensorType = 0;  // the library's sensor type, 0 or 1
    int32_t sensor = 0;      // 0 the first sensor, 1 the second, 2 both
};

// What one flash write did.
struct FlashWriteResult {
    std::vector<uint8_t> written;
    bool verified = false;          // read back and compared
    std::vector<uint8_t> readBack;  // the whole area, when verified
};

// What loading a settings document did, or with a dry run would do: the one
// report that every front end shows.
struct LoadReport {
    bool dryRun = false;
    std::vector<Setting> planned;         // a dry run: what would be written, in order
    std::vector<AppliedSetting> applied;  // else: what was written, in order
    // The settings the camera holds further from the file than their
    // documented rounding (SetOutcome::clamped).
    std::vector<std::string> differing;
    // Lines for people: one per setting the camera holds otherwise than the
    // file says (rounded or not), then the summary.
    std::vector<std::string> Lines(const std::string &source) const;
};

class CameraService {
public:
    using Lister = std::function<std::vector<SystemDevice>()>;

    // `lister` is the system's listing (ListSystemDevices unless a test
    // gives another).
    explicit CameraService(const ZmraApi &api, Lister lister = ListSystemDevices);

    const ZmraApi &Api() const { return api_; }

    // Enumerates: the library's table and the system's listing, joined.
    const std::vector<ListedCamera> &Rescan();
    // The cameras of the last Rescan, in the library's order.
    const std::vector<ListedCamera> &Cameras() const { return cameras_; }
    // The camera of an identity in the last Rescan; null when not listed.
    const ListedCamera *Find(const std::string &identity) const;

    std::vector<ControlReading> ReadControls(const CameraRef &camera);
    nlohmann::json Read(const CameraRef &camera, const Control &control);
    // Writes, then reads back where the control can be read.
    SetOutcome Set(const CameraRef &camera, const Control &control, const nlohmann::json &value);

    // The whole flash area.
    std::vector<uint8_t> ReadFlash(const CameraRef &camera);
    // 1 to 256 bytes from offset 0; with `verify` the area is read back and
    // compared, and a difference throws.
    FlashWriteResult WriteFlash(const CameraRef &camera, const std::vector<uint8_t> &bytes,
                                bool verify);

    // The register lock: lock (true) or unlock with the guard code.
    void SetLock(const CameraRef &camera, bool locked, int32_t code);

    // A settings document of every setting the camera holds (settings_document.h).
    nlohmann::json SaveSettings(const CameraRef &camera);
    // Checks the document against the reference's sensor type, then writes
    // it (to the document's sensor) and reads each value back, or with
    // `dryRun` writes nothing.
    LoadReport LoadSettings(const CameraRef &camera, const SettingsDocument &document, bool dryRun);

    // Selects the camera and sensor type after the checks above, for
    // operations of the control table that this service does not wrap.
    ControlTarget Select(const CameraRef &camera);

private:
    std::vector<std::string> LibraryNames();
    const ListedCamera &Current(const std::string &identity);

    const ZmraApi &api_;
    Lister lister_;
    std::vector<ListedCamera> cameras_;
};

}  // namespace zmractl
