// The camera lock on Windows: a named mutex per device path.
#include "platform/camera_lock.h"

#include <cstdint>
#include <cwctype>
#include <string>

namespace zmra {
namespace {

// In the session's namespace, as the camera is one user's at a time.
constexpr wchar_t kNamePrefix[] = L"Local\\zMRAEAWBCtrl camera ";
// Object names are at most MAX_PATH characters; a longer path is cut and
// its whole text kept as a hash, so two long paths still differ.
constexpr size_t kLongestName = MAX_PATH - 1;
constexpr size_t kHashDigits = 16;

std::wstring HashText(const std::wstring &text) {
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (wchar_t unit : text) {
        hash ^= static_cast<uint16_t>(unit);
        hash *= 0x100000001b3ull;
    }
    std::wstring digits(kHashDigits, L'0');
    for (size_t i = 0; i < kHashDigits; ++i) digits[kHashDigits - 1 - i] = L"0123456789abcdef"[(hash >> (4 * i)) & 0xF];
    return digits;
}

// Device paths are compared without regard to case, and a backslash is the
// one character an object name may not hold.
std::wstring MutexName(const WCHAR *path, size_t length) {
    std::wstring key(path, length);
    for (wchar_t &unit : key) unit = unit == L'\\' ? L'/' : static_cast<wchar_t>(std::towlower(unit));
    std::wstring name = std::wstring(kNamePrefix) + key;
    if (name.size() > kLongestName) {
        name.resize(kLongestName - kHashDigits - 1);
        name += L' ';
        name += HashText(key);
    }
    return name;
}

}  // namespace

void CameraLock::Open(IBaseFilter *, const WCHAR *path, size_t length) {
    Close();
    if (path == nullptr || length == 0) return;
    try {
        handle_ = CreateMutexW(nullptr, FALSE, MutexName(path, length).c_str());
    } catch (...) {
        handle_ = nullptr;  // no memory for the name: no lock
    }
}

void CameraLock::Close() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

bool CameraLock::Acquire() {
    if (handle_ == nullptr) return false;
    const DWORD waited = WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    // Abandoned: its holder ended without letting go; the mutex is ours now.
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

void CameraLock::Release() {
    if (handle_ != nullptr) ReleaseMutex(static_cast<HANDLE>(handle_));
}

}  // namespace zmra
