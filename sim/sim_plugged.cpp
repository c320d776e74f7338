/*
 * Builds one flag per simulated camera from the numbers in a text file. PluggedCameras opens the
 * file afresh on each call and hands its text to ParsePlugged, which cuts it into words; nothing
 * is kept between calls. No path or a file that cannot be opened gives all true, whereas an empty
 * file gives all false.
 */
#include "sim_plugged.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zmra::sim {
namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

// A whole decimal number of at most two digits, or 0.
int CameraNumber(const std::string &word) {
    if (word.empty() || word.size() > 2) return 0;
    int number = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

std::string PluggedFile() {
    const char *value = std::getenv(kPluggedVariable);
    return value == nullptr ? std::string{} : std::string(value);
}

std::vector<bool> ParsePlugged(const std::string &text, int count) {
    std::vector<bool> plugged(static_cast<size_t>(count > 0 ? count : 0), false);
    std::string word;
    // Runs one step past the end so that a last word with no separator after it still counts:
    // "1,3" with a count of 3 gives true, false, true.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsSeparator(text[i])) {
            word += text[i];
            continue;
        }
        const int number = CameraNumber(word);
        if (number >= 1 && number <= count) plugged[static_cast<size_t>(number - 1)] = true;
        word.clear();
    }
    return plugged;
}

std::vector<bool> PluggedCameras(int count) {
    const std::vector<bool> all(static_cast<size_t>(count > 0 ? count : 0), true);
    const std::string path = PluggedFile();
    if (path.empty()) return all;
    std::ifstream file(path, std::ios::binary);
    if (!file) return all;
    // A few numbers; anything longer is not such a file's business.
    std::string text;
    std::istreambuf_iterator<char> next(file), end;
    for (size_t n = 0; next != end && n < 4096; ++next, ++n) text += *next;
    return ParsePlugged(text, count);
}

}  // namespace zmra::sim
