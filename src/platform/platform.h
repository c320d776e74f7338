// The one header through which the library reaches the platform: the
// system's COM, DirectShow and kernel-streaming headers on Windows, this
// project's stand-in layer elsewhere.
#pragma once

#if defined(_WIN32)
#include "windows/win_platform.h"
#else
#include "linux/com_runtime.h"
#endif

#include <string>

// Wide text literals in the platform's wide character type.
#if defined(_WIN32)
#define ZMRA_WIDEN_(s) L##s
#else
#define ZMRA_WIDEN_(s) u##s
#endif
#define ZMRA_TEXT(s) ZMRA_WIDEN_(s)

namespace zmra {
using WideString = std::basic_string<WCHAR>;
}
