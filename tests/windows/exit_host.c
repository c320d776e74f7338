/* A host that ends without unloading the library, with a camera selected:
 * the library's unload then runs as the process ends. */
#include <windows.h>
#include <stdint.h>
#include <stdio.h>

#ifdef _WIN64
#define EXPORT_NAME(function, argumentBytes) #function
#else
#define EXPORT_NAME(function, argumentBytes) "_" #function "@" #argumentBytes
#endif

typedef int32_t(__stdcall *EnumDeviceFn)(int32_t *deviceCount);
typedef int32_t(__stdcall *SelectDeviceFn)(int32_t index);
typedef int32_t(__stdcall *EnableAEFn)(void);

int main(void) {
    HMODULE dll = LoadLibraryW(L"zMRAEAWBCtrl.dll");
    if (dll == NULL) return 1;
    EnumDeviceFn enumDevice = (EnumDeviceFn)(void *)GetProcAddress(dll, EXPORT_NAME(zMRAEAWB_EnumDevice, 4));
    SelectDeviceFn selectDevice = (SelectDeviceFn)(void *)GetProcAddress(dll, EXPORT_NAME(zMRAEAWB_SelectDevice, 4));
    EnableAEFn enableAE = (EnableAEFn)(void *)GetProcAddress(dll, EXPORT_NAME(zMRAEAWB_EnableAE, 0));
    if (!enumDevice || !selectDevice || !enableAE) return 2;
    int32_t count = 0;
    const int32_t result = enumDevice(&count);
    printf("EnumDevice %d count %d\n", (int)result, (int)count);
    printf("SelectDevice %d\n", (int)selectDevice(0));
    printf("EnableAE %d\n", (int)enableAE());
    fflush(stdout);
    return 0; /* no FreeLibrary */
}
