// One table from result code to words, for every message zmractl prints.
#include "result_words.h"

#include "zMRAEAWBCtrl.h"

namespace zmractl {
namespace {

struct ResultText {
    int32_t code;
    const char *words;
};

// Codes the library can return, with their words. A new code needs a row here, or ResultWords
// falls through to its last line.
constexpr ResultText kResultTexts[] = {
    {ZMRA_OK, "success"},
    {ZMRA_ERR_ENUMERATION, "the system's device enumeration failed"},
    {ZMRA_ERR_BAD_ARGUMENT, "bad argument, or a value the camera cannot take"},
    {ZMRA_ERR_BAD_INDEX, "device index out of range"},
    {ZMRA_ERR_SENSOR_TYPE, "the sensor type is neither 0 nor 1"},
    {ZMRA_ERR_READ, "register read failed"},
    {ZMRA_ERR_WRITE, "register write failed"},
    {ZMRA_ERR_PROPERTY_READ, "property read failed"},
    {ZMRA_ERR_PROPERTY_WRITE, "property write failed"},
    {ZMRA_ERR_GUARD_CODE, "wrong guard code"},
};

}  // namespace

std::string ResultWords(int32_t code) {
    for (const ResultText &text : kResultTexts) {
        if (text.code == code) return text.words;
    }
    return "unknown result code";
}

// The number follows the words, so a code without a row can still be told from other unknown ones:
// both share the same words but differ in the brackets.
std::string DescribeResult(int32_t code) {
    return ResultWords(code) + " (" + std::to_string(code) + ")";
}

}  // namespace zmractl
