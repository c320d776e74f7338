// The debugger output: wide text handed to whatever sink is attached.
#include "device_registry.h"

#include <utility>

namespace {
zmra::platform::DebugOutputSink &Sink() {
    static zmra::platform::DebugOutputSink sink;
    return sink;
}
}  // namespace

namespace zmra::platform {
void SetDebugOutputSink(DebugOutputSink sink) { Sink() = std::move(sink); }
}  // namespace zmra::platform

extern "C" void OutputDebugStringW(LPCWSTR text) {
    if (text == nullptr || !Sink()) return;
    try {
        Sink()(std::u16string(text));
    } catch (...) {
        // The debugger output never fails its caller.
    }
}
