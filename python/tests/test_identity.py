"""Which camera is which: the system's listing joined with the library's
names, and the identity each camera gets (the rule zmractl follows)."""

import pytest

import zmra
from zmra._identity import SystemDevice, join_listing, parse_listing

PATH = r"\\?\usb#vid_1d6b&pid_0102&mi_00#{}#{{65e8773d-8f56-11d0-a3b9-00a0c9223196}}\global"
NAME = "zMRA USB Camera:vid_1d6b pid_0102"


def usb(port, serial=""):
    return SystemDevice("zMRA USB Camera", PATH.format(serial or port), serial, port, "/dev/video0")


@pytest.mark.parametrize("devices, identities", [
    ([usb("1-1"), usb("1-2")], ["port:1-1", "port:1-2"]),
    ([usb("1-1", "SN-A"), usb("1-2", "SN-B")], ["serial:SN-A", "serial:SN-B"]),
    # A serial two cameras share tells them apart no better than a name.
    ([usb("1-1", "SN-A"), usb("1-2", "SN-A")], ["port:1-1", "port:1-2"]),
    ([usb("1-1", "SN-A"), usb("3-1.4")], ["serial:SN-A", "port:3-1.4"]),
], ids=["ports", "serials", "shared-serial", "mixed"])
def test_identities_follow_the_serial_else_the_port(devices, identities):
    joined = join_listing([NAME] * len(devices), devices)
    assert [camera[2] for camera in joined] == identities
    assert joined[0][5] == "/dev/video0"


def test_the_platform_layers_text_is_read_field_by_field():
    text = "Cam\t" + PATH.format("SN-A") + "\tSN-A\t1-1\t/dev/video0\t\n" + \
           "zMRA Simulated Camera\t" + r"\\?\usb#vid_1d6b&pid_0102&mi_00#7&1b2c3d4e&1&0000#" + \
           r"{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global" + "\t\t\t\t\n"
    devices = parse_listing(text)
    assert devices[0] == SystemDevice("Cam", PATH.format("SN-A"), "SN-A", "1-1", "/dev/video0", 0)
    assert devices[1].simulated == 2


@pytest.mark.parametrize("names, devices", [
    (["Cam", "Other"], [SystemDevice("Cam")]),
    (["Cam"], [SystemDevice("Other")]),
    (["Cam:vid_1d6b pid_0102"], [SystemDevice("Cam")]),
], ids=["fewer", "another-camera", "ids-without-a-path"])
def test_a_listing_that_disagrees_is_refused(names, devices):
    with pytest.raises(zmra.CameraError, match="did a camera come or go"):
        join_listing(names, devices)
