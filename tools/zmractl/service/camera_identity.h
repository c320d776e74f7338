// Which camera is which: every camera the library lists, with what the
// system's own listing says of it (system_listing.h), and the identity by
// which every front end addresses it across rescans and replugs:
//
//   serial:<serial>  the USB serial number, when the camera has one that no
//                    other listed camera shares;
//   port:<path>      else the USB port path ("port:1-2.3");
//   sim:<n>          a simulated camera without either (sim_camera_names.h);
//   path:<path>      else its device path, and index:<i> when it has none.
//
// An index is only a position in the last enumeration; an identity stays.
#pragma once

#include "host/system_listing.h"
#include "service/failure.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zmractl {

struct ListedCamera {
    int32_t index = 0;
    std::string name;        // the library's display name (zMRAEAWB_GetDevicename)
    std::string identity;    // "serial:...", "port:...", "sim:1"
    std::string devicePath;  // empty: none
    std::string serial;      // empty: none
    std::string port;        // empty: unknown
    std::string node;        // empty: not a Linux video node
};

// The library's names joined with the system's listing, entry by entry;
// the first names.size() devices must be the ones the library named. A
// mismatch (another count, another friendly name) throws a CameraFailure
// Failure: a listing that disagrees is never guessed at.
std::vector<ListedCamera> JoinListing(const std::vector<std::string> &names,
                                      const std::vector<SystemDevice> &devices);

// What the system's listing says of camera `index`, without the library's
// name and before AssignIdentities (a simulated camera has its identity).
ListedCamera FromSystem(const SystemDevice &device, int32_t index);

// One camera as every front end shows it in JSON: index, name, identity,
// port, serial, node and device_path (null when absent).
nlohmann::json CameraJson(const ListedCamera &camera);

// The identities of a listing, by the rule above.
void AssignIdentities(std::vector<ListedCamera> &cameras);

// The word that selects every camera: --device all.
constexpr char kAllCameras[] = "all";

// The cameras a --device word names: an index, an identity, a serial, a
// port path, a video node, or a part of the name that only one camera has;
// "all" names every camera. An unknown or ambiguous word throws a BadInput
// Failure that lists the candidates; an identity that no camera has throws
// the CameraGone failure.
std::vector<const ListedCamera *> ResolveDevices(const std::string &word,
                                                 const std::vector<ListedCamera> &cameras);

// "camera gone: <identity> is no longer listed ...", ExitStatus::CameraGone:
// the camera an identity named is not in the listing (any more), and nothing
// was sent to any camera in its place.
constexpr char kCameraGonePrefix[] = "camera gone: ";
Failure CameraGoneFailure(const std::string &identity);
bool IsCameraGone(const Failure &failure);

// "sim:1  zMRA Simulated Camera #1", one line per camera: what a message
// about a word that selects none offers instead.
std::string Candidates(const std::vector<ListedCamera> &cameras);

}  // namespace zmractl
