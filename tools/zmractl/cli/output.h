// Where results and failures go: plain text for people, or with --json one
// JSON object per line on standard output (JSON Lines), one for every
// result and one for a failure, each with "schema": 1. Failure text always
// goes to standard error.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace zmractl {

// The version of zmractl's JSON output; it changes when a field changes
// meaning or goes away.
constexpr int kOutputSchema = 1;

class Output {
public:
    Output(std::ostream &out, std::ostream &err, bool json, bool liveTerminal)
        : out_(out), err_(err), json_(json), live_(liveTerminal && !json) {}

    bool Json() const { return json_; }

    // The camera that the results and failures that follow come from: JSON
    // objects carry its identity as "device", and with `prefixText` every
    // text line starts with it ("sim:2: exposure: 20 ms"), for runs that
    // address more than one camera. Empty: none (list, completion).
    void SetDevice(const std::string &identity, bool prefixText);

    // One result: `object` in JSON mode (with "ok": true), else `text`.
    // Throws a FileError Failure when standard output cannot be written.
    void Result(nlohmann::json object, const std::string &text);

    // One reading of a live view. On a terminal the text replaces the last
    // reading in place; elsewhere each reading is a line (or a JSON object).
    void LiveResult(nlohmann::json object, const std::string &text);
    void EndLive();

    // A failure: "zmractl: origin: message" on standard error and, in JSON
    // mode, an object with "ok": false, "error" (the message), "exit" (the
    // exit status) and the library's result code as "code" on standard
    // output. Never throws: a failure is told wherever it still can be.
    void Failure(const std::string &origin, const std::string &command, const std::string &message,
                 std::optional<int32_t> resultCode, int exitStatus);

    // Text that is not a result (help), to standard output.
    void Plain(const std::string &text);

    // Raw bytes to standard output (flash read -).
    void Bytes(const std::string &bytes);

    // A note for people that is not a result, on standard error.
    void Note(const std::string &text);

private:
    void Flush();
    nlohmann::json WithDevice(nlohmann::json object) const;
    std::string Prefixed(const std::string &text) const;

    std::ostream &out_;
    std::ostream &err_;
    bool json_;
    bool live_;
    bool liveLineOpen_ = false;
    std::string device_;
    bool prefixText_ = false;
};

}  // namespace zmractl
