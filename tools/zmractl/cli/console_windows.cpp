// The Windows console for zmractl's run (console_text.h).
#include "cli/console_text.h"

#include <iostream>
#include <optional>
#include <string>

#include <windows.h>

namespace zmractl {
namespace {

// What zmractl writes to a console. zmractl writes UTF-8; the C runtime
// would hand a console those bytes through its own text translation (which
// under Wine shows "→" as "â" even in the UTF-8 code page), so the text goes
// to the console as UTF-16 (WriteConsoleW), whole characters at a time.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}
    ~ConsoleBuffer() override { Write(); }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        bytes_ += traits_type::to_char_type(c);
        return bytes_.size() < kChunk || Write() ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char *text, std::streamsize count) override {
        bytes_.append(text, static_cast<size_t>(count));
        return bytes_.size() < kChunk || Write() ? count : 0;
    }
    int sync() override { return Write() ? 0 : -1; }

private:
    static constexpr size_t kChunk = 4096;

    // The bytes up to the last whole character: a character whose bytes
    // have not all come waits for the rest.
    size_t WholeLength() const {
        size_t end = bytes_.size();
        for (size_t back = 1; back <= 3 && back <= bytes_.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes_[bytes_.size() - back]);
            if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
            const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (length > back) end = bytes_.size() - back;
            break;
        }
        return end;
    }

    bool Write() {
        const size_t whole = WholeLength();
        if (whole == 0) return true;
        const int length = static_cast<int>(whole);
        std::wstring wide(static_cast<size_t>(
                              MultiByteToWideChar(CP_UTF8, 0, bytes_.data(), length, nullptr, 0)),
                          L'\0');
        MultiByteToWideChar(CP_UTF8, 0, bytes_.data(), length, wide.data(),
                            static_cast<int>(wide.size()));
        bytes_.erase(0, whole);
        DWORD written = 0;
        return wide.empty() || (WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()),
                                              &written, nullptr) != 0 &&
                                written == wide.size());
    }

    HANDLE console_;
    std::string bytes_;
};

// A console on standard output or error is switched to the UTF-8 code page
// for the run (and to the escape sequences that a live view redraws its
// line with) and gets zmractl's text through a ConsoleBuffer; a console
// that refuses UTF-8 gets the text in ASCII ("->"). At the end the console
// is put back as it was. Files and pipes get the UTF-8 bytes unchanged.
class ConsoleSetup {
public:
    ConsoleSetup() {
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        const bool errConsole = GetConsoleMode(err, &mode) != 0;
        const bool outConsole = GetConsoleMode(out, &mode) != 0;
        if (!outConsole && !errConsole) return;
        codePage_ = GetConsoleOutputCP();
        const bool ascii = codePage_ != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) == 0;
        if (outConsole) {
            outMode_ = mode;
            SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
            out_.emplace(std::cout, out, ascii);
        }
        if (errConsole) err_.emplace(std::cerr, err, ascii);
    }
    ~ConsoleSetup() {
        out_.reset();
        err_.reset();
        if (codePage_ != 0) SetConsoleOutputCP(codePage_);
        if (outMode_) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), *outMode_);
    }
    ConsoleSetup(const ConsoleSetup &) = delete;
    ConsoleSetup &operator=(const ConsoleSetup &) = delete;

private:
    // A standard stream that writes to its console while this lives.
    class ConsoleStream {
    public:
        ConsoleStream(std::ostream &stream, HANDLE console, bool ascii)
            : stream_(stream), console_(console), ascii_(&console_) {
            stream_.flush();
            original_ = stream_.rdbuf(ascii ? static_cast<std::streambuf *>(&ascii_) : &console_);
        }
        ~ConsoleStream() {
            stream_.flush();
            stream_.rdbuf(original_);
        }
        ConsoleStream(const ConsoleStream &) = delete;
        ConsoleStream &operator=(const ConsoleStream &) = delete;

    private:
        std::ostream &stream_;
        ConsoleBuffer console_;
        AsciiStreamBuffer ascii_;
        std::streambuf *original_ = nullptr;
    };

    UINT codePage_ = 0;
    std::optional<DWORD> outMode_;
    std::optional<ConsoleStream> out_;
    std::optional<ConsoleStream> err_;
};

}  // namespace

struct WindowsConsole::Setup {
    ConsoleSetup console;
};

WindowsConsole::WindowsConsole() : setup_(std::make_unique<Setup>()) {}

WindowsConsole::~WindowsConsole() = default;

}  // namespace zmractl
