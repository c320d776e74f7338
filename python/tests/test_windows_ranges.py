"""The standard properties' ranges on Windows (zmra._windows_ranges), run
with Linux Python against stand-in COM objects: ctypes structures whose
vtables hold CFUNCTYPE callbacks, laid out here from each interface's own
method order, and stand-in COM entry points. No Windows COM runs here.

Checked: the calls made and their order, the interface and property ids
asked, the answers as the package's PropertyRange, and that every
reference handed out is released and every BSTR cleared, also when each
step fails in turn."""

import ctypes
import re

import pytest

import zmra
from conftest import REPO
from zmra import _windows_ranges as wr

E_FAIL = -2147467259  # 0x80004005
E_NOINTERFACE = -2147467262  # 0x80004002
E_PROP_ID_UNSUPPORTED = -2147023728  # 0x80070490
S_FALSE = 1

CAMERA = "USB Camera:vid_1234 pid_5678"
CAMERA_PATH = r"\\?\usb#vid_1234&pid_5678&mi_00#7&1b2c&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global"

# ---- the stand-in objects ---------------------------------------------------

HR, VP, U32, I32 = ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int32
GUID_P, OUT, I32_P = ctypes.POINTER(wr.GUID), ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_int32)
BIND = ctypes.CFUNCTYPE(HR, VP, VP, VP, GUID_P, OUT)
SIGNATURES = {
    "QueryInterface": ctypes.CFUNCTYPE(HR, VP, GUID_P, OUT),
    "AddRef": ctypes.CFUNCTYPE(U32, VP),
    "Release": ctypes.CFUNCTYPE(U32, VP),
    "CreateClassEnumerator": ctypes.CFUNCTYPE(HR, VP, GUID_P, OUT, U32),
    "Next": ctypes.CFUNCTYPE(HR, VP, U32, OUT, ctypes.POINTER(U32)),
    "BindToObject": BIND,
    "BindToStorage": BIND,
    "Read": ctypes.CFUNCTYPE(HR, VP, ctypes.c_wchar_p, ctypes.POINTER(wr.VARIANT), VP),
    "GetRange": ctypes.CFUNCTYPE(HR, VP, I32, I32_P, I32_P, I32_P, I32_P, I32_P),
}
UNCALLED = ctypes.CFUNCTYPE(HR, VP)  # any other method: a call there is a wrong slot
ENTRY_POINTS = {
    "CoInitializeEx": ctypes.CFUNCTYPE(HR, VP, U32),
    "CoUninitialize": ctypes.CFUNCTYPE(None),
    "CoCreateInstance": ctypes.CFUNCTYPE(HR, GUID_P, VP, U32, GUID_P, OUT),
    "SysStringLen": ctypes.CFUNCTYPE(U32, VP),
    "VariantClear": ctypes.CFUNCTYPE(HR, ctypes.POINTER(wr.VARIANT)),
}

# Each interface's methods in their declared order, bases first (this
# test's own reading of the SDK's method order, not the module's table).
IUNKNOWN = ("QueryInterface", "AddRef", "Release")
LAYOUTS = {
    "ICreateDevEnum": IUNKNOWN + ("CreateClassEnumerator",),
    "IEnumMoniker": IUNKNOWN + ("Next", "Skip", "Reset", "Clone"),
    "IMoniker": IUNKNOWN + ("GetClassID", "IsDirty", "Load", "Save", "GetSizeMax", "BindToObject",
                            "BindToStorage", "Reduce", "ComposeWith"),
    "IPropertyBag": IUNKNOWN + ("Read", "Write"),
    "IBaseFilter": IUNKNOWN + ("GetClassID", "Stop", "Pause", "Run", "GetState", "SetSyncSource",
                               "GetSyncSource", "EnumPins", "FindPin"),
    "IAMVideoProcAmp": IUNKNOWN + ("GetRange", "Set", "Get"),
    "IAMCameraControl": IUNKNOWN + ("GetRange", "Set", "Get"),
}


