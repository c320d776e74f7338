/*
 * Builds the names to look up in the DLL: ExportedName applies the decoration for the build's word
 * size, and ExpectedExportNames runs the whole ZMRA_TEST_EXPORTS list through it.
 */
#include "library_exports.h"

namespace zmra::wintest {

std::string ExportedName(const std::string &function, int argumentBytes) {
#if defined(_WIN64)
    (void)argumentBytes;
    return function;
#else
    return "_" + function + "@" + std::to_string(argumentBytes);
#endif
}

std::vector<std::string> ExpectedExportNames() {
    std::vector<std::string> names;
#define ZMRA_NAME(function, bytes) names.push_back(ExportedName("zMRAEAWB_" #function, bytes));
    ZMRA_TEST_EXPORTS(ZMRA_NAME)
#undef ZMRA_NAME
    return names;
}

}  // namespace zmra::wintest
