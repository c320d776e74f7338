/*
 * Keeps settings documents as one file per camera and profile name, and turns faults in them into
 * messages with a path and line. PathOf checks the name and escapes the identity, and saving,
 * loading, looking up and removing all go through it, while List walks the folders and decodes the
 * identities back. Load reads the text and hands it to ParseProfile, which checks the fields and
 * settings one by one before the whole, because ParseSettings alone does not say at which line a
 * fault lies. The store holds nothing but its folder, so each call sees the disk as it is then.
 */
#include "service/profile_store.h"

#include "service/json_input.h"

#include "service/failure.h"
#include "service/file_io.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <system_error>

namespace zmractl {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Counted without the extension.
constexpr size_t kLongestName = 64;
constexpr char kProfileExtension[] = ".json";
// A profile is a few hundred bytes; anything far larger is not one.
constexpr size_t kLargestProfile = 1 << 20;

// The cast matters: a byte above 127 may be a negative char, which isalnum must not be given.
bool IsPlainCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// Lower-case digits are read too, but IdentityOfFolderName still refuses "%3a", since its final
// comparison expects "%3A".
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Where each key of a valid JSON text starts: the document's own fields,
// and the names inside its "settings" object. Errors found after parsing
// are told at these lines.
struct KeyLines {
    std::map<std::string, int> fields;
    std::map<std::string, int> settings;
};

// A small scanner that relies on the text having parsed already. The outer '{' makes the path one
// long, so keys met there are fields; the '{' after "settings" makes it two long with "settings"
// at index 1, so keys met there are setting names. Anything deeper is walked over but not
// recorded.
KeyLines FindKeyLines(const std::string &text) {
    KeyLines lines;
    std::vector<std::string> path;  // the key that opened each open container
    std::string lastKey;
    int line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '{' || c == '[') {
            path.push_back(lastKey);
            lastKey.clear();
        } else if (c == '}' || c == ']') {
            if (!path.empty()) path.pop_back();
        } else if (c == '"') {
            const int startLine = line;
            std::string raw;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Copies the backslash and leaves the character after it to the next line, so an
                // escaped quote does not end the string. A key written with escapes is therefore
                // stored raw, and a lookup by its decoded name falls back to the caller's default
                // line.
                if (text[i] == '\\' && i + 1 < text.size()) raw += text[i++];
                raw += text[i];
            }
            // Only a following ':' tells a key from a string value. Line breaks skipped on the way
            // must be counted here, as the outer loop does not see them again.
            size_t next = i + 1;
            while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) {
                if (text[next] == '\n') ++line;
                ++next;
            }
            // The loop's own ++i then lands on the character at `next`, so a '}' or ',' right
            // after a value is still handled.
            i = next - 1;
            if (next >= text.size() || text[next] != ':') continue;
            lastKey = raw;
            // emplace keeps the first line when a key occurs twice.
            if (path.size() == 1) lines.fields.emplace(raw, startLine);
            if (path.size() == 2 && path[1] == "settings") lines.settings.emplace(raw, startLine);
        }
    }
    return lines;
}

int LineOf(const std::map<std::string, int> &lines, const std::string &key, int otherwise) {
    const auto found = lines.find(key);
    return found == lines.end() ? otherwise : found->second;
}

// `byte` is an offset from 0, and the line is one more than the number of line breaks before it.
// An offset past the end counts the whole text.
int LineOfByte(const std::string &text, size_t byte) {
    const size_t end = std::min(byte, text.size());
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(end), '\n'));
}

[[noreturn]] void Refuse(const std::string &path, int line, const std::string &what) {
    throw BadInput(path + ":" + std::to_string(line) + ": " + what);
}

// ParseSettings of a document that holds only `field` (or only one
// setting) besides a valid schema, so that a fault is pinned to its key.
void CheckAlone(const json &document, const std::string &path, int line) {
    try {
        ParseSettings(document.dump());
    } catch (const Failure &failure) {
        Refuse(path, line, failure.what());
    }
}

}  // namespace