class Object(ctypes.Structure):
    _fields_ = [("vtable", ctypes.POINTER(ctypes.c_void_p))]


def guid_name(pointer):
    wanted = bytes(pointer.contents)
    return next(name for name, value in wr.GUIDS.items() if bytes(value) == wanted)


class System:
    """The stand-in COM: the monikers of the video-input category (each a
    dict of its bag's texts), the faults to answer with, the calls made and
    the references held by the code under test."""

    def __init__(self, bags=({"FriendlyName": "USB Camera", "DevicePath": CAMERA_PATH},),
                 faults=(), initialized=0, ranges=None):
        self.bags = list(bags)
        self.faults = set(faults)
        self.initialized = initialized
        self.ranges = ranges or {}  # (interface, id) -> (min, max, step, default, flags)
        self.calls, self.errors = [], []
        self.held = {}  # address -> references the caller holds
        self.kinds, self.state, self.objects = {}, {}, []
        self.strings = {}  # BSTR address -> its buffer, until cleared
        self.apartments = 0
        self.vtables = {kind: self._vtable(kind) for kind in LAYOUTS}

    def _vtable(self, kind):
        entries = []
        for slot, method in enumerate(LAYOUTS[kind]):
            def entry(this, *arguments, method=method, slot=slot):
                try:
                    return self._dispatch(this, method, slot, arguments)
                except Exception as error:  # a callback cannot raise into C
                    self.errors.append(f"{method}: {error!r}")
                    return E_FAIL
            entries.append(SIGNATURES.get(method, UNCALLED)(entry))
        self.objects.append(entries)  # kept alive with the table
        return (ctypes.c_void_p * len(entries))(*(ctypes.cast(e, ctypes.c_void_p) for e in entries))

    def new(self, kind, state=None):
        """A new object with one reference, handed to the caller."""
        made = Object(ctypes.cast(self.vtables[kind], ctypes.POINTER(ctypes.c_void_p)))
        self.objects.append(made)
        address = ctypes.addressof(made)
        self.kinds[address], self.state[address], self.held[address] = kind, state, 1
        return address

    def _dispatch(self, this, method, slot, arguments):
        kind = self.kinds[this]
        if method not in SIGNATURES:
            self.errors.append(f"{kind} slot {slot} ({method}) called")
            return E_FAIL
        if method in ("AddRef", "Release"):
            self.held[this] += 1 if method == "AddRef" else -1
            if self.held[this] < 0:
                self.errors.append(f"{kind} released once too often")
            return max(self.held[this], 0)
        return getattr(self, method)(kind, this, *arguments)

    def _hand_out(self, out, kind, state=None):
        out[0] = self.new(kind, state)

    # -- the methods
    def CreateClassEnumerator(self, kind, this, category, out, flags):
        self.calls.append(f"{kind}.CreateClassEnumerator {guid_name(category)}")
        if "no monikers" in self.faults:
            return S_FALSE  # the category is empty: no enumerator
        self._hand_out(out, "IEnumMoniker", iter(self.bags))
        return wr.S_OK

    def Next(self, kind, this, count, out, fetched):
        self.calls.append(f"{kind}.Next {count}")
        bag = next(self.state[this], None)
        if bag is None:
            return S_FALSE
        self._hand_out(out, "IMoniker", bag)
        return wr.S_OK

    def BindToStorage(self, kind, this, context, left, iid, out):
        self.calls.append(f"{kind}.BindToStorage {guid_name(iid)}")
        self._hand_out(out, "IPropertyBag", self.state[this])
        return wr.S_OK

    def BindToObject(self, kind, this, context, left, iid, out):
        self.calls.append(f"{kind}.BindToObject {guid_name(iid)}")
        # A failure that hands a pointer out all the same: it must be released.
        self._hand_out(out, "IBaseFilter")
        return E_FAIL if "BindToObject" in self.faults else wr.S_OK

    def Read(self, kind, this, name, value, error_log):
        self.calls.append(f"{kind}.Read {name}")
        text = self.state[this].get(name)
        if text is None:
            return E_FAIL
        buffer = ctypes.create_unicode_buffer(text)
        self.strings[ctypes.addressof(buffer)] = buffer
        value.contents.vt, value.contents.value = wr.VT_BSTR, ctypes.addressof(buffer)
        return wr.S_OK

    def QueryInterface(self, kind, this, iid, out):
        asked = guid_name(iid)[len("IID_"):]
        self.calls.append(f"{kind}.QueryInterface {asked}")
        self._hand_out(out, asked)
        return E_NOINTERFACE if "QueryInterface" in self.faults else wr.S_OK

    def GetRange(self, kind, this, property_id, *out):
        self.calls.append(f"{kind}.GetRange {property_id}")
        answer = self.ranges.get((kind, property_id))
        if answer is None:
            return E_PROP_ID_UNSUPPORTED
        for pointer, value in zip(out, answer):
            pointer[0] = value
        return wr.S_OK

    # -- the entry points, as C functions with the system's signatures
    def com(self):
        self.entries = [signature(self._guarded(function)) for signature, function in (
            (ENTRY_POINTS["CoInitializeEx"], self.co_initialize_ex),
            (ENTRY_POINTS["CoUninitialize"], self.co_uninitialize),
            (ENTRY_POINTS["CoCreateInstance"], self.co_create_instance),
            (ENTRY_POINTS["SysStringLen"], self.sys_string_len),
            (ENTRY_POINTS["VariantClear"], self.variant_clear))]
        return wr.Com(ctypes.CFUNCTYPE, *self.entries)

    def _guarded(self, function):
        def entry(*arguments):
            try:
                return function(*arguments)
            except Exception as error:  # a callback cannot raise into C
                self.errors.append(f"{function.__name__}: {error!r}")
                return E_FAIL
        return entry

    def co_initialize_ex(self, reserved, model):
        self.calls.append(f"CoInitializeEx {model}")
        if self.initialized >= 0:
            self.apartments += 1
        return self.initialized

    def co_uninitialize(self):
        self.calls.append("CoUninitialize")
        self.apartments -= 1

    def co_create_instance(self, clsid, outer, context, iid, out):
        self.calls.append(f"CoCreateInstance {guid_name(clsid)} {context} {guid_name(iid)}")
        if "CoCreateInstance" in self.faults:
            return E_FAIL
        out[0] = self.new("ICreateDevEnum")
        return wr.S_OK

    def sys_string_len(self, address):
        return len(self.strings[address].value)

    def variant_clear(self, value):
        if value.contents.vt == wr.VT_BSTR:
            self.strings.pop(value.contents.value)
        value.contents.vt = 0
        return wr.S_OK

    def assert_balanced(self):
        assert self.errors == []
        assert {self.kinds[a]: n for a, n in self.held.items() if n} == {}, "references left held"
        assert self.strings == {}, "a BSTR was not cleared"
        assert self.apartments == 0, "CoInitializeEx and CoUninitialize unbalanced"


