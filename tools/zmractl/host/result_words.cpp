// One table from result code to words, for every message zmractl prints;
// the Python package reads the same table.
#include "host/result_words.h"

namespace zmractl {
namespace {

struct ResultText {
    int32_t code;
    const char *words;
};

// kResultTexts and kOtherResultWords, from python/zmra/result_words.txt.
#include "result_words_table.inc"

}  // namespace

std::string ResultWords(int32_t code) {
    for (const ResultText &text : kResultTexts) {
        if (text.code == code) return text.words;
    }
    return kOtherResultWords;
}

std::string DescribeResult(int32_t code) {
    return ResultWords(code) + " (" + std::to_string(code) + ")";
}

}  // namespace zmractl
