// list: the cameras the library found.
#include "cli/command_registry.h"
#include "cli/follow_cameras.h"
#include "service/session.h"
#include "cli/text_format.h"

#include <vector>

namespace zmractl {
namespace {

// Room for any display name: a friendly name and the vendor and product ids.
constexpr int32_t kNameUnits = 1024;

class ListCommand final : public Command {
public:
    std::string Name() const override { return "list"; }
    bool NeedsCamera() const override { return false; }
    void Define(CLI::App &app) override {
        app.add_flag("--follow", follow_,
                     "Then one line per camera plugged in (+) or out (-), until Ctrl-C");
    }

    void Run(Session &session) override {
        nlohmann::json devices = nlohmann::json::array();
        std::string text;
        for (int32_t index = 0; index < session.CameraCount(); ++index) {
            const std::string name = DisplayName(session, index);
            devices.push_back({{"index", index}, {"name", name}});
            if (!text.empty()) text += '\n';
            text += std::to_string(index) + "  " + name;
        }
        if (text.empty()) text = "no cameras found";
        session.Out().Result(
            {{"command", Name()}, {"count", session.CameraCount()}, {"devices", devices}}, text);
        if (follow_) FollowCameras(session);
    }

private:
    static std::string DisplayName(Session &session, int32_t index) {
        std::vector<zMRA_WCHAR> buffer(kNameUnits, 0);
        session.Check(ZMRA_NEED(session, GetDevicename)(index, buffer.data(), kNameUnits),
                      "name of camera " + std::to_string(index));
        std::u16string name;
        for (zMRA_WCHAR unit : buffer) {
            if (unit == 0) break;
            name += static_cast<char16_t>(unit);
        }
        return Utf16ToUtf8(name);
    }

    bool follow_ = false;
};

}  // namespace

void AddDeviceCommands(std::vector<CommandEntry> &commands) {
    commands.push_back({"list", "List the cameras: index and display name",
                        [] { return std::make_unique<ListCommand>(); }, ""});
}

}  // namespace zmractl
