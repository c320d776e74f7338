// snapshot [-d CAM] [--size WxH] FILE|-: one JPEG of what the camera sees,
// taken on the host side beside the library (service/frame_source.h), of
// the camera --device names.
#include "cli/command_registry.h"
#include "service/file_io.h"
#include "service/frame_source.h"
#include "cli/session.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace zmractl {
namespace {

// As the FILE argument this means standard output. Prepare and Run both test for it, and they must
// agree.
constexpr char kStandardStream[] = "-";
// The first frame of a camera that starts streaming can take a while.
constexpr int kFirstFrameMs = 5000;

class SnapshotCommand final : public Command {
public:
    std::string Name() const override { return "snapshot"; }
    void Define(CLI::App &app) override {
        app.add_option("--size", size_, "640x480 (default) or 1280x720")
            ->check(CLI::IsMember({"640x480", "1280x720"}));
        app.add_option("file", file_, "The JPEG file to write, replaced whole or not at all; '-' "
                                      "for standard output")
            ->required();
    }

    // Problems with the target are found here, before a camera is made to stream. JSON output and
    // the picture cannot share standard output, so that pair is refused.
    void Prepare(PrepareContext &context) override {
        if (file_ == kStandardStream) {
            if (context.json) throw BadInput("'-' and --json would both write to standard output");
#if defined(_WIN32)
            // In text mode Windows writes each 0x0A byte as 0x0D 0x0A, which would corrupt the
            // JPEG.
            _setmode(_fileno(stdout), _O_BINARY);
#endif
        } else {
            CheckWritableTarget(file_);
        }
    }

    void Run(Session &session) override {
        const ListedCamera *listed = session.Service().Find(session.Camera().identity);
        if (listed == nullptr) throw CameraGoneFailure(session.Camera().identity);
        // Copied, so that the rest of Run does not depend on how long the pointer from Find stays
        // valid.
        const ListedCamera camera = *listed;
        FrameOptions options;
        // The comma makes both assignments one statement under the if. For 640x480 the defaults of
        // FrameOptions are left in place, so those defaults have to match the size that --size
        // promises.
        if (size_ == "1280x720") options.width = 1280, options.height = 720;
        std::unique_ptr<FrameSource> source = OpenFrameSource(camera, session.Sim());
        FrameStatus status = source->Start(options);
        Frame frame;
        // A frame is requested only after a good start, so status ends up holding the first
        // failure. Stop runs before that status is examined, so a reported failure does not skip
        // it.
        if (status.ok()) status = source->Next(frame, kFirstFrameMs);
        source->Stop();
        if (!status.ok()) {
            // A camera that vanished gets its own exit status, so a script can tell it from one
            // that failed in another way.
            throw Failure(status.problem == FrameProblem::Gone ? ExitStatus::CameraGone : ExitStatus::CameraFailure,
                          Name() + ": " + status.message);
        }
        // frame.jpeg is dereferenced only past the status check above, since a failed start leaves
        // the frame unfilled.
        const std::string bytes(frame.jpeg->begin(), frame.jpeg->end());
        // Only the picture goes to standard output. A result line after it would end up inside the
        // JPEG data, hence the early return.
        if (file_ == kStandardStream) {
            session.Out().Bytes(bytes);
            return;
        }
        WriteFileSafely(file_, bytes);
        const std::string size = std::to_string(frame.width) + "x" + std::to_string(frame.height);
        // The size reported is that of the frame received, not the one requested with --size.
        session.Out().Result({{"command", Name()}, {"camera", camera.identity}, {"file", file_},
                              {"width", frame.width}, {"height", frame.height}, {"bytes", bytes.size()}},
                             Name() + ": " + size + " JPEG of " + camera.identity + ", " +
                                 std::to_string(bytes.size()) + " bytes to " + file_);
    }

private:
    std::string size_ = "640x480";
    std::string file_;
};

}  // namespace

void AddPictureCommands(std::vector<CommandEntry> &commands) {
    commands.push_back({"snapshot", "Write one JPEG of what the camera sees: snapshot [-d CAM] FILE|-",
                        [] { return std::make_unique<SnapshotCommand>(); },
                        "The picture is taken beside the library: a simulated camera renders it from "
                        "its registers, a uvcvideo camera sends it through V4L2. A camera that another "
                        "program streams from is reported busy, naming that program when it can."});
}

}  // namespace zmractl
