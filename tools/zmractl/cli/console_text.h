// Text for a console that cannot show UTF-8. zmractl writes UTF-8 ("→",
// names as the system gives them); where a Windows console refuses the
// UTF-8 code page, its streams go through AsciiStreamBuffer instead, so
// that the console shows "->" rather than the bytes of "→" in another
// code page. Files and pipes always get the UTF-8 unchanged.
#pragma once

#include <memory>
#include <streambuf>
#include <string>

namespace zmractl {

// `text` in ASCII: "→" as "->", "…" as "...", any other non-ASCII
// character (or a broken sequence) as "?". ASCII passes unchanged.
std::string AsciiText(const std::string &text);

// Writes what it is given to `target` in ASCII, as AsciiText does, also
// when a character's bytes arrive in separate writes.
class AsciiStreamBuffer final : public std::streambuf {
public:
    explicit AsciiStreamBuffer(std::streambuf *target) : target_(target) {}

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void Put(const std::string &text);

    std::streambuf *target_;
    std::string pending_;  // the bytes so far of a character not yet whole
    bool failed_ = false;
};

#if defined(_WIN32)
// For as long as it lives: a console on standard output or error is in the
// UTF-8 code page and gets zmractl's text as it is (or in ASCII where it
// refuses UTF-8); then the console is put back as it was.
class WindowsConsole {
public:
    WindowsConsole();
    ~WindowsConsole();
    WindowsConsole(const WindowsConsole &) = delete;
    WindowsConsole &operator=(const WindowsConsole &) = delete;

private:
    struct Setup;
    std::unique_ptr<Setup> setup_;
};
#endif

}  // namespace zmractl
