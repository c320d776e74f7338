/*
 * Writes a run's results to one stream and its failures and notes to another, as text or as one
 * JSON object a line. Results pass through WithDevice or Prefixed, which add the camera, and end
 * in Flush, which throws when the stream has failed. A live line stays open without a newline, and
 * liveLineOpen_ tells the next result or failure to end it first.
 */
#include "cli/output.h"

#include "service/failure.h"

namespace zmractl {

// A result that cannot be written is a failure like any other file: the
// caller must not think the camera's value reached its reader.
void Output::Flush() {
    out_.flush();
    if (!out_) throw FileError("standard output cannot be written");
}

void Output::SetDevice(const std::string &identity, bool prefixText) {
    device_ = identity;
    prefixText_ = prefixText && !identity.empty();
}

nlohmann::json Output::WithDevice(nlohmann::json object) const {
    // A "device" the caller has set itself is kept.
    if (!device_.empty() && !object.contains("device")) object["device"] = device_;
    return object;
}

std::string Output::Prefixed(const std::string &text) const {
    if (!prefixText_) return text;
    std::string prefixed = device_ + ": ";
    for (char c : text) {
        prefixed += c;
        // Each line of a longer text names its camera: "a\nb" for sim:2 becomes "sim:2: a" and
        // "sim:2: b".
        if (c == '\n') prefixed += device_ + ": ";
    }
    return prefixed;
}

void Output::Result(nlohmann::json object, const std::string &text) {
    EndLive();
    if (json_) {
        object = WithDevice(std::move(object));
        // Set after the caller's keys, so these two always hold the values given here.
        object["schema"] = kOutputSchema;
        object["ok"] = true;
        out_ << object.dump() << '\n';
    } else {
        out_ << Prefixed(text) << '\n';
    }
    Flush();
}

void Output::LiveResult(nlohmann::json object, const std::string &text) {
    if (!live_) {
        Result(std::move(object), text);
        return;
    }
    // Back to the start of the line, the reading, then clear what is left
    // of a longer earlier one.
    out_ << '\r' << Prefixed(text) << "\x1b[K";
    // Set before Flush, which may throw: Failure then still knows that a line is open.
    liveLineOpen_ = true;
    Flush();
}

void Output::EndLive() {
    if (!liveLineOpen_) return;
    // Cleared first, so that a Flush that throws does not lead to a second newline later.
    liveLineOpen_ = false;
    out_ << '\n';
    Flush();
}

void Output::Failure(const std::string &origin, const std::string &command,
                     const std::string &message, std::optional<int32_t> resultCode,
                     int exitStatus) {
    // Does not call EndLive, whose Flush could throw and so lose the failure being reported. For
    // the same reason the object below is flushed without a check.
    if (liveLineOpen_) {
        liveLineOpen_ = false;
        out_ << '\n';
    }
    const std::string where = origin.empty() ? std::string{} : origin + ": ";
    const std::string camera = prefixText_ ? device_ + ": " : std::string{};
    // The message goes to the error stream in JSON mode too; the object on the output stream comes
    // in addition.
    err_ << "zmractl: " << where << camera << message << '\n';
    err_.flush();
    if (!json_) return;
    nlohmann::json object = {{"schema", kOutputSchema},
                             {"ok", false},
                             {"error", message},
                             {"exit", exitStatus}};
    if (!command.empty()) object["command"] = command;
    if (!origin.empty()) object["origin"] = origin;
    if (resultCode) object["code"] = *resultCode;
    if (exitStatus == ToInt(ExitStatus::CameraGone)) object["gone"] = true;
    object = WithDevice(std::move(object));
    out_ << object.dump() << '\n';
    out_.flush();
}

void Output::Plain(const std::string &text) {
    EndLive();
    out_ << text;
    // Adds a newline only where the text lacks one; an empty text writes nothing.
    if (!text.empty() && text.back() != '\n') out_ << '\n';
    Flush();
}

void Output::Bytes(const std::string &bytes) {
    EndLive();
    // Written by length and with nothing added, so zero bytes and a missing last newline come out
    // as they are.
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Flush();
}

void Output::Note(const std::string &text) {
    err_ << text << '\n';
    err_.flush();
}

}  // namespace zmractl
