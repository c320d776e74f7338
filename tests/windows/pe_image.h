// Reads the export and import tables of a PE file (a DLL or a program) from
// disk, without loading it: 32-bit and 64-bit images alike.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zmra::wintest {

struct PeTables {
    bool is64 = false;
    std::vector<std::string> exports;  // exported names, as the table lists them
    // Imported DLL name -> the names imported from it by name.
    std::map<std::string, std::vector<std::string>> imports;
};

// Nothing when the file cannot be read or is not a PE image.
std::optional<PeTables> ReadPeTables(const std::wstring &path);

}  // namespace zmra::wintest
