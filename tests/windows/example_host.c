/* A minimal host: loads zMRAEAWBCtrl.dll by name, lists the cameras and
 * switches automatic exposure on for the first one. */
#include <windows.h>
#include <stdint.h>
#include <stdio.h>

/* 32-bit: the decorated stdcall names; 64-bit: the plain names. */
#ifdef _WIN64
#define EXPORT_NAME(function, argumentBytes) #function
#else
/* Adjacent string literals join, so EXPORT_NAME(zMRAEAWB_EnumDevice, 4) becomes
   "_zMRAEAWB_EnumDevice@4". The number must match the argument bytes of the function, or the
   lookup finds nothing. */
#define EXPORT_NAME(function, argumentBytes) "_" #function "@" #argumentBytes
#endif

/* The calling convention must match the DLL's: with 32-bit stdcall the called function removes the
   arguments, so a mismatch would upset the stack. */
typedef int32_t(__stdcall *EnumDeviceFn)(int32_t *deviceCount);
typedef int32_t(__stdcall *GetDevicenameFn)(int32_t index, wchar_t *buffer, int32_t bufferLength);
typedef int32_t(__stdcall *SelectDeviceFn)(int32_t index);
typedef int32_t(__stdcall *EnableAEFn)(void);
typedef int32_t(__stdcall *GetExposureTimeFn)(int32_t sensorSelect, float *milliseconds);

int main(void) {
    HMODULE dll = LoadLibraryW(L"zMRAEAWBCtrl.dll");
    if (dll == NULL) {
        fprintf(stderr, "cannot load zMRAEAWBCtrl.dll (error %lu)\n", GetLastError());
        return 1;
    }
    /* The step through void * avoids the warning some compilers give for a direct cast between
       function pointer types. */
    EnumDeviceFn enumDevice = (EnumDeviceFn)(void *)GetProcAddress(dll, EXPORT_NAME(zMRAEAWB_EnumDevice, 4));
    GetDevicenameFn getDevicename =
        (GetDevicenameFn)(void *)GetProcAddress(dll, EXPORT_NAME(zMRAEAWB_GetDevicename, 12));
    SelectDeviceFn selectDevice = (SelectDeviceFn)(void *)GetProcAddress(dll, EXPORT_NAME(zMRAEAWB_SelectDevice, 4));
    EnableAEFn enableAE = (EnableAEFn)(void *)GetProcAddress(dll, EXPORT_NAME(zMRAEAWB_EnableAE, 0));
    GetExposureTimeFn getExposureTime =
        (GetExposureTimeFn)(void *)GetProcAddress(dll, EXPORT_NAME(zMRAEAWB_GetExposureTime, 8));
    if (!enumDevice || !getDevicename || !selectDevice || !enableAE || !getExposureTime) {
        fprintf(stderr, "zMRAEAWBCtrl.dll lacks a function\n");
        FreeLibrary(dll);
        return 1;
    }

    /* Enumeration has to run on a thread with COM initialised; the DLL did that for this thread
       when it was loaded here. */
    int32_t count = 0;
    int32_t result = enumDevice(&count);
    printf("EnumDevice: %d, %d camera(s)\n", (int)result, (int)count);
    for (int32_t i = 0; result == 0 && i < count; ++i) {
        wchar_t name[256];
        /* The length counts wchar_t elements, not bytes. */
        if (getDevicename(i, name, 256) == 0) printf("  %d: %ls\n", (int)i, name);
    }
    if (result == 0 && count > 0) {
        printf("SelectDevice(0): %d\n", (int)selectDevice(0));
        printf("EnableAE: %d\n", (int)enableAE());
        float milliseconds = 0.0f;
        result = getExposureTime(0, &milliseconds);
        printf("GetExposureTime: %d, %.3f ms\n", (int)result, milliseconds);
    }

    FreeLibrary(dll); /* releases the cameras */
    /* Also reached when a control failed: results appear only in the printed text, and exit code 1
       is kept for a DLL that did not load or lacks a function. */
    return 0;
}
