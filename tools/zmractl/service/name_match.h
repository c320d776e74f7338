// Names as people type them: case, '-', '_' and blanks do not matter, and
// a name that matches nothing is answered with the closest known one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zmractl {

// "White Balance", "white_balance" and "WHITE-BALANCE" all fold to
// "whitebalance"; a '.' is kept, so "pu.gain" stays apart from "gain".
std::string FoldName(const std::string &name);

// The known name closest to `typed` by edit distance over the folded
// forms, when it is close enough to be a likely typing slip.
std::optional<std::string> ClosestName(const std::string &typed,
                                       const std::vector<std::string> &known);

// " (did you mean 'brightness'?)", or empty when nothing is close.
std::string DidYouMean(const std::string &typed, const std::vector<std::string> &known);

}  // namespace zmractl
