// Frames on Windows: not yet. The page and the commands say so.
#include "service/frame_source.h"

namespace zmractl {
namespace {

constexpr char kNotYet[] = "the picture is not available yet on Windows";

class NotYet final : public FrameSource {
public:
    FrameStatus Start(const FrameOptions &) override { return {FrameProblem::NotAvailable, kNotYet}; }
    FrameStatus Next(Frame &, int) override { return {FrameProblem::NotAvailable, kNotYet}; }
    void Stop() override {}
    std::string IoMethod() const override { return ""; }
};

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(const ListedCamera &, SimCameras *) {
    return std::make_unique<NotYet>();
}

double MeanLuma(const std::vector<uint8_t> &) { return -1; }

}  // namespace zmractl
