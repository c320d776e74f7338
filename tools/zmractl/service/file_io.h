// Files that zmractl reads and writes. Reads check what they got, and take
// at most a bounded number of bytes. Writes never replace a symbolic link
// or a special file: they go through a link to its target, following links
// only as the kernel would (never another user's link in a sticky folder
// that anyone may write, as /tmp, and never a loop); a regular target (or a
// new file) is replaced whole or not at all, through a temporary file beside
// it that is renamed into place once every byte is written; a pipe is
// written directly; a directory or a device is refused.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace zmractl {

// The whole file, refused with a FileError Failure when it is missing, not
// a regular file or unreadable, and with a BadInput Failure when it holds
// more than maxBytes.
std::vector<uint8_t> ReadWholeFile(const std::string &path, size_t maxBytes);
// The same from a stream (standard input).
std::vector<uint8_t> ReadWholeStream(std::istream &stream, const std::string &name,
                                     size_t maxBytes);

// The most a settings file may hold: 1 MiB.
constexpr size_t kLargestTextInput = 1 << 20;
// The most a script may hold: 16 MiB, room for a million-line script (a
// run keeps each line's text and a few bytes of plan, not parsed commands).
constexpr size_t kLargestScript = 16 << 20;

// The whole text of a script file (at most kLargestScript bytes), or of
// a stream (at most maxBytes, standard input among them); more is refused
// with a BadInput Failure.
std::string ReadScriptText(const std::string &path);
std::string ReadStream(std::istream &stream, const std::string &name, size_t maxBytes);

// Checks, without creating anything, that `path` can be written: a FileError
// Failure for a directory, a device, or a folder that does not exist.
void CheckWritableTarget(const std::string &path);

// The signals that end the process and can be caught: while a temporary
// file exists, each removes it, then ends the process as it would have.
#if defined(_WIN32)
inline constexpr std::array<int, 2> kEndingSignals = {SIGINT, SIGTERM};
#else
inline constexpr std::array<int, 12> kEndingSignals = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM,
    SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
#endif

// The temporary file of a write in progress: removed when this ends unless
// Keep() was called, and also when one of kEndingSignals ends the process
// meanwhile (the handlers remove it, then end the process as the signal
// would have). One at a time.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path &path);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // It was renamed into place: leave it.
    void Keep() { kept_ = true; }

private:
    using Handler = void (*)(int);
    std::filesystem::path path_;
    bool kept_ = false;
    std::array<Handler, kEndingSignals.size()> previous_{};
};

// Writes `bytes` to `path` as described above. While the temporary file
// exists, the signals of kEndingSignals remove it before they end the
// process. A link that is not followed, or a loop, is a FileError Failure.
void WriteFileSafely(const std::string &path, const std::string &bytes);

}  // namespace zmractl
