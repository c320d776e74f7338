// The COM run-time functions of this layer: apartments, object creation,
// BSTR and VARIANT handling, and the debugger output.
#pragma once

#include "com_interfaces.h"

extern "C" {
// Apartments are counted per thread. CoCreateInstance fails with
// CO_E_NOTINITIALIZED on a thread that has none, as on Windows.
ZMRA_PLATFORM_API HRESULT CoInitializeEx(void *reserved, DWORD coInit);
ZMRA_PLATFORM_API void CoUninitialize();

// Creates the objects this layer provides; the only class is the system
// device enumerator.
ZMRA_PLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context,
                                           REFIID riid, void **object);

ZMRA_PLATFORM_API BSTR SysAllocString(const OLECHAR *text);
ZMRA_PLATFORM_API BSTR SysAllocStringLen(const OLECHAR *text, uint32_t length);
ZMRA_PLATFORM_API void SysFreeString(BSTR text);
ZMRA_PLATFORM_API uint32_t SysStringLen(BSTR text);

ZMRA_PLATFORM_API void VariantInit(VARIANT *value);
ZMRA_PLATFORM_API HRESULT VariantClear(VARIANT *value);

// Hands a NUL-terminated wide text to the debug-output sink.
ZMRA_PLATFORM_API void OutputDebugStringW(LPCWSTR text);
}