// all_of is true for an empty name, hence the separate test. As '/' and '\' are not plain
// characters, a name cannot lead out of its camera's folder.
void CheckProfileName(const std::string &name) {
    const bool plain = std::all_of(name.begin(), name.end(), IsPlainCharacter);
    if (name.empty() || name.size() > kLongestName || !plain || name[0] == '.') {
        throw BadInput("profile name '" + name + "': use 1 to " + std::to_string(kLongestName) +
                       " letters, digits, '.', '_' and '-', not starting with '.'");
    }
}

// '%' is itself escaped, as "%25", so two identities cannot share a folder name. The identity ".."
// becomes "%2E.", since only the first dot is special.
std::string IdentityFolderName(const std::string &identity) {
    std::string folder;
    for (size_t i = 0; i < identity.size(); ++i) {
        const char c = identity[i];
        // A leading '.' would make "." and ".." of some identity.
        if (IsPlainCharacter(c) && !(i == 0 && c == '.')) {
            folder += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            folder += escaped;
        }
    }
    return folder;
}

std::string IdentityOfFolderName(const std::string &folder) {
    std::string identity;
    for (size_t i = 0; i < folder.size(); ++i) {
        if (folder[i] != '%') {
            if (!IsPlainCharacter(folder[i])) return {};
            identity += folder[i];
            continue;
        }
        // Two digits must follow the '%': in "%3A" the last index is 2, which is still below the
        // size of 3.
        if (i + 2 >= folder.size()) return {};
        const int high = HexValue(folder[i + 1]);
        const int low = HexValue(folder[i + 2]);
        if (high < 0 || low < 0) return {};
        identity += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Encoding again admits just the one spelling that IdentityFolderName writes: "%41" decodes to
    // "A", whose folder is "A", so it is refused. Without this, List could show a profile under an
    // identity whose PathOf points to another folder.
    return IdentityFolderName(identity) == folder ? identity : std::string{};
}

fs::path DefaultProfileFolder() {
#if defined(_WIN32)
    const char *appData = std::getenv("APPDATA");
    if (appData == nullptr || appData[0] == '\0') {
        throw FileError("no profile folder: APPDATA is not set");
    }
    return fs::path(appData) / "zmra" / "cameras";
#else
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return fs::path(config) / "zmra" / "cameras";
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        throw FileError("no profile folder: neither XDG_CONFIG_HOME nor HOME is set");
    }
    return fs::path(home) / ".config" / "zmra" / "cameras";
#endif
}

// Goes from the narrowest check to the widest: JSON syntax, each field by itself, each setting by
// itself, then the whole text. The first fault found ends it, as Refuse does not return.
SettingsDocument ParseProfile(const std::string &text, const std::string &path) {
    json document;
    try {
        document = ParseJsonInput(text);
    } catch (const json::parse_error &error) {
        Refuse(path, LineOfByte(text, error.byte == 0 ? 0 : error.byte - 1),
               "not valid JSON: " + JsonErrorText(error));
    } catch (const Failure &bounds) {  // nested too deep, or a number out of range
        Refuse(path, 1, bounds.what());
    }
    if (!document.is_object()) Refuse(path, 1, "not a JSON object");
    const KeyLines lines = FindKeyLines(text);
    for (const auto &field : document.items()) {
        if (field.key() == "settings") continue;
        json alone = {{"schema", kSettingsSchema}, {"settings", json::object()}};
        // For the "schema" field this replaces the valid schema set above, so a wrong one is
        // reported at its own line.
        alone[field.key()] = field.value();
        CheckAlone(alone, path, LineOf(lines.fields, field.key(), 1));
    }
    const int settingsLine = LineOf(lines.fields, "settings", 1);
    if (document.contains("settings") && document["settings"].is_object()) {
        for (const auto &setting : document["settings"].items()) {
            const json alone = {{"schema", kSettingsSchema},
                                {"settings", {{setting.key(), setting.value()}}}};
            CheckAlone(alone, path, LineOf(lines.settings, setting.key(), settingsLine));
        }
    }
    // What is left is a fault of the whole: no schema, no settings, two
    // names for one setting.
    try {
        return ParseSettings(text);
    } catch (const Failure &failure) {
        Refuse(path, document.contains("schema") ? settingsLine : 1, failure.what());
    }
}