ZOOM = ("IAMCameraControl", 3)
ZOOM_RANGE = (100, 500, 10, 100, 0x1 | 0x2)

# What a found camera's walk calls, in order, up to the interface asked.
FOUND = [
    "CoInitializeEx 2",
    "CoCreateInstance CLSID_SystemDeviceEnum 1 IID_ICreateDevEnum",
    "ICreateDevEnum.CreateClassEnumerator CLSID_VideoInputDeviceCategory",
    "IEnumMoniker.Next 1",
    "IMoniker.BindToStorage IID_IPropertyBag",
    "IPropertyBag.Read FriendlyName",
    "IPropertyBag.Read DevicePath",
    "IMoniker.BindToObject IID_IBaseFilter",
]


def test_a_found_camera_gives_its_range_in_this_order():
    system = System(ranges={ZOOM: ZOOM_RANGE})
    assert wr.property_range(0, CAMERA, True, 3, system.com()) == (100, 500, 10, 100, {})
    assert system.calls == FOUND + [
        "IBaseFilter.QueryInterface IAMCameraControl",
        "IAMCameraControl.GetRange 3",
        "CoUninitialize",
    ]
    system.assert_balanced()


UNNAMED = {"DevicePath": r"\\?\root#image#0000#{...}\global"}


@pytest.mark.parametrize("case, bags, faults, ranges, initialized, camera_terminal, property_id, expected, last", [
    ("CoInitializeEx fails", None, (), {ZOOM: ZOOM_RANGE}, E_FAIL, True, 3, None, "CoInitializeEx 2"),
    ("already in COM", None, (), {ZOOM: ZOOM_RANGE}, S_FALSE, True, 3, (100, 500, 10, 100, {}),
     "IAMCameraControl.GetRange 3"),
    ("in the multithreaded apartment", None, (), {ZOOM: ZOOM_RANGE}, wr.RPC_E_CHANGED_MODE, True, 3,
     (100, 500, 10, 100, {}), "IAMCameraControl.GetRange 3"),
    ("CoCreateInstance fails", None, ("CoCreateInstance",), {}, 0, True, 3, None,
     "CoCreateInstance CLSID_SystemDeviceEnum 1 IID_ICreateDevEnum"),
    ("no monikers", None, ("no monikers",), {}, 0, True, 3, None,
     "ICreateDevEnum.CreateClassEnumerator CLSID_VideoInputDeviceCategory"),
    ("no named moniker", (UNNAMED,), (), {ZOOM: ZOOM_RANGE}, 0, True, 3, None, "IEnumMoniker.Next 1"),
    ("no DevicePath", ({"FriendlyName": "USB Camera"},), (), {ZOOM: ZOOM_RANGE}, 0, True, 3, None,
     "IPropertyBag.Read DevicePath"),
    ("another camera at that index", ({"FriendlyName": "Other", "DevicePath": CAMERA_PATH},), (),
     {ZOOM: ZOOM_RANGE}, 0, True, 3, None, "IPropertyBag.Read DevicePath"),
    ("BindToObject fails", None, ("BindToObject",), {ZOOM: ZOOM_RANGE}, 0, True, 3, None,
     "IMoniker.BindToObject IID_IBaseFilter"),
    ("QueryInterface fails", None, ("QueryInterface",), {ZOOM: ZOOM_RANGE}, 0, True, 3, None,
     "IBaseFilter.QueryInterface IAMCameraControl"),
    ("GetRange fails for this property", None, (), {ZOOM: ZOOM_RANGE}, 0, True, 4, None,
     "IAMCameraControl.GetRange 4"),
    ("a range that holds no value", None, (), {ZOOM: (5, 4, 1, 5, 0)}, 0, True, 3, None,
     "IAMCameraControl.GetRange 3"),
    ("step 0 is taken as 1", None, (), {ZOOM: (0, 9, 0, 3, 0)}, 0, True, 3, (0, 9, 1, 3, {}),
     "IAMCameraControl.GetRange 3"),
    ("an unnamed moniker is not counted", (UNNAMED, {"FriendlyName": "USB Camera", "DevicePath": CAMERA_PATH}),
     (), {ZOOM: ZOOM_RANGE}, 0, True, 3, (100, 500, 10, 100, {}), "IAMCameraControl.GetRange 3"),
    ("the power-line menu inside the range", None, (), {("IAMVideoProcAmp", 13): (0, 2, 1, 2, 0)}, 0, False,
     13, (0, 2, 1, 2, {0: "Disabled", 1: "50 Hz", 2: "60 Hz"}), "IAMVideoProcAmp.GetRange 13"),
])
def test_each_step_fails_alone_and_leaves_nothing_held(case, bags, faults, ranges, initialized, camera_terminal,
                                                       property_id, expected, last):
    system = System(faults=faults, ranges=ranges, initialized=initialized,
                    **({} if bags is None else {"bags": bags}))
    assert wr.property_range(0, CAMERA, camera_terminal, property_id, system.com()) == expected, case
    asked = [call for call in system.calls if call != "CoUninitialize"]
    assert asked[-1] == last, case
    # The apartment is left only where this call entered one (S_OK, S_FALSE).
    assert system.calls.count("CoUninitialize") == (1 if initialized >= 0 else 0), case
    system.assert_balanced()


