// list: the cameras the library found, with what the system says of each.
#include "cli/command_registry.h"
#include "cli/follow_cameras.h"
#include "cli/session.h"

#include <algorithm>
#include <vector>

namespace zmractl {
namespace {

constexpr char kAbsent[] = "-";

// Stands in for an empty cell, so that each row of the table shows something in every column and
// can be split at the spaces.
std::string OrAbsent(const std::string &text) { return text.empty() ? kAbsent : text; }

// One row per camera under a heading, each column as wide as its widest.
std::string Table(const std::vector<ListedCamera> &cameras) {
    // The heading is an ordinary first row, so it counts towards the widths and rows.front()
    // exists even without cameras. Camera rows must have as many cells as the heading, since
    // widths is sized from it.
    std::vector<std::vector<std::string>> rows = {{"INDEX", "IDENTITY", "PORT", "SERIAL", "NODE", "NAME"}};
    for (const ListedCamera &camera : cameras)
        rows.push_back({std::to_string(camera.index), camera.identity, OrAbsent(camera.port),
                        OrAbsent(camera.serial), OrAbsent(camera.node), camera.name});
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto &row : rows)
        for (size_t column = 0; column < row.size(); ++column) widths[column] = std::max(widths[column], row[column].size());
    std::string text;
    for (const auto &row : rows) {
        std::string line;
        for (size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            // Fills up to the widest cell plus two spaces: a cell of 5 in a column of 8 gets 5.
            // The last column gets none, so lines do not end in spaces.
            if (column + 1 < row.size()) line += std::string(widths[column] - row[column].size() + 2, ' ');
        }
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// Needs no camera, so it also runs when none is connected and then reports a count of 0 and an
// empty array.
class ListCommand final : public ReusableCommand<ListCommand> {
public:
    std::string Name() const override { return "list"; }
    bool NeedsCamera() const override { return false; }
    void Define(CLI::App &app) override {
        app.add_flag("--follow", follow_,
                     "Then one line per camera plugged in (+) or out (-), until Ctrl-C");
    }

    void Run(Session &session) override {
        const std::vector<ListedCamera> &cameras = session.Service().Cameras();
        nlohmann::json devices = nlohmann::json::array();
        for (const ListedCamera &camera : cameras) devices.push_back(CameraJson(camera));
        const std::string text = cameras.empty() ? "no cameras found" : Table(cameras);
        session.Out().Result({{"command", Name()}, {"count", cameras.size()}, {"devices", devices}}, text);
        // Starts only when the full list is out, so the plugged in and out lines that follow add
        // to a known state. The cameras reference above is not used after this point.
        if (follow_) FollowCameras(session);
    }

    bool follow_ = false;
};

}  // namespace

void AddDeviceCommands(std::vector<CommandEntry> &commands) {
    commands.push_back({"list", "List the cameras: index, identity, port, serial, video node and name",
                        [] { return std::make_unique<ListCommand>(); },
                        "The identity (serial:..., else port:..., sim:N for a simulated camera) stays "
                        "the same across rescans and replugs; --device takes it, or an index, a "
                        "serial, a port path, a /dev/videoN or a part of the name."});
}

}  // namespace zmractl
