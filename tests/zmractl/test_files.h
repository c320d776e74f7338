// Files and directories of the zmractl tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zmractl::test {

namespace fs = std::filesystem;

// The whole file, as bytes in a string.
inline std::string FileText(const fs::path &path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A directory of this test's own: one level below the temporary
// directory, whatever the parameterised test's name holds.
inline fs::path TestDirectory(const std::string &prefix) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        prefix + std::to_string(getpid()) + "_" + test->test_suite_name() + "_" + test->name();
    for (char &c : name) {
        if (c == '/') c = '_';
    }
    return fs::temp_directory_path() / name;
}

}  // namespace zmractl::test
