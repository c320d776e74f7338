// BSTR and VARIANT, as far as property bags need them. A BSTR is a counted
// wide string: its length in bytes sits in the 32 bits before the text.
#include "com_runtime.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kPrefix = sizeof(uint32_t);

size_t TextLength(const OLECHAR *text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}
}  // namespace

// A null text gives a zeroed string of the given length. For length 3 the block is 4 + 4 * 2 = 12
// bytes, the prefix holds 6, and the caller gets the address 4 bytes in. The terminator is
// allocated but not counted.
extern "C" BSTR SysAllocStringLen(const OLECHAR *text, uint32_t length) {
    auto *block = static_cast<unsigned char *>(std::malloc(kPrefix + (size_t{length} + 1) * sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    const uint32_t bytes = length * static_cast<uint32_t>(sizeof(OLECHAR));
    std::memcpy(block, &bytes, kPrefix);
    BSTR result = reinterpret_cast<BSTR>(block + kPrefix);
    if (text != nullptr) std::memcpy(result, text, size_t{length} * sizeof(OLECHAR));
    else std::memset(result, 0, size_t{length} * sizeof(OLECHAR));
    result[length] = 0;
    return result;
}

extern "C" BSTR SysAllocString(const OLECHAR *text) {
    if (text == nullptr) return nullptr;
    return SysAllocStringLen(text, static_cast<uint32_t>(TextLength(text)));
}

// Steps back over the prefix to the address malloc returned, so it accepts only strings made by
// the two functions above.
extern "C" void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(reinterpret_cast<unsigned char *>(text) - kPrefix);
}

// Reads the stored count instead of scanning, so a NUL inside the text does not shorten the
// result.
extern "C" uint32_t SysStringLen(BSTR text) {
    if (text == nullptr) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char *>(text) - kPrefix, kPrefix);
    return bytes / static_cast<uint32_t>(sizeof(OLECHAR));
}

extern "C" void VariantInit(VARIANT *value) {
    if (value == nullptr) return;
    std::memset(value, 0, sizeof(*value));
    value->vt = VT_EMPTY;
}

extern "C" HRESULT VariantClear(VARIANT *value) {
    if (value == nullptr) return E_INVALIDARG;
    // Only a string is owned. Zeroing afterwards leaves VT_EMPTY, so a second clear frees nothing.
    if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
    std::memset(value, 0, sizeof(*value));
    value->vt = VT_EMPTY;
    return S_OK;
}
