// JSON that zmractl is given (settings files, panel request bodies) parsed
// with bounds: a document nested deeper than kDeepestJson is refused before
// it is built, so that no input can exhaust the stack of the code that
// walks it, and a number beyond the range of a double (1e400) is refused
// naming its key, rather than surfacing as an unexpected failure.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace zmractl {

// Objects and arrays inside one another, the outermost counting as 1.
constexpr int kDeepestJson = 64;

// The document in `text`. Text that is not JSON throws the parser's own
// nlohmann::json::parse_error, as nlohmann::json::parse does; nesting
// deeper than kDeepestJson and a number out of range throw a BadInput
// Failure that says which.
nlohmann::json ParseJsonInput(const std::string &text);

// A JSON library error as people read it: "parse error at line 3, column 1:
// syntax error ..." without the library's "[json.exception.parse_error.101]"
// tag.
std::string JsonErrorText(const nlohmann::json::exception &error);

}  // namespace zmractl
