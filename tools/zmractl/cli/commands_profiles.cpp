// profile save|apply|list|show|remove: the settings of each camera kept in
// the user's configuration folder by the camera's identity
// (profile_store.h); keep applies the "default" one.
#include "cli/camera_word.h"
#include "cli/command_registry.h"
#include "cli/control_report.h"
#include "service/camera_service.h"
#include "service/profile_store.h"
#include "service/text_format.h"
#include "cli/session.h"

#include <algorithm>

namespace zmractl {
namespace {

using nlohmann::json;

// Run treats whatever is not save, apply, show or list as remove. A new action added here needs
// its own branch there, or it would delete profiles.
const std::vector<std::string> kActions = {"save", "apply", "list", "show", "remove"};

class ProfileCommand final : public Command {
public:
    // Before parsing, action_ is empty. In Run this gives the full name, such as "profile save",
    // which goes into the results and messages.
    std::string Name() const override { return "profile " + action_; }
    // The camera is chosen by identity here, not by the run's index alone.
    bool NeedsCamera() const override { return false; }

    void Define(CLI::App &app) override {
        app.add_option("action", action_, "save, apply, list, show or remove")
            ->required()
            ->check(CLI::IsMember(kActions, CLI::ignore_case));
        app.add_option("name", name_, "The profile's name ('default' by default: keep applies it)");
        // This -d belongs to the command itself. It is stored apart from the run's --device, so
        // that Cameras can prefer it and fall back on the other.
        app.add_option("-d,--device", word_,
                       "The camera: an index, identity, serial, port path, /dev/videoN, a part of "
                       "its name, or all (the run's --device by default)")
            ->type_name("CAMERA");
        app.add_flag("--dry-run", dryRun_, "apply: check the profile and show what would be written");
    }

    void Prepare(PrepareContext &context) override {
        // The option accepts any case, but the comparisons here and in Run are exact, so the
        // action is lowered first.
        action_ = AsciiLower(action_);
        CheckProfileName(name_);
        if (dryRun_ && action_ != "apply") throw BadInput("--dry-run is for profile apply");
        // The name is compared with the default one, so "profile list default" passes while
        // "profile list desk" is refused. Only this command's own -d counts here; a --device given
        // for the run is ignored by list.
        if (action_ == "list" && (!word_.empty() || name_ != kDefaultProfile)) {
            throw BadInput("profile list takes no camera or name: it lists them all");
        }
        // Run needs the target later: its device is the fallback for -d, and its sensor fields
        // tell save which sensor to read.
        target_ = context.target;
    }

    // list is handled before any camera is looked up, so it also works with none plugged in. The
    // other actions go camera by camera. An exception ends the loop, and what was done for earlier
    // cameras stays done.
    void Run(Session &session) override {
        CameraService &service = session.Service();
        const ProfileStore store(DefaultProfileFolder());
        if (action_ == "list") return List(session, service, store);
        for (const std::string &camera : Cameras(service, store)) {
            if (action_ == "save") Save(session, service, store, camera);
            else if (action_ == "apply") Apply(session, service, store, camera);
            else if (action_ == "show") Show(session, store, camera);
            else Remove(session, store, camera);
        }
    }

private:
    // show and remove also reach the profiles of a camera that is not
    // plugged in, by its identity as `profile list` gives it.
    std::vector<std::string> Cameras(const CameraService &service, const ProfileStore &store) const {
        const std::string word = word_.empty() ? target_.device : word_;
        const bool offline = action_ == "show" || action_ == "remove";
        // The word is used directly as an identity when a profile is stored under it and no
        // plugged-in camera matches it. In other cases NamedCameras resolves it, which also
        // handles an index, a part of a name or "all". save and apply have to reach the camera, so
        // they skip this shortcut.
        if (offline && store.Exists(word, name_) && service.Find(word) == nullptr) return {word};
        // Identities are collected as strings, so the loop in Run does not hold pointers into the
        // service's camera list while it works on the cameras.
        std::vector<std::string> identities;
        for (const ListedCamera *camera : NamedCameras(service.Cameras(), word))
            identities.push_back(camera->identity);
        return identities;
    }

    void Save(Session &session, CameraService &service, const ProfileStore &store,
              const std::string &camera) {
        // The sensor comes from the run's target. The document is read completely before the store
        // is touched, so a camera that fails here leaves an existing profile as it was.
        const json document = service.SaveSettings(CameraRef{camera, target_.sensorType, target_.sensor});
        store.Save(camera, name_, document);
        const size_t count = document.at("settings").size();
        const std::string path = store.PathOf(camera, name_).string();
        session.Out().Result({{"command", Name()}, {"device", camera}, {"profile", name_},
                              {"path", path}, {"settings", count}},
                             Name() + ": " + camera + " " + name_ + ", " + std::to_string(count) +
                                 " settings, to " + path);
    }