def test_the_camera_at_a_later_index_is_the_later_named_moniker():
    bags = ({"FriendlyName": "USB Camera", "DevicePath": CAMERA_PATH}, UNNAMED,
            {"FriendlyName": "Lab Camera", "DevicePath": CAMERA_PATH.replace("7&1b2c", "7&9f9f")})
    system = System(bags=bags, ranges={("IAMVideoProcAmp", 0): (0, 255, 1, 128, 0)})
    assert wr.property_range(1, "Lab Camera:vid_1234 pid_5678", False, 0, system.com()) == (0, 255, 1, 128, {})
    assert system.calls.count("IMoniker.BindToObject IID_IBaseFilter") == 1
    system.assert_balanced()


def test_a_camera_gives_its_filters_ranges_and_keeps_to_them(camera, monkeypatch, library_calls):
    """Through the package: on Windows, range() and setting a property ask
    the camera's filter, found by its index and name."""
    from zmra import _camera

    friendly = camera.name.split(":")[0]
    system = System(bags=[{"FriendlyName": friendly, "DevicePath": CAMERA_PATH}],
                    ranges={ZOOM: ZOOM_RANGE, ("IAMVideoProcAmp", 13): (0, 2, 1, 2, 0)})
    monkeypatch.setattr(_camera, "_RANGES_FROM_FILTERS", True)
    monkeypatch.setattr(wr, "_SYSTEM", system.com())
    assert camera.ct.range("zoom") == zmra.PropertyRange(100, 500, 10, 100, {})
    assert camera.pu.range("powerline-frequency").menu == {0: "Disabled", 1: "50 Hz", 2: "60 Hz"}
    assert camera.pu.range("brightness") is None
    with pytest.raises(ValueError, match=r"ct 'zoom' must be 100 to 500 \(the camera's range\), not 501"):
        camera.ct["zoom"] = 501
    assert "SetCTPropVal" not in library_calls.names
    camera.ct["zoom"] = 200
    assert library_calls.names[-1] == "SetCTPropVal"
    system.assert_balanced()


