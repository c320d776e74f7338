// Forming a camera's display name from its friendly name and device path.
#include "support/cases.h"
#include "devices/display_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using zmra::WideString;
using zmra::devices::FormDisplayName;

namespace {

// Runs a table of friendly names and device paths through both ways of forming a display name, one
// returning a new string and one writing over an existing string, and expects the same text from
// each. Wide builds the inputs from char text and Narrow turns the results back, so the table can
// hold plain literals. A last test compares wide strings directly, because Narrow would turn its
// units into question marks.
std::string Narrow(const WideString &text) {
    std::string out;
    for (auto unit : text) out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}

WideString Wide(const std::string &text) { return WideString(text.begin(), text.end()); }

struct NameCase {
    const char *name;
    const char *friendlyName;
    std::optional<std::string> devicePath;
    const char *expected;
};
void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class DisplayNameTest : public ::testing::TestWithParam<NameCase> {};

// A null devicePath stays an empty optional and is distinct from an empty string: NoPath expects
// "USB Camera", while EmptyPath expects "USB Camera:" with the separator.
TEST_P(DisplayNameTest, FormsTheName) {
    const NameCase &c = GetParam();
    std::optional<WideString> path;
    if (c.devicePath) path = Wide(*c.devicePath);
    EXPECT_EQ(Narrow(FormDisplayName(Wide(c.friendlyName), path)), c.expected);
}

// A table entry is named in place over the previous enumeration's name,
// which may be longer: nothing of it may show through.
TEST_P(DisplayNameTest, FormsTheSameNameInPlaceOverAnOlderOne) {
    const NameCase &c = GetParam();
    // Held in a local so that the text behind path lives through the call below.
    const WideString pathText = c.devicePath ? Wide(*c.devicePath) : WideString();
    std::optional<zmra::devices::WideView> path;
    if (c.devicePath) path = pathText;
    // At 64 units this is longer than the longest expected name, 37 units, so a name that was
    // overwritten but not shortened would fail the comparison.
    WideString name = Wide("An older and much longer display name:vid_ffff pid_ffff&rev_9999");
    zmra::devices::FormDisplayNameIn(name, Wide(c.friendlyName), path);
    EXPECT_EQ(Narrow(name), c.expected);
}

const char kUsbPath[] =
    "\\\\?\\usb#vid_1234&pid_5678&mi_00#7&1b2c3d4e&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// The expected text after the colon runs from the first "vid" to the first "&mi" behind it, or to
// the end, with its first ampersand turned into a blank. So "a#vid_1&pid_2&mi_0#vid_3&mi_4" keeps
// "vid_1&pid_2" and gives "vid_1 pid_2". Without a "vid", only the colon follows the name.
INSTANTIATE_TEST_SUITE_P(
    DisplayNamePaths, DisplayNameTest,
    ::testing::Values(
        NameCase{"UsbInterfacePath", "USB Camera", kUsbPath, "USB Camera:vid_1234 pid_5678"},
        NameCase{"NoPath", "USB Camera", std::nullopt, "USB Camera"},
        NameCase{"EmptyPath", "USB Camera", "", "USB Camera:"},
        NameCase{"OnlyTheFirstAmpersandBecomesABlank", "USB Camera",
                 "usb#vid_1234&pid_5678&rev_0100&mi_00#7&1b2c3d4e&0&0000#", "USB Camera:vid_1234 pid_5678&rev_0100"},
        NameCase{"DigitsAreCopiedAsTheyStand", "Cam", "usb#vid_ABcd&pid_0x9Z&mi_02#", "Cam:vid_ABcd pid_0x9Z"},
        NameCase{"KeptTextWithoutAmpersand", "Cam", "usb#vid_1234&mi_00#", "Cam:vid_1234"},
        NameCase{"NoVid", "Virtual Cam", "\\\\?\\root#image#0000#{65e8773d}&mi_00", "Virtual Cam:"},
        NameCase{"VidIsCaseSensitive", "Cam", "usb#VID_1234&PID_5678&MI_00#", "Cam:"},
        NameCase{"NoMiRunsToTheEnd", "Cam", "usb#vid_1234&pid_5678#5&2f&0#", "Cam:vid_1234 pid_5678#5&2f&0#"},
        NameCase{"MiIsCaseSensitive", "Cam", "usb#vid_1234&pid_5678&MI_00#", "Cam:vid_1234 pid_5678&MI_00#"},
        NameCase{"MiBeforeVidIsIgnored", "Cam", "x&mi_00#usb#vid_1234&pid_5678#", "Cam:vid_1234 pid_5678#"},
        NameCase{"MiBeforeAndAfterVid", "Cam", "x&mi_00#vid_1234&pid_5678&mi_01#", "Cam:vid_1234 pid_5678"},
        NameCase{"FirstVidAndFirstMiAfterIt", "Cam", "a#vid_1&pid_2&mi_0#vid_3&mi_4", "Cam:vid_1 pid_2"},
        NameCase{"MiRightAfterVid", "Cam", "vid&mi", "Cam:vid"},
        NameCase{"PartialVidAtTheEnd", "Cam", "usb#vi", "Cam:"},
        NameCase{"PartialMiAtTheEnd", "Cam", "usb#vid_1&pid_2&m", "Cam:vid_1 pid_2&m"},
        NameCase{"VidAtTheVeryEnd", "Cam", "usb#vid", "Cam:vid"},
        NameCase{"EmptyFriendlyName", "", kUsbPath, ":vid_1234 pid_5678"},
        NameCase{"ColonInFriendlyNameKept", "Cam: left", "usb#vid_1&pid_2&mi_0", "Cam: left:vid_1 pid_2"}),
    zmra::test::CaseName());

// Units beyond ASCII pass through untouched on both sides of the ":".
TEST(DisplayNameText, WideUnitsPassThrough) {
    const WideString friendlyName = {0x30AB, 0x30E1, 0x30E9, 0xD83D, 0xDCF7};
    // The first ampersand must become a blank and "&mi" must end the text even with non-ASCII
    // units around them.
    const WideString path = {'v', 'i', 'd', '_', 0x00E9, '&', 'p', 0xFFFF, '&', 'm', 'i'};
    const WideString expected = {0x30AB, 0x30E1, 0x30E9, 0xD83D, 0xDCF7, ':', 'v', 'i', 'd', '_', 0x00E9, ' ', 'p', 0xFFFF};
    EXPECT_EQ(FormDisplayName(friendlyName, path), expected);
}

}  // namespace
