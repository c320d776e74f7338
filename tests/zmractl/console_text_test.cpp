// What a Windows console that refuses UTF-8 is given: zmractl's UTF-8 in
// ASCII, the same whether a character arrives whole or byte by byte.
#include "cli/console_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct Case {
    const char *name;
    std::string utf8;
    std::string ascii;
};

const Case kCases[] = {
    {"AsciiUnchanged", "gain: 2 (0x02)\n", "gain: 2 (0x02)\n"},
    {"Arrow", "gain: set 2 \xE2\x86\x92 camera holds 1.9375", "gain: set 2 -> camera holds 1.9375"},
    {"Ellipsis", "pu.contrast (1) \xE2\x80\xA6", "pu.contrast (1) ..."},
    {"OtherCharactersAsQuestionMarks", "Kamera f\xC3\xBCr \xE6\x97\xA5\xF0\x9F\x93\xB7", "Kamera f?r ??"},
    {"StrayContinuationByte", "a\x80z", "a?z"},
    {"SequenceCutShortByAnother", "a\xE2\x86z", "a?z"},
    {"SequenceCutShortAtTheEnd", "a\xE2\x86", "a?"},
    {"ByteThatStartsNothing", "a\xFFz", "a?z"},
};

class ConsoleTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleTextTest, AsciiText) {
    EXPECT_EQ(zmractl::AsciiText(GetParam().utf8), GetParam().ascii);
}

TEST_P(ConsoleTextTest, StreamWrittenWholeOrByteByByte) {
    for (bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "whole");
        std::ostringstream target;
        zmractl::AsciiStreamBuffer ascii(target.rdbuf());
        std::ostream stream(&ascii);
        if (byteByByte) {
            for (char c : GetParam().utf8) stream << c << std::flush;
        } else {
            stream << GetParam().utf8;
        }
        stream.flush();
        // A sequence cut short at the end is held until the next byte.
        std::string expected = GetParam().ascii;
        if (std::string(GetParam().name) == "SequenceCutShortAtTheEnd") expected.pop_back();
        EXPECT_EQ(target.str(), expected);
        EXPECT_TRUE(stream.good());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleTextTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

}  // namespace
