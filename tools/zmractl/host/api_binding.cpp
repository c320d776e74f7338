// Binding the export table by name. The byte count of a 32-bit decorated
// name ("_zMRAEAWB_GetColorGain@16") follows from the slot's type: under
// stdcall every argument takes whole 4-byte stack slots.
#include "host/library_loader.h"

#include <cstddef>

namespace zmractl {
namespace {

template <class Function>
struct ArgumentBytes;

template <class Result, class... Arguments>
struct ArgumentBytes<Result(ZMRA_CALL *)(Arguments...)> {
    static constexpr size_t kSlot = 4;
    static constexpr int value =
        static_cast<int>((0 + ... + ((sizeof(Arguments) + kSlot - 1) / kSlot * kSlot)));
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(ArgumentBytes<decltype(&zMRAEAWB_DisableAWB)>::value == 0, "no arguments: @0");
static_assert(ArgumentBytes<decltype(&zMRAEAWB_GetColorGain)>::value == 16, "four slots: @16");
#endif

template <class Function>
void Bind(LoadedLibrary &library, Function &slot, const char *name) {
    slot = reinterpret_cast<Function>(library.Export(name, ArgumentBytes<Function>::value));
}

}  // namespace

std::string LibraryLoadFailure(const std::string &error) {
    return "cannot load the library: " + error + " (name it with --library PATH or " + kLibraryVariable + ")";
}

ZmraApi BindApi(LoadedLibrary &library) {
    ZmraApi api;
#define ZMRA_BIND(export) Bind(library, api.export, "zMRAEAWB_" #export);
    ZMRA_EXPORT_LIST(ZMRA_BIND)
#undef ZMRA_BIND
    return api;
}

}  // namespace zmractl
