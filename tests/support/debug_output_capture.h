// Collects what the library writes to the debugger output while it lives,
// as narrow text (the library's messages are ASCII), on either platform:
// through the Linux stand-in's debug-output sink, or on Windows by
// catching the exception with which OutputDebugString hands its text to a
// debugger.
#pragma once

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/linux/device_registry.h"
#endif

namespace zmra::test {

class DebugOutputCapture {
public:
    DebugOutputCapture() { Start(); }
    ~DebugOutputCapture() { Stop(); }
    DebugOutputCapture(const DebugOutputCapture &) = delete;
    DebugOutputCapture &operator=(const DebugOutputCapture &) = delete;

    const std::vector<std::string> &Texts() const { return texts_; }

private:
    template <typename Unit>
    void Add(const Unit *text, size_t length) {
        std::string narrow;
        for (size_t i = 0; i < length && text[i] != 0; ++i) {
            const auto unit = static_cast<unsigned>(text[i]);
            narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        texts_.push_back(narrow);
    }

#if defined(_WIN32)
    // Windows raises the wide form first and falls back to the narrow one
    // when no one takes it; Wine raises only the narrow one. Taking the
    // exception here ends OutputDebugString without a debugger's help.
    static constexpr DWORD kWideText = 0x4001000A;    // DBG_PRINTEXCEPTION_WIDE_C
    static constexpr DWORD kNarrowText = 0x40010006;  // DBG_PRINTEXCEPTION_C

    static DebugOutputCapture *&Active() {
        static DebugOutputCapture *active = nullptr;
        return active;
    }

    static LONG CALLBACK Catch(EXCEPTION_POINTERS *info) {
        const EXCEPTION_RECORD *record = info->ExceptionRecord;
        DebugOutputCapture *capture = Active();
        if (capture == nullptr || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
        const auto length = static_cast<size_t>(record->ExceptionInformation[0]);
        const auto text = record->ExceptionInformation[1];
        if (record->ExceptionCode == kWideText) {
            capture->Add(reinterpret_cast<const wchar_t *>(text), length);
        } else if (record->ExceptionCode == kNarrowText) {
            capture->Add(reinterpret_cast<const char *>(text), length);
        } else {
            return EXCEPTION_CONTINUE_SEARCH;
        }
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    void Start() {
        Active() = this;
        handler_ = AddVectoredExceptionHandler(1, &DebugOutputCapture::Catch);
    }
    void Stop() {
        if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
        Active() = nullptr;
    }

    void *handler_ = nullptr;
#else
    void Start() {
        platform::SetDebugOutputSink(
            [this](const std::u16string &text) { Add(text.data(), text.size()); });
    }
    void Stop() { platform::SetDebugOutputSink(nullptr); }
#endif

    std::vector<std::string> texts_;
};

}  // namespace zmra::test
