/*
 * Reads files and streams under a byte limit, and writes files so that a failed write leaves the
 * old contents in place. A write passes through three steps: FinalTarget follows the links,
 * Classify refuses what must not be written and picks out pipes, and WriteTo puts the bytes in a
 * temporary file that is then renamed. TemporaryFile shares pendingPath and pendingSet with the
 * signal handler, so one write at a time may be in progress. Failures are thrown as Failure and
 * name the path the user gave, not the resolved or temporary one.
 */
#include "service/file_io.h"

#include "service/failure.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#define ZMRACTL_UNLINK _unlink
#else
#include <sys/stat.h>
#include <unistd.h>
#define ZMRACTL_UNLINK unlink
#endif

namespace zmractl {
namespace fs = std::filesystem;

namespace {

void RequireReadableRegularFile(const std::string &path) {
    std::error_code error;
    // The error_code overload does not throw filesystem_error, so a missing path shows up in the
    // status and ends as a FileError Failure like the other refusals.
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) throw FileError(path + ": no such file");
    if (!fs::is_regular_file(status)) throw FileError(path + ": not a regular file");
}

// Eight random hex digits make a clash with another file in the folder unlikely: "a.txt" becomes,
// say, "a.txt.partial-3f09c1e7".
std::string UniqueSuffix() {
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string suffix = ".partial-";
    for (int i = 0; i < 8; ++i) suffix += "0123456789abcdef"[digit(generator)];
    return suffix;
}

// As many links as the kernel follows in one name before it answers ELOOP.
constexpr int kMostLinkHops = 40;

#if !defined(_WIN32)
// The kernel's protected_symlinks rule: in a sticky folder that anyone may
// write (/tmp), a link is followed only when it belongs to the follower or
// to the folder's owner. Anyone else's link there may have been planted to
// send the victim's write to a file of the planter's choosing.
void RequireFollowable(const std::string &path, const fs::path &link) {
    // A bare name such as "link" has an empty parent path, which stat would reject; its folder is
    // the current one.
    const fs::path parent = link.parent_path().empty() ? fs::path(".") : link.parent_path();
    struct stat folder {}, self {};
    if (lstat(link.c_str(), &self) != 0 || stat(parent.c_str(), &folder) != 0) return;
    // Mode 1777 has both bits and counts as shared; 0755 has neither, so links there are followed
    // whoever owns them.
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (shared && self.st_uid != geteuid() && self.st_uid != folder.st_uid) {
        throw FileError(path + ": not followed: the symbolic link " + link.string() +
                        " is another user's, in the shared folder " + parent.string());
    }
}
#else
void RequireFollowable(const std::string &, const fs::path &) {}
#endif

// Where the bytes go: the end of a chain of symbolic links, which need not
// exist yet. The links are followed only as the kernel would follow them:
// never a link it protects, and never a loop.
fs::path FinalTarget(const std::string &path) {
    std::error_code error;
    fs::path target = path;
    // symlink_status looks at the link itself, so a link to a name that does not exist yet still
    // leads to that name, where the loop ends.
    for (int hops = 0; fs::is_symlink(fs::symlink_status(target, error)); ++hops) {
        // Forty links are followed; if the fortieth leads to yet another link, the chain is
        // refused.
        if (hops == kMostLinkHops) {
            throw FileError(path + ": too many levels of symbolic links (a loop?)");
        }
        RequireFollowable(path, target);
        const fs::path link = fs::read_symlink(target, error);
        if (error) break;
        // A relative link counts from the folder that holds it, not from the current one: /a/x
        // pointing to ../b/y gives /a/../b/y.
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target;
}

enum class TargetKind { Replaceable, Pipe };

TargetKind Classify(const std::string &path, const fs::path &target) {
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) throw FileError(path + ": is a directory");
    if (fs::is_block_file(status) || fs::is_character_file(status)) {
        throw FileError(path + ": is a device, not a file (use '-' for standard output)");
    }
    if (fs::is_fifo(status)) return TargetKind::Pipe;
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        throw FileError(path + ": not a regular file");
    }
    // The temporary file is made in this folder, so it must exist even when the target does not.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (!fs::is_directory(folder, error)) {
        throw FileError(path + ": cannot be written (no folder " + folder.string() + ")");
    }
    return TargetKind::Replaceable;
}

// The temporary file of a write in progress, for the signal handlers.
char pendingPath[4096];
// sig_atomic_t is the type a handler may share with the code it interrupts, and volatile makes
// each access a real one.
volatile std::sig_atomic_t pendingSet = 0;