    void Apply(Session &session, CameraService &service, const ProfileStore &store,
               const std::string &camera) {
        const std::string path = store.PathOf(camera, name_).string();
        // Loading comes before any write to the camera, so a profile that cannot be loaded changes
        // nothing there.
        const SettingsDocument document = store.Load(camera, name_);
        // Unlike save, apply takes the sensor from the document. Settings saved from one sensor go
        // back to that one, whatever --sensor says for this run.
        const CameraRef ref{camera, document.sensorType, document.sensor};
        LoadReport report;
        try {
            report = service.LoadSettings(ref, document, dryRun_);
        } catch (const Failure &failure) {
            // Rethrown with the profile's path in front. The status and result code are carried
            // over, so the exit status is the same as for the original failure.
            throw Failure(failure.Status(), path + ": " + failure.what(), failure.ResultCode());
        }
        // The entries differ by mode. A dry run lists each planned setting with its name and
        // requested value, while a real run describes each applied setting with its outcome.
        json settings = json::array();
        std::vector<std::string> &differed = report.differing;
        if (dryRun_) {
            for (const Setting &setting : report.planned)
                settings.push_back({{"name", setting.control->name}, {"requested", setting.value}});
        } else {
            for (const AppliedSetting &setting : report.applied)
                settings.push_back(SetObject(session, Name(), *setting.control, setting.outcome));
        }
        // Each report line gets the command and camera in front, so the output stays readable when
        // several cameras are applied. Newlines go between lines, with none at the end.
        std::string text;
        for (const std::string &line : report.Lines(name_ + " (" + path + ")"))
            text += (text.empty() ? "" : "\n") + Name() + ": " + camera + ": " + line;
        session.Out().Result({{"command", Name()}, {"device", camera}, {"profile", name_},
                              {"path", path}, {"dry_run", dryRun_},
                              {"written", dryRun_ ? 0 : report.applied.size()},
                              {"differed", differed}, {"settings", settings}},
                             text);
    }

    // The text form is the path as a "#" line, followed by the profile as stored. One final
    // newline is cut off, because the output is passed on as a result text without its own line
    // end. The JSON form holds the parsed document instead.
    void Show(Session &session, const ProfileStore &store, const std::string &camera) {
        const std::string path = store.PathOf(camera, name_).string();
        const std::string text = store.Text(camera, name_);
        ParseProfile(text, path);  // a broken profile is told with its line
        session.Out().Result({{"command", Name()}, {"device", camera}, {"profile", name_},
                              {"path", path}, {"document", json::parse(text)}},
                             "# " + path + "\n" + (text.empty() || text.back() != '\n' ? text : text.substr(0, text.size() - 1)));
    }

    void Remove(Session &session, const ProfileStore &store, const std::string &camera) {
        const std::string path = store.PathOf(camera, name_).string();
        // A false result means there was nothing to remove. It is raised as an error so that a
        // mistyped name does not look like success.
        if (!store.Remove(camera, name_)) {
            throw FileError("no profile '" + name_ + "' for " + camera + " (" + path + ")");
        }
        session.Out().Result({{"command", Name()}, {"device", camera}, {"profile", name_}, {"path", path}},
                             Name() + ": " + camera + " " + name_ + " (" + path + ")");
    }

    void List(Session &session, const CameraService &service, const ProfileStore &store) {
        json profiles = json::array();
        std::string text;
        for (const ProfileEntry &entry : store.List()) {
            // Profiles outlast the camera's connection, so each entry also says whether its camera
            // is plugged in now. show and remove accept the identity printed here even when it is
            // not.
            const bool present = service.Find(entry.camera) != nullptr;
            const std::string saved = FormatSavedTime(entry.saved);
            profiles.push_back({{"device", entry.camera}, {"profile", entry.name}, {"saved", saved},
                                {"present", present}, {"path", entry.path.string()}});
            text += (text.empty() ? "" : "\n") + entry.camera + "  " + entry.name + "  " + saved + "  " +
                    (present ? "present" : "not present");
        }
        // An empty text means that the store had no entries. The message names the folder
        // searched, while the JSON keeps an empty array.
        if (text.empty()) text = "no profiles in " + store.Folder().string();
        session.Out().Result({{"command", Name()}, {"folder", store.Folder().string()}, {"profiles", profiles}},
                             text);
    }

    std::string action_;
    std::string name_ = kDefaultProfile;
    std::string word_;
    bool dryRun_ = false;
    // Filled by Prepare, because Run is not given the context.
    Target target_;
};

}  // namespace

void AddProfileCommands(std::vector<CommandEntry> &commands) {
    commands.push_back(
        {"profile", "Keep settings per camera: profile save|apply|list|show|remove [-d CAM] [NAME]",
         [] { return std::make_unique<ProfileCommand>(); },
         "Profiles live in $XDG_CONFIG_HOME/zmra/cameras/ (~/.config/zmra/cameras/; "
         "%APPDATA%\\zmra\\cameras\\ on Windows), one folder per camera identity. 'default' is the "
         "profile that zmractl keep applies whenever the camera is there. save reads the camera's "
         "settings (of --sensor and --sensor-type); apply writes them back, to the sensor they were "
         "saved from, and reads each one back. A profile that does not parse is refused whole, with "
         "its path and line, and the camera is left untouched."});
}

}  // namespace zmractl
