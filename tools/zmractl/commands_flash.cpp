// flash read FILE, flash write FILE, flash dump: the 256 bytes of the
// camera's flash area that the library serves.
#include "command_registry.h"
#include "file_io.h"
#include "hexdump.h"
#include "session.h"
#include "text_format.h"

#include <memory>
#include <vector>

namespace zmractl {
namespace {

// What one library call moves at most: the whole area.
constexpr int32_t kFlashBytes = 256;

// One object serves one planned command, in a fixed order: parsing sets action_ and file_, Prepare
// fills data_ or creates writer_, and Run uses them. Run relies on Prepare having succeeded: for a
// read it uses writer_ without a null check.
class FlashCommand final : public Command {
public:
    // Complete only after parsing, when a subcommand's callback has set action_; before that it is
    // "flash " with nothing after it.
    std::string Name() const override { return "flash " + action_; }

    void Define(CLI::App &app) override {
        // Exactly one subcommand, so action_ is one of the three words by the time Prepare runs,
        // and the final else in Run can only mean dump.
        app.require_subcommand(1, 1);
        CLI::App *read = app.add_subcommand("read", "Read the flash into FILE (256 bytes)");
        read->add_option("file", file_, "The file to write; replaced whole or not at all")
            ->required();
        read->callback([this] { action_ = "read"; });
        CLI::App *write =
            app.add_subcommand("write", "Write FILE (1 to 256 bytes) to the flash from offset 0");
        write->add_option("file", file_, "The file to read")->required();
        write->callback([this] { action_ = "write"; });
        CLI::App *dump =
            app.add_subcommand("dump", "Show the flash as a hexdump with offsets and ASCII");
        dump->callback([this] { action_ = "dump"; });
    }

    // Files are read, or made ready for writing, before any camera is touched.
    void Prepare() override {
        if (action_ == "write") {
            data_ = ReadWholeFile(file_, kFlashBytes);
            // Refused here, so that an empty file ends the run while it is still being planned.
            if (data_.empty()) throw BadInput(file_ + ": empty, nothing to write");
        } else if (action_ == "read") {
            writer_ = std::make_unique<AtomicFileWriter>(file_);
        }
    }

    void Run(Session &session) override {
        if (action_ == "write") {
            Write(session);
            return;
        }
        const std::vector<uint8_t> bytes = Read(session);
        if (action_ == "read") {
            // Reached only with all 256 bytes in hand, since Read throws on a short count; a
            // failed read commits nothing to the file.
            writer_->Commit(bytes);
            session.Out().Result(
                {{"command", Name()}, {"file", file_}, {"bytes", bytes.size()}},
                Name() + ": " + std::to_string(bytes.size()) + " bytes to " + file_);
        } else {
            // In JSON the bytes themselves go out as a hex string; a read reports only their
            // number and the file.
            session.Out().Result(
                {{"command", Name()}, {"bytes", bytes.size()}, {"data", HexString(bytes)}},
                Hexdump(bytes));
        }
    }

private:
    std::vector<uint8_t> Read(Session &session) {
        std::vector<uint8_t> bytes(kFlashBytes, 0);
        const int32_t got = ZMRA_NEED(session, ReadFlash)(bytes.data(), kFlashBytes);
        // A short read is a failure, so the zeros the buffer started with are never passed off as
        // flash contents. A negative count is shown as 0 in the message.
        if (got != kFlashBytes) {
            throw Failure(ExitStatus::CameraFailure,
                          Name() + ": the camera gave " + std::to_string(got < 0 ? 0 : got) +
                              " of " + std::to_string(kFlashBytes) + " bytes");
        }
        return bytes;
    }

    void Write(Session &session) {
        const int32_t size = static_cast<int32_t>(data_.size());
        const int32_t written = ZMRA_NEED(session, WriteFlash)(data_.data(), size);
        // Any count other than the full size fails, negative ones included. Nothing is rolled
        // back, hence the warning in the message.
        if (written != size) {
            throw Failure(ExitStatus::CameraFailure,
                          Name() + ": the camera did not take the " + std::to_string(size) +
                              " bytes of " + file_ + " (the flash may hold part of them)");
        }
        session.Out().Result({{"command", Name()}, {"file", file_}, {"bytes", size}},
                             Name() + ": " + std::to_string(size) + " bytes from " + file_);
    }

    std::string action_;
    std::string file_;
    std::vector<uint8_t> data_;
    std::unique_ptr<AtomicFileWriter> writer_;
};

}  // namespace

void AddFlashCommands(std::vector<CommandEntry> &commands) {
    // The factory makes a new object per use, so "flash read a + flash read b" keeps two separate
    // file names and writers.
    commands.push_back({"flash", "Read, write or dump the camera's 256 flash bytes",
                        [] { return std::make_unique<FlashCommand>(); }});
}

}  // namespace zmractl