extern "C" void RemovePendingAndEnd(int signal) {
    if (pendingSet) ZMRACTL_UNLINK(pendingPath);
    // The default action must be back before raise, or the signal would come to this handler again
    // instead of ending the process.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

bool IsIgnored(int signal) {
#if defined(_WIN32)
    (void)signal;
    return false;
#else
    // With a null new action sigaction only asks, so the disposition is never changed just to
    // learn it.
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
#endif
}

// `shown` is the name for messages, since `file` may be the temporary one.
void WriteTo(const fs::path &file, const std::string &bytes, const std::string &shown,
             std::ios::openmode mode) {
    std::ofstream stream(file, std::ios::binary | mode);
    if (!stream) throw FileError(shown + ": cannot be written");
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Bytes still in the buffer would hide a full disk; the flush brings that error out while the
    // stream's state can be tested. Closing can fail too, so both results count.
    stream.flush();
    const bool written = static_cast<bool>(stream);
    stream.close();
    if (!written || stream.fail()) throw FileError(shown + ": write failed");
}

}  // namespace

// Registers a name without creating the file. It must be constructed before the first byte is
// written, so that a signal in between finds the name already recorded.
TemporaryFile::TemporaryFile(const fs::path &path) : path_(path) {
    const std::string text = path.string();
    if (text.size() < sizeof pendingPath) {
        // A plain array is used because a handler may not allocate memory. The flag goes up only
        // after the copy, so the handler never sees half a path.
        std::memcpy(pendingPath, text.c_str(), text.size() + 1);
        pendingSet = 1;
    }
    for (size_t i = 0; i < kEndingSignals.size(); ++i) {
        // A signal the process ignores (SIGHUP under nohup, SIGPIPE in the
        // panel) stays ignored: it ends nothing.
        if (IsIgnored(kEndingSignals[i])) {
            previous_[i] = SIG_IGN;
            continue;
        }
        previous_[i] = std::signal(kEndingSignals[i], RemovePendingAndEnd);
    }
}

TemporaryFile::~TemporaryFile() {
    if (!kept_) {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    // Cleared only after the removal, so a signal that arrives before it still finds the path.
    pendingSet = 0;
    for (size_t i = 0; i < kEndingSignals.size(); ++i) {
        std::signal(kEndingSignals[i], previous_[i] == SIG_ERR ? SIG_DFL : previous_[i]);
    }
}

std::vector<uint8_t> ReadWholeStream(std::istream &stream, const std::string &name,
                                     size_t maxBytes) {
    std::vector<uint8_t> bytes;
    char chunk[4096];
    // The last read usually comes up short and fails, yet has bytes to keep: 5000 bytes arrive as
    // 4096 and then 904.
    while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + stream.gcount());
        // Tested after each chunk, so an endless stream is stopped at most one chunk past the
        // limit; exactly maxBytes is accepted.
        if (bytes.size() > maxBytes) {
            throw BadInput(name + ": more than " + std::to_string(maxBytes) + " bytes");
        }
    }
    // The end of input also sets the fail bit, so only the bad bit tells a read error.
    if (stream.bad()) throw FileError(name + ": read failed");
    return bytes;
}

std::vector<uint8_t> ReadWholeFile(const std::string &path, size_t maxBytes) {
    // Checked before opening, because opening a pipe could block until a writer comes.
    RequireReadableRegularFile(path);
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw FileError(path + ": cannot be opened for reading");
    return ReadWholeStream(stream, path, maxBytes);
}

std::string ReadStream(std::istream &stream, const std::string &name, size_t maxBytes) {
    const std::vector<uint8_t> bytes = ReadWholeStream(stream, name, maxBytes);
    return std::string(bytes.begin(), bytes.end());
}

std::string ReadScriptText(const std::string &path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path, kLargestScript);
    return std::string(bytes.begin(), bytes.end());
}

void CheckWritableTarget(const std::string &path) { Classify(path, FinalTarget(path)); }

void WriteFileSafely(const std::string &path, const std::string &bytes) {
    const fs::path target = FinalTarget(path);
    if (Classify(path, target) == TargetKind::Pipe) {
        WriteTo(target, bytes, path, std::ios::out);
        return;
    }
    // Staying in the target's folder keeps both names on one file system, which rename needs to
    // replace the target in one step.
    fs::path temporary = target;
    temporary += UniqueSuffix();
    TemporaryFile guard(temporary);
    WriteTo(temporary, bytes, path, std::ios::trunc);
    std::error_code error;
    // A file that is replaced keeps its permissions.
    const fs::file_status old = fs::status(target, error);
    if (!error && fs::is_regular_file(old)) {
        fs::permissions(temporary, old.permissions(), error);
    }
    fs::rename(temporary, target, error);
    if (error) throw FileError(path + ": cannot be replaced (" + error.message() + ")");
    // Last on purpose: a throw from any step above leaves the guard to remove the temporary file.
    guard.Keep();
}

}  // namespace zmractl
