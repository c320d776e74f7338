/*
 * Both sides of every comparison are folded first, so only real letter differences count as
 * distance. DidYouMean wraps ClosestName, which scores each known name against the typed one and
 * hands back the winner in its own spelling, not the folded one.
 */
#include "service/name_match.h"

#include <algorithm>
#include <cctype>

namespace zmractl {
namespace {

// Levenshtein distance in a single row: until it is overwritten, row[j] holds the value for one
// letter less of `a`, and `diagonal` the one to its left. Swapped letters cost two, so "gian" is 2
// away from "gain".
size_t EditDistance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string FoldName(const std::string &name) {
    std::string folded;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ' || c == '\t') continue;
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

std::optional<std::string> ClosestName(const std::string &typed,
                                       const std::vector<std::string> &known) {
    const std::string wanted = FoldName(typed);
    if (wanted.empty()) return std::nullopt;
    // A slip of about one letter in three; short names get at least two.
    const size_t allowed = std::max<size_t>(2, wanted.size() / 3);
    std::optional<std::string> best;
    // Starting one above the limit makes the strict comparison below refuse anything farther; on a
    // tie the earlier known name stays.
    size_t bestDistance = allowed + 1;
    for (const std::string &name : known) {
        const std::string folded = FoldName(name);
        size_t distance = EditDistance(wanted, folded);
        // "bright" for "brightness": a prefix is as good as a slip.
        if (folded.rfind(wanted, 0) == 0 && wanted.size() >= 3) distance = std::min(distance, size_t{1});
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best;
}

std::string DidYouMean(const std::string &typed, const std::vector<std::string> &known) {
    const std::optional<std::string> closest = ClosestName(typed, known);
    return closest ? " (did you mean '" + *closest + "'?)" : std::string{};
}

}  // namespace zmractl
