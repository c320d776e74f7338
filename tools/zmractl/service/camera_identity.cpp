/*
 * Turns the library's camera names and the system's device records into one list of cameras with
 * identities, then finds cameras in that list from a word the user typed. JoinListing pairs the
 * two listings by position, copies each device through FromSystem, and runs AssignIdentities once
 * the list is complete. ResolveDevices searches such a finished list and returns pointers into it,
 * so the caller's vector must outlive them unchanged. Disagreement and failed lookups leave as
 * Failure exceptions, whose status separates bad input from a camera that has gone.
 */
#include "service/camera_identity.h"

#include "service/failure.h"
#include "service/text_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace zmractl {
namespace {

constexpr char kSerialPrefix[] = "serial:";
constexpr char kPortPrefix[] = "port:";
constexpr char kSimPrefix[] = "sim:";
constexpr char kPathPrefix[] = "path:";
constexpr char kIndexPrefix[] = "index:";

// The library's display name is the friendly name, then ":" and the ids of
// the device path when it has one (the library's own rule).
bool NamesTheDevice(const std::string &name, const SystemDevice &device) {
    if (name == device.friendlyName) return true;
    // The colon belongs to the prefix tested: for a device called "Cam" with a path, "Cam:ids"
    // passes and "Cam2" does not. Without a path only the exact name passes.
    return !device.devicePath.empty() && name.rfind(device.friendlyName + ":", 0) == 0;
}

// One to three digits count as an index. The limit keeps std::stoul in ResolveDevices from
// overflowing, and a longer number such as "12345" goes on to be tried as a serial, port, node or
// name.
bool IsIndex(const std::string &word) {
    return !word.empty() && word.size() < 4 &&
           std::all_of(word.begin(), word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::vector<const ListedCamera *> Matching(const std::vector<ListedCamera> &cameras,
                                          bool (*matches)(const ListedCamera &, const std::string &),
                                          const std::string &word) {
    std::vector<const ListedCamera *> found;
    for (const ListedCamera &camera : cameras)
        if (matches(camera, word)) found.push_back(&camera);
    return found;
}

bool ByIdentity(const ListedCamera &camera, const std::string &word) { return camera.identity == word; }
// Accepts the bare serial or the prefixed form. Cameras that share a serial all match here,
// although their identities are not serial ones, so the word is reported as ambiguous.
bool BySerial(const ListedCamera &camera, const std::string &word) {
    return !camera.serial.empty() && (camera.serial == word || kSerialPrefix + camera.serial == word);
}
bool ByPort(const ListedCamera &camera, const std::string &word) {
    return !camera.port.empty() && (camera.port == word || kPortPrefix + camera.port == word);
}
bool ByNode(const ListedCamera &camera, const std::string &word) {
    return !camera.node.empty() && camera.node == word;
}
// Both sides are lowered, so case does not matter for ASCII letters. An empty word is part of
// every name and so matches every camera.
bool ByName(const ListedCamera &camera, const std::string &word) {
    return AsciiLower(camera.name).find(AsciiLower(word)) != std::string::npos;
}

}  // namespace

std::vector<ListedCamera> JoinListing(const std::vector<std::string> &names,
                                      const std::vector<SystemDevice> &devices) {
    // Only a shorter system listing is refused here, since devices[i] below needs an entry for
    // every name. Extra devices at the end are ignored.
    if (devices.size() < names.size()) {
        throw Failure(ExitStatus::CameraFailure,
                      "the system lists " + std::to_string(devices.size()) + " cameras, the library " +
                          std::to_string(names.size()) + " (did a camera come or go? list them again)");
    }
    std::vector<ListedCamera> cameras;
    for (size_t i = 0; i < names.size(); ++i) {
        const SystemDevice &device = devices[i];
        if (!NamesTheDevice(names[i], device)) {
            throw Failure(ExitStatus::CameraFailure,
                          "camera " + std::to_string(i) + " is '" + names[i] + "' to the library but '" +
                              device.friendlyName +
                              "' to the system (did a camera come or go? list them again)");
        }
        ListedCamera camera = FromSystem(device, static_cast<int32_t>(i));
        camera.name = names[i];
        cameras.push_back(std::move(camera));
    }
    // Has to wait until every camera is in the list, because whether a serial is unique depends on
    // all the others.
    AssignIdentities(cameras);
    return cameras;
}

ListedCamera FromSystem(const SystemDevice &device, int32_t index) {
    ListedCamera camera;
    camera.index = index;
    camera.devicePath = device.devicePath;
    camera.serial = device.serial;
    camera.port = device.port;
    camera.node = device.node;
    // A device that is not simulated keeps an empty identity until AssignIdentities fills it in.
    if (device.simulated > 0) camera.identity = kSimPrefix + std::to_string(device.simulated);
    return camera;
}

nlohmann::json CameraJson(const ListedCamera &camera) {
    // Both arms are made json explicitly, as nullptr and a string have no common type for the
    // conditional.
    auto orNull = [](const std::string &text) { return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text); };
    return {{"index", camera.index},
            {"name", camera.name},
            {"identity", camera.identity},
            {"port", orNull(camera.port)},
            {"serial", orNull(camera.serial)},
            {"node", orNull(camera.node)},
            {"device_path", orNull(camera.devicePath)}};
}

void AssignIdentities(std::vector<ListedCamera> &cameras) {
    // Serials are counted in a first pass, so a shared one is refused to all its holders, not just
    // the later ones. Two cameras with serial A on ports 1-2 and 1-3 become port:1-2 and port:1-3.
    std::map<std::string, int> serials;
    for (const ListedCamera &camera : cameras)
        if (!camera.serial.empty()) ++serials[camera.serial];
    for (ListedCamera &camera : cameras) {
        // FromSystem left this mark in the identity. A unique serial or a port still replaces it;
        // otherwise the continue below keeps it.
        const bool simulated = camera.identity.rfind(kSimPrefix, 0) == 0;
        if (!camera.serial.empty() && serials[camera.serial] == 1) camera.identity = kSerialPrefix + camera.serial;
        else if (!camera.port.empty()) camera.identity = kPortPrefix + camera.port;
        else if (simulated) continue;
        else if (!camera.devicePath.empty()) camera.identity = kPathPrefix + camera.devicePath;
        else camera.identity = kIndexPrefix + std::to_string(camera.index);
    }
}

std::string Candidates(const std::vector<ListedCamera> &cameras) {
    if (cameras.empty()) return "no cameras are listed (--sim gives a simulated one)";
    std::string text = "the cameras are:";
    for (const ListedCamera &camera : cameras)
        text += "\n  " + std::to_string(camera.index) + "  " + camera.identity + "  " + camera.name;
    return text;
}

std::vector<const ListedCamera *> ResolveDevices(const std::string &word,
                                                 const std::vector<ListedCamera> &cameras) {
    if (word == kAllCameras) {
        // An empty list throws, so a caller that gets a result always has at least one camera.
        if (cameras.empty()) throw BadInput("--device all: " + Candidates(cameras));
        std::vector<const ListedCamera *> all;
        for (const ListedCamera &camera : cameras) all.push_back(&camera);
        return all;
    }
    // Tested before serials, so a camera whose serial is "123" is reached with "serial:123", not
    // with the bare digits.
    if (IsIndex(word)) {
        const size_t index = std::stoul(word);
        if (index < cameras.size()) return {&cameras[index]};
        throw BadInput("--device " + word + ": there is no camera " + word + "; " + Candidates(cameras));
    }
    // The exact forms first, so that a name part never shadows an identity.
    for (auto matches : {ByIdentity, BySerial, ByPort, ByNode, ByName}) {
        std::vector<const ListedCamera *> found = Matching(cameras, matches, word);
        if (found.size() == 1) return found;
        // The first matcher that finds anything decides: several hits throw here and the looser
        // matchers are not tried.
        if (found.size() > 1) {
            std::string text = "--device " + word + " names " + std::to_string(found.size()) +
                               " cameras; say which by identity:";
            for (const ListedCamera *camera : found)
                text += "\n  " + std::to_string(camera->index) + "  " + camera->identity + "  " + camera->name;
            throw BadInput(text);
        }
    }
    // An identity names one device for good: when no camera has it, that
    // camera has gone, which is not a typing mistake.
    for (const char *prefix : {kSerialPrefix, kPortPrefix, kSimPrefix, kPathPrefix})
        if (word.rfind(prefix, 0) == 0 && word.size() > std::strlen(prefix)) throw CameraGoneFailure(word);
    // A bare prefix such as "serial:" also ends here, as does an unmatched "index:7", because an
    // index is a position and does not show that a particular camera has gone.
    throw BadInput("--device " + word + ": no camera matches; " + Candidates(cameras));
}

Failure CameraGoneFailure(const std::string &identity) {
    return Failure(ExitStatus::CameraGone,
                   std::string(kCameraGonePrefix) + identity +
                       " is no longer listed (unplugged?); nothing was sent to any camera");
}

// Goes by the status, not the message text, so the wording can change without affecting callers.
bool IsCameraGone(const Failure &failure) { return failure.Status() == ExitStatus::CameraGone; }

}  // namespace zmractl
