// Files that zmractl reads and writes. Reads check what they got. Writes
// never replace a symbolic link or a special file: they go through a link
// to its target; a regular target (or a new file) is replaced whole or not
// at all, through a temporary file beside it that is renamed into place
// once every byte is written; a pipe is written directly; a directory or a
// device is refused.
#pragma once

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

// The whole text of a file, or of a stream.
std::string ReadScriptText(const std::string &path);
std::string ReadStream(std::istream &stream);

// Checks, without creating anything, that `path` can be written: a FileError
// Failure for a directory, a device, or a folder that does not exist.
void CheckWritableTarget(const std::string &path);

// The temporary file of a write in progress: removed when this ends unless
// Keep() was called, and also when SIGINT or SIGTERM ends the process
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
    Handler previousInt_ = nullptr;
    Handler previousTerm_ = nullptr;
};

// Writes `bytes` to `path` as described above. While the temporary file
// exists, SIGINT and SIGTERM remove it before they end the process.
void WriteFileSafely(const std::string &path, const std::string &bytes);

}  // namespace zmractl
