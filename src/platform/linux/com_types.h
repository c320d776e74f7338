// Basic types, result codes and GUIDs of the component object model, as the
// library and the simulated camera use them. Linux has no COM; this layer
// stands in for it with the same names and shapes.
#pragma once

#include <cstdint>
#include <cstring>

#define STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT
// Keeps a symbol exported even when the library is built with hidden visibility.
#define ZMRA_PLATFORM_API __attribute__((visibility("default")))

// Signed, so that codes with the top bit set are negative, which is what SUCCEEDED and FAILED
// test.
typedef int32_t HRESULT;
// Fixed at 32 bits, because long has 64 bits on 64-bit Linux and would change the size of every
// structure that uses it.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int32_t BOOL;
typedef int64_t LONGLONG;
typedef int64_t REFERENCE_TIME;
typedef uint16_t VARTYPE;
// 16-bit units to match the COM text layout. Linux wchar_t has 32 bits, so literals are written
// u"..." and not L"...".
typedef char16_t WCHAR;
typedef char16_t OLECHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef const OLECHAR *LPCOLESTR;
typedef OLECHAR *BSTR;
typedef void *LPVOID;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID &REFGUID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

// Comparing raw bytes works because 4 + 2 + 2 + 8 fills all 16 bytes, with no padding to differ.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT S_OK = 0;
// Counts as success under SUCCEEDED, so code that needs the full result must compare with S_OK.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Variant types used by property bags.
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_BSTR = 8;

// The four 16-bit fields fill 8 bytes, so the union starts at offset 8. Read a union member only
// when vt names it.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        BSTR bstrVal;
        LONG lVal;
        LONGLONG llVal;
    };
};