// UTC, with fractions of a second dropped. The two platform calls take their arguments in opposite
// order.
std::string FormatSavedTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
#if defined(_WIN32)
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The extension is appended as text, so a dotted name such as "a.b" gives "a.b.json" and List's
// stem() gets "a.b" back.
fs::path ProfileStore::PathOf(const std::string &camera, const std::string &name) const {
    CheckProfileName(name);
    return folder_ / IdentityFolderName(camera) / (name + kProfileExtension);
}

// A missing folder or a file system error reads as false, but a bad profile name still throws.
bool ProfileStore::Exists(const std::string &camera, const std::string &name) const {
    std::error_code error;
    return fs::is_regular_file(PathOf(camera, name), error);
}

void ProfileStore::Save(const std::string &camera, const std::string &name,
                        const json &document) const {
    const fs::path path = PathOf(camera, name);
    std::error_code error;
    // The return value is also false when the folders already exist, so the error code decides.
    fs::create_directories(path.parent_path(), error);
    if (error) {
        throw FileError(path.parent_path().string() + ": cannot be created (" + error.message() +
                        ")");
    }
    // One setting per line, so that a fault is told at the line that holds it.
    WriteFileSafely(path.string(), document.dump(2) + "\n");
}

std::string ProfileStore::Text(const std::string &camera, const std::string &name) const {
    const fs::path path = PathOf(camera, name);
    std::error_code error;
    if (!fs::exists(path, error)) {
        throw FileError("no profile '" + name + "' for " + camera + " (" + path.string() + ")");
    }
    const std::vector<uint8_t> bytes = ReadWholeFile(path.string(), kLargestProfile);
    return std::string(bytes.begin(), bytes.end());
}

SettingsDocument ProfileStore::Load(const std::string &camera, const std::string &name) const {
    return ParseProfile(Text(camera, name), PathOf(camera, name).string());
}

// A profile folder that does not exist yet gives an empty list, not a failure.
std::vector<ProfileEntry> ProfileStore::List() const {
    std::vector<ProfileEntry> entries;
    std::error_code error;
    for (const fs::directory_entry &cameraFolder : fs::directory_iterator(folder_, error)) {
        if (!cameraFolder.is_directory(error)) continue;
        const std::string camera = IdentityOfFolderName(cameraFolder.path().filename().string());
        if (camera.empty()) continue;
        std::error_code inner;
        for (const fs::directory_entry &file : fs::directory_iterator(cameraFolder.path(), inner)) {
            const fs::path path = file.path();
            if (path.extension() != kProfileExtension || !file.is_regular_file(inner)) continue;
            const std::string name = path.stem().string();
            try {
                CheckProfileName(name);
            } catch (const Failure &) {
                continue;
            }
            const auto written = fs::last_write_time(path, inner);
            // A file that vanished since the folder was read is skipped, and the rest are still
            // listed.
            if (inner) continue;
            // The file clock's epoch is not the system clock's (C++17 has
            // no clock_cast): carry the difference over from now.
            const auto saved = std::chrono::system_clock::now() +
                               std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                   written - fs::file_time_type::clock::now());
            // For a file written 60 seconds ago the difference is -60 s, so `saved` is the system
            // clock's now less 60 s.
            entries.push_back({camera, name, saved, path});
        }
    }
    // Directory iteration has no defined order, so the entries are sorted here.
    std::sort(entries.begin(), entries.end(), [](const ProfileEntry &a, const ProfileEntry &b) {
        return a.camera != b.camera ? a.camera < b.camera : a.name < b.name;
    });
    return entries;
}

bool ProfileStore::Remove(const std::string &camera, const std::string &name) const {
    const fs::path path = PathOf(camera, name);
    std::error_code error;
    // A file that is not there gives false without an error, so only real failures throw.
    const bool removed = fs::remove(path, error);
    if (error) throw FileError(path.string() + ": cannot be removed (" + error.message() + ")");
    // An emptied camera folder goes too; one that holds anything stays.
    fs::remove(path.parent_path(), error);
    // Tells of the file alone: the folder's removal fails when other files remain, and that error
    // is ignored on purpose.
    return removed;
}

}  // namespace zmractl
