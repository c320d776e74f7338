/*
 * Loads whole files or script text into memory, and writes a file by way of a temporary one. Both
 * readers send a path through RequireReadableRegularFile first, so a missing file, a folder or a
 * pipe is refused before a stream is opened. A writer goes from its constructor through one Commit
 * to its destructor, where temporary_ and committed_ tell whether a file is left to remove.
 * Failures leave as exceptions: BadInput for an oversized file, FileError for the others.
 */
#include "file_io.h"

#include "failure.h"

#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

namespace zmractl {
namespace fs = std::filesystem;

namespace {

void RequireReadableRegularFile(const std::string &path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) throw FileError(path + ": no such file");
    if (!fs::is_regular_file(status)) throw FileError(path + ": not a regular file");
}

std::string UniqueSuffix() {
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string suffix = ".partial-";
    for (int i = 0; i < 8; ++i) suffix += "0123456789abcdef"[digit(generator)];
    return suffix;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string &path, size_t maxBytes) {
    RequireReadableRegularFile(path);
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw FileError(path + ": cannot be opened for reading");
    std::vector<uint8_t> bytes;
    char chunk[4096];
    // The last, short chunk makes read fail but still has a count: 5000 bytes come as 4096, then
    // 904 with the stream at its end, then 0, which stops the loop. A file of exactly maxBytes
    // passes, and a longer one is given up at most one chunk past the limit.
    while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + stream.gcount());
        if (bytes.size() > maxBytes) {
            throw BadInput(path + ": more than " + std::to_string(maxBytes) + " bytes");
        }
    }
    if (stream.bad()) throw FileError(path + ": read failed");
    return bytes;
}

std::string ReadScriptText(const std::string &path, std::istream &standardInput) {
    if (path == "-") {
        std::ostringstream text;
        text << standardInput.rdbuf();
        return text.str();
    }
    RequireReadableRegularFile(path);
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw FileError(path + ": cannot be opened for reading");
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) throw FileError(path + ": read failed");
    return text;
}

AtomicFileWriter::AtomicFileWriter(const std::string &path) : target_(path) {
    std::error_code error;
    if (fs::is_directory(target_, error)) throw FileError(path + ": is a directory");
    temporary_ = target_;
    temporary_ += UniqueSuffix();
    stream_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!stream_) {
        temporary_.clear();
        throw FileError(path + ": cannot be written");
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (committed_ || temporary_.empty()) return;
    // Closed first, because Windows does not remove a file that is still open this way.
    stream_.close();
    std::error_code ignored;
    fs::remove(temporary_, ignored);
}

void AtomicFileWriter::Commit(const std::vector<uint8_t> &bytes) {
    stream_.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    stream_.flush();
    // Taken before the close and then joined with the outcome of the close: if either failed, the
    // rename is not reached and the target stays as it was.
    const bool written = static_cast<bool>(stream_);
    stream_.close();
    if (!written || stream_.fail()) throw FileError(target_.string() + ": write failed");
    std::error_code error;
    fs::rename(temporary_, target_, error);
    if (error) throw FileError(target_.string() + ": cannot be replaced (" + error.message() + ")");
    committed_ = true;
}

}  // namespace zmractl