# ---- the tables against the project's other sources ------------------------


def guids_of(path):
    """name -> GUID of every `const IID/CLSID/GUID name = {...};` in a C++ file."""
    found = {}
    for name, d1, d2, d3, tail in re.findall(
            r"const (?:IID|CLSID|GUID) (\w+) = \{(0x\w+), (0x\w+), (0x\w+), \{([^}]*)\}\}", path.read_text()):
        found[name] = bytes(wr.GUID(int(d1, 16), int(d2, 16), int(d3, 16),
                                    (ctypes.c_uint8 * 8)(*(int(b, 16) for b in tail.split(",")))))
    return found


def test_the_ids_are_those_the_linux_platform_layer_answers_to():
    linux = guids_of(REPO / "src" / "platform" / "linux" / "guids.cpp")
    # The two interfaces carry their kernel property sets' ids.
    linux["IID_IAMVideoProcAmp"] = linux["PROPSETID_VIDCAP_VIDEOPROCAMP"]
    linux["IID_IAMCameraControl"] = linux["PROPSETID_VIDCAP_CAMERACONTROL"]
    assert {name: bytes(value) for name, value in wr.GUIDS.items()} == {name: linux[name] for name in wr.GUIDS}


def test_the_power_line_menu_is_zmractls():
    source = (REPO / "tools" / "zmractl" / "host" / "property_ranges_windows.cpp").read_text()
    entries = re.search(r"kPowerLineEntries\[\] = \{(.*?)\};", source, re.S).group(1)
    assert wr.POWER_LINE_ENTRIES == tuple((int(v), n) for v, n in re.findall(r'\{(\d+), "([^"]+)"\}', entries))
