// flash read FILE, flash write FILE [--verify], flash dump [FILE]: the 256
// bytes of the camera's flash area that the library serves. '-' is
// standard output for read and dump, standard input for write.
#include "cli/command_registry.h"
#include "service/file_io.h"
#include "cli/hexdump.h"
#include "cli/session.h"
#include "service/text_format.h"

#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace zmractl {
namespace {

// What one library call moves at most: the whole area.
constexpr size_t kFlashBytes = 256;
constexpr char kStandardStream[] = "-";

// Raw bytes through the standard streams: no newline translation.
void BinaryStandardStreams() {
#if defined(_WIN32)
    // In text mode Windows writes each 0x0A byte as 0x0D 0x0A and can take 0x1A as the end of
    // input, which would corrupt binary data. This must run before the first byte passes through
    // either stream.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
}

// Copies byte for byte, zero bytes included, since the string carries its own length.
std::string AsText(const std::vector<uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

// One class serves all three actions. The callback of the chosen subcommand sets action_ while the
// arguments are parsed, and Name, Prepare and Run then go by it.
class FlashCommand final : public ReusableCommand<FlashCommand> {
public:
    std::string Name() const override { return "flash " + action_; }

    void Define(CLI::App &app) override {
        // Exactly one subcommand is required, so action_ is set by the time Prepare and Run look
        // at it.
        app.require_subcommand(1, 1);
        // Comes before the subcommands are added because CLI11 hands the setting down to a
        // subcommand when it is created.
        app.ignore_case();
        CLI::App *read = app.add_subcommand("read", "Read the flash into FILE (256 bytes)");
        // The three subcommands bind the same file_, which works because only one of them can be
        // given.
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
        // Not required, unlike the other two: an empty file_ means that the hexdump is the
        // command's own output.
        dump->add_option("file", file_, "Write the hexdump to FILE instead ('-': standard output)");
        dump->callback([this] { action_ = "dump"; });
    }

    // Files are read, or checked for writing, before any camera is touched;
    // a file to write is opened only when its bytes are there.
    void Prepare(PrepareContext &context) override {
        if (file_ == kStandardStream) BinaryStandardStreams();
        if (action_ == "write") {
            // The bytes stay in data_ until Run, so unreadable input stops the run before the
            // camera is written to.
            data_ = file_ == kStandardStream
                        ? ReadWholeStream(context.input.Take("flash data (flash write -)"),
                                          "<stdin>", kFlashBytes)
                        : ReadWholeFile(file_, kFlashBytes);
            if (data_.empty()) throw BadInput(Shown() + ": empty, nothing to write");
        } else if (file_ == kStandardStream) {
            // Only read clashes with --json, because it sends raw bytes. A dump to '-' goes out as
            // a normal result and has a JSON form of its own.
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
    std::vector<uint8_t> Read(Session &session) { return session.Service().ReadFlash(session.Camera()); }

    void ReadToFile(Session &session) {
        const std::vector<uint8_t> bytes = Read(session);
        // The raw bytes go out alone; a summary line would end up in the middle of the data of
        // whoever reads the stream.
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
        // No FILE and '-' mean the same here: the dump is the result itself, as text or, in JSON,
        // as one hex string.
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
        // The limit given to the readers in Prepare keeps the size far below what int32_t holds.
        const int32_t size = static_cast<int32_t>(data_.size());
        // The result below says "verified" from the flag alone, so it relies on WriteFlash to
        // throw when the bytes read back differ.
        session.Service().WriteFlash(session.Camera(), data_, verify_);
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

    // Names the source of a write in messages. The read and dump reports use file_ directly, since
    // '-' means standard output for them.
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
