// Files that zmractl reads and writes. Reads check what they got; a written
// file appears whole or not at all: the data go to a temporary file beside
// it, which replaces the target only once every byte has been written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zmractl {

// The whole file, refused with a FileError Failure when it is missing, not
// a regular file or unreadable, and with a BadInput Failure when it holds
// more than maxBytes.
std::vector<uint8_t> ReadWholeFile(const std::string &path, size_t maxBytes);

// The whole text of a file, or of standard input for "-" (the stream given).
std::string ReadScriptText(const std::string &path, std::istream &standardInput);

class AtomicFileWriter {
public:
    // Creates the temporary file now, so that a target that cannot be
    // written is known before anything else is done.
    explicit AtomicFileWriter(const std::string &path);
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Writes the bytes, closes the file and puts it in the target's place.
    void Commit(const std::vector<uint8_t> &bytes);

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::ofstream stream_;
    bool committed_ = false;
};

}  // namespace zmractl
