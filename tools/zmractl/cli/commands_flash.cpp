// flash read FILE, flash write FILE [--verify], flash dump [FILE]: the 256
// bytes of the camera's flash area that the library serves. '-' is
// standard output for read and dump, standard input for write.
#include "cli/command_registry.h"
#include "service/file_io.h"
#include "cli/hexdump.h"
#include "service/session.h"
#include "cli/text_format.h"

#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace zmractl {
namespace {

// What one library call moves at most: the whole area.
constexpr int32_t kFlashBytes = 256;
constexpr char kStandardStream[] = "-";

// Raw bytes through the standard streams: no newline translation.
void BinaryStandardStreams() {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
}

std::string AsText(const std::vector<uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

class FlashCommand final : public ReusableCommand<FlashCommand> {
public:
    std::string Name() const override { return "flash " + action_; }

    void Define(CLI::App &app) override {
        app.require_subcommand(1, 1);
        app.ignore_case();
        CLI::App *read = app.add_subcommand("read", "Read the flash into FILE (256 bytes)");
        read->add_option("file", file_,
                         "The file to write, replaced whole or not at all; '-' for standard "
                         "output")
            ->required();
        read->callback([this] { action_ = "read"; });
        CLI::App *write =
            app.add_subcommand("write", "Write FILE (1 to 256 bytes) to the flash from offset 0");
        write->add_option("file", file_, "The file to read; '-' for standard input")->required();
        write->add_flag("--verify", verify_, "Read the area back and compare");
        write->callback([this] { action_ = "write"; });
        CLI::App *dump =
            app.add_subcommand("dump", "Show the flash as a hexdump with offsets and ASCII");
        dump->add_option("file", file_, "Write the hexdump to FILE instead ('-': standard output)");
        dump->callback([this] { action_ = "dump"; });
    }

    // Files are read, or checked for writing, before any camera is touched;
    // a file to write is opened only when its bytes are there.
    void Prepare(PrepareContext &context) override {
        if (file_ == kStandardStream) BinaryStandardStreams();
        if (action_ == "write") {
            data_ = file_ == kStandardStream
                        ? ReadWholeStream(context.input.Take("flash data (flash write -)"),
                                          "<stdin>", kFlashBytes)
                        : ReadWholeFile(file_, kFlashBytes);
            if (data_.empty()) throw BadInput(Shown() + ": empty, nothing to write");
        } else if (file_ == kStandardStream) {
            if (context.json && action_ == "read") {
                throw BadInput("'-' and --json would both write to standard output");
            }
        } else if (!file_.empty()) {
            CheckWritableTarget(file_);
        }
    }

    void Run(Session &session) override {
        if (action_ == "write") {
            Write(session);
        } else if (action_ == "read") {
            ReadToFile(session);
        } else {
            Dump(session);
        }
    }

private:
    std::vector<uint8_t> Read(Session &session) {
        std::vector<uint8_t> bytes(kFlashBytes, 0);
        const int32_t got = ZMRA_NEED(session, ReadFlash)(bytes.data(), kFlashBytes);
        if (got != kFlashBytes) {
            throw Failure(ExitStatus::CameraFailure,
                          Name() + ": the camera gave " + std::to_string(got < 0 ? 0 : got) +
                              " of " + std::to_string(kFlashBytes) + " bytes");
        }
        return bytes;
    }

    void ReadToFile(Session &session) {
        const std::vector<uint8_t> bytes = Read(session);
        if (file_ == kStandardStream) {
            session.Out().Bytes(AsText(bytes));
            return;
        }
        WriteFileSafely(file_, AsText(bytes));
        session.Out().Result({{"command", Name()}, {"file", file_}, {"bytes", bytes.size()}},
                             Name() + ": " + std::to_string(bytes.size()) + " bytes to " + file_);
    }

    void Dump(Session &session) {
        const std::vector<uint8_t> bytes = Read(session);
        if (file_.empty() || file_ == kStandardStream) {
            session.Out().Result(
                {{"command", Name()}, {"bytes", bytes.size()}, {"data", HexString(bytes)}},
                Hexdump(bytes));
            return;
        }
        WriteFileSafely(file_, Hexdump(bytes) + "\n");
        session.Out().Result({{"command", Name()}, {"file", file_}, {"bytes", bytes.size()}},
                             Name() + ": hexdump of " + std::to_string(bytes.size()) +
                                 " bytes to " + file_);
    }

    void Write(Session &session) {
        const int32_t size = static_cast<int32_t>(data_.size());
        const int32_t written = ZMRA_NEED(session, WriteFlash)(data_.data(), size);
        if (written != size) {
            throw Failure(ExitStatus::CameraFailure,
                          Name() + ": the camera did not take the " + std::to_string(size) +
                              " bytes of " + Shown() + " (the flash may hold part of them)");
        }
        if (verify_) Verify(session);
        session.Out().Result({{"command", Name()},
                              {"file", file_},
                              {"bytes", size},
                              {"offset", 0},
                              {"verified", verify_},
                              {"data", HexString(data_)}},
                             Name() + ": " + std::to_string(size) + " bytes from " + Shown() +
                                 " at offset 0" + (verify_ ? ", read back and verified" : "") +
                                 ":\n" + Hexdump(data_));
    }

    void Verify(Session &session) {
        const std::vector<uint8_t> back = Read(session);
        size_t differing = 0;
        size_t first = 0;
        for (size_t i = data_.size(); i-- > 0;) {
            if (back[i] != data_[i]) {
                ++differing;
                first = i;
            }
        }
        if (differing == 0) return;
        char where[96];
        std::snprintf(where, sizeof where, "offset 0x%02zx reads 0x%02x, written 0x%02x", first,
                      back[first], data_[first]);
        throw Failure(ExitStatus::CameraFailure,
                      Name() + ": verify failed: " + std::to_string(differing) + " of " +
                          std::to_string(data_.size()) + " bytes differ; " + where);
    }

    std::string Shown() const { return file_ == kStandardStream ? "<stdin>" : file_; }

    std::string action_;
    std::string file_;
    bool verify_ = false;
    std::vector<uint8_t> data_;
};

}  // namespace

void AddFlashCommands(std::vector<CommandEntry> &commands) {
    commands.push_back({"flash", "Read, write or dump the camera's 256 flash bytes",
                        [] { return std::make_unique<FlashCommand>(); },
                        "'-' is standard output for read and dump, standard input for write. "
                        "A FILE that is a symbolic link is written through to its target; a "
                        "directory or a device is refused."});
}

}  // namespace zmractl
