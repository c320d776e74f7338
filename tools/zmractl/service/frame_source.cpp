/*
 * Puts frame problems into words and picks the latest picture from a source that queues them.
 */
#include "service/frame_source.h"


namespace zmractl {

const char *FrameProblemWord(FrameProblem problem) {
    switch (problem) {
        case FrameProblem::None: return "";
        case FrameProblem::Busy: return "busy";
        case FrameProblem::Gone: return "gone";
        case FrameProblem::NoFormat: return "no format";
        case FrameProblem::Timeout: return "timeout";
        case FrameProblem::Failed: return "failed";
        case FrameProblem::NotAvailable: return "not available";
    }
    return "failed";
}

FrameStatus NewestFrame(FrameSource &source, Frame &frame, int timeoutMs) {
    bool got = false;
    for (;;) {
        Frame queued;
        const FrameStatus status = source.Next(queued, 0);
        // With no waiting time, a timeout just means the queue is empty. Any other problem is
        // returned at once, even when an earlier pass has already filled `frame`.
        if (status.problem == FrameProblem::Timeout) break;
        if (!status.ok()) return status;
        frame = std::move(queued);
        got = true;
    }
    if (got) return {};
    return source.Next(frame, timeoutMs);
}


}  // namespace zmractl
