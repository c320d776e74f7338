// Profiles: settings documents (settings_document.h) kept per camera in the
// user's configuration folder, so that a camera's settings survive a
// replug, a reboot or another program:
//
//   $XDG_CONFIG_HOME/zmra/cameras/     (default ~/.config/zmra/cameras/)
//   %APPDATA%\zmra\cameras\            on Windows
//     <camera>/<name>.json
//
// <camera> is the camera's identity with every character other than
// letters, digits, '.', '_' and '-' written as %XX ("sim%3A1" for "sim:1"),
// so that no identity can name another folder or a character the file
// system refuses. A profile name is 1 to 64 letters, digits, '.', '_' and
// '-', not starting with '.'. "default" is the profile that keep applies.
//
// Writes go through WriteFileSafely: a profile is replaced whole or not at
// all. A profile that does not parse is refused whole, with its path and
// the line of the fault, before any camera is touched.
#pragma once

#include "service/settings_document.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zmractl {

constexpr char kDefaultProfile[] = "default";

// A BadInput Failure unless `name` is a profile name by the rule above.
void CheckProfileName(const std::string &name);

// The folder name of an identity, and back ("" when `folder` is not one).
std::string IdentityFolderName(const std::string &identity);
std::string IdentityOfFolderName(const std::string &folder);

// The profile folder of this user: XDG_CONFIG_HOME (when absolute), else
// HOME/.config; APPDATA on Windows. A FileError Failure when none is set.
std::filesystem::path DefaultProfileFolder();

// `text`, the contents of the profile at `path`, checked whole. A BadInput
// Failure "PATH:LINE: what is wrong" otherwise.
SettingsDocument ParseProfile(const std::string &text, const std::string &path);

struct ProfileEntry {
    std::string camera;  // the identity
    std::string name;
    std::chrono::system_clock::time_point saved;
    std::filesystem::path path;
};

// "2026-12-25T12:30:00Z".
std::string FormatSavedTime(std::chrono::system_clock::time_point time);

class ProfileStore {
public:
    explicit ProfileStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path &Folder() const { return folder_; }
    std::filesystem::path PathOf(const std::string &camera, const std::string &name) const;

    bool Exists(const std::string &camera, const std::string &name) const;
    // Writes the document, creating the folders it needs.
    void Save(const std::string &camera, const std::string &name,
              const nlohmann::json &document) const;
    // The file's text; a FileError Failure when there is no such profile.
    std::string Text(const std::string &camera, const std::string &name) const;
    // The profile checked whole (ParseProfile).
    SettingsDocument Load(const std::string &camera, const std::string &name) const;
    // Every profile, by camera and then name. Files that are not profiles
    // by their names are left out.
    std::vector<ProfileEntry> List() const;
    // False when there was no such profile.
    bool Remove(const std::string &camera, const std::string &name) const;

private:
    std::filesystem::path folder_;
};

}  // namespace zmractl
