#!/usr/bin/python3
"""Writes the fuzzer's seed corpus (tests/fuzz/corpus/) from the cases of
the unit suites, in the input layout described in fuzz_input.h.

Run it again after changing that layout: /usr/bin/python3 tests/fuzz/make_corpus.py
"""
import hashlib
import os
import struct

OPS = [
    "EnumDevice", "GetDevicename", "SelectDevice", "SetSensorType",
    "EnableAE", "DisableAE", "EnableAWB", "DisableAWB",
    "GetExposureTime", "SetExposureTime", "GetGlobalGain", "SetGlobalGain",
    "GetColorGain", "SetColorGain", "GetGPIOValue", "SetGPIOValue",
    "GetAccMeterValue", "SWUnlock", "SWLock",
    "GetPUPropVal", "SetPUPropVal", "GetCTPropVal", "SetCTPropVal",
    "ReadFlash", "WriteFlash",
    "FailRequest", "FailRegister", "RefuseInterface", "FailEnumeration",
    "ClearFaults", "SetMutexValue", "SetFirmwareParam", "SetSensorRegister",
    "PlugDevice", "UnplugDevice",
]
OP = {name: i for i, name in enumerate(OPS)}

# Indices into kSpecialInts and kSpecialFloats.
INTS = [0, 1, 2, 3, -1, -2, "INT_MIN", "INT_MAX", 0x102, 0x7FFFFF01, 9, 10, 11, 12, 13,
        "guard", "guard|0x10000", "guard^1", 64, 65, 100, 255, 256, 300, -300, 0x10000]
FLOATS = ["nan", "-nan", "inf", "-inf", 0.0, "-0.0", 1.0, 2.0, 4.0, 20.0, 29.17, 0.5, "1/128",
          3.984375, "255.5/64", 31.0, 32.0, 2.01, "FLT_MAX", "-FLT_MAX", "denorm", 1e9, -1e9,
          2730.625, 2730.7, 1e-30]

# Device flags.
OPEN_FAILS, NO_FACTORY, BAG_FAILS, NO_NAME, NO_PATH, REFUSES_MUTEX, NO_KS, NO_PROPS = (
    1, 2, 4, 8, 16, 32, 64, 128)


def i(value):
    """An Int() argument: a special value by its index, or four raw bytes."""
    if value in INTS:
        return bytes([INTS.index(value)])
    return b"\xff" + struct.pack("<i", value)


def f(value):
    """A Float() argument: a special value by its index, or four raw bytes."""
    if value in FLOATS:
        return bytes([FLOATS.index(value)])
    return b"\xff" + struct.pack("<f", value)


def b(*values):
    return bytes(values)


def op(name, *args):
    return bytes([OP[name]]) + b"".join(args)


def devices(*flags):
    return bytes([len(flags)]) + bytes(flags)


START_SELECTED = 0x10


def selected(*flags):
    """Devices listed, enumerated and the first one selected."""
    return bytes([len(flags) | START_SELECTED]) + bytes(flags)


def fail_at(k, device=0, result=0, times=1):
    return op("FailRequest", b(device, k, 0, times - 1, result))


SEEDS = {}

# Enumeration and names (enumeration_test.cpp, display_name_test.cpp).
SEEDS["enumerate_three"] = devices(0, 0, 0) + op("EnumDevice", b(0)) + b"".join(
    op("GetDevicename", i(n), b(0), i(256)) for n in range(3))
SEEDS["enumerate_skips_unreadable"] = devices(0, BAG_FAILS, NO_NAME, NO_PATH, OPEN_FAILS, NO_FACTORY) + op(
    "EnumDevice", b(0)) + op("SelectDevice", i(3)) + op("EnableAE")
SEEDS["enumerate_twelve"] = devices(*([0] * 12)) + op("EnumDevice", b(0)) + op("SelectDevice", i(9)) + op(
    "SelectDevice", i(10)) + op("GetDevicename", i(9), b(0), i(12))
SEEDS["enumerate_null_count"] = devices(0) + op("EnumDevice", b(0)) + op("EnumDevice", b(1)) + op(
    "SelectDevice", i(0)) + op("EnableAWB")
SEEDS["enumeration_fails"] = devices(0, 0) + op("EnumDevice", b(0)) + op("FailEnumeration", b(1)) + op(
    "EnumDevice", b(0)) + op("FailEnumeration", b(2)) + op("EnumDevice", b(0)) + op(
    "FailEnumeration", b(0)) + op("EnumDevice", b(0))
SEEDS["reenumerate_clears_selection"] = selected(0, 0) + op("EnumDevice", b(0)) + op("DisableAE") + op(
    "SelectDevice", i(1)) + op("DisableAE")
SEEDS["hot_plug"] = selected(0, 0) + op("UnplugDevice", b(0)) + op("EnableAE") + op("EnumDevice", b(0)) + op(
    "PlugDevice", b(0)) + op("EnumDevice", b(0)) + op("SelectDevice", i(1)) + op("GetGlobalGain", i(0), b(0))
SEEDS["name_buffers"] = devices(0, NO_PATH) + op("EnumDevice", b(0)) + op("GetDevicename", i(0), b(0), i(0)) + op(
    "GetDevicename", i(0), b(0), i(1)) + op("GetDevicename", i(0), b(0), i(-1)) + op(
    "GetDevicename", i(1), b(1), i(64)) + op("GetDevicename", i(-1), b(0), i(64)) + op(
    "GetDevicename", i(1), b(0), i(9))
SEEDS["nothing_selected"] = devices(0) + b"".join(op(name) for name in ("EnableAE", "DisableAE")) + op(
    "GetExposureTime", i(0), b(0)) + op("GetPUPropVal", i(0), b(1)) + op("GetAccMeterValue", b(7)) + op(
    "ReadFlash", b(0), i(64)) + op("SetCTPropVal", i(1), i(5))
SEEDS["unopened_selected"] = selected(OPEN_FAILS) + op("GetGPIOValue", i(1), b(0)) + op("WriteFlash", b(0), i(100))

# AE and AWB switches (ae_awb_test.cpp).
SEEDS["switches"] = selected(0) + op("EnableAE") + op("DisableAE") + op("EnableAWB") + op("DisableAWB")
SEEDS["switch_fails"] = selected(0) + b"".join(fail_at(k) + op("EnableAE") for k in range(6))

# Exposure (exposure_test.cpp).
SEEDS["exposure"] = selected(0) + op("SetExposureTime", i(0), f(20.0)) + op("GetExposureTime", i(0), b(0)) + op(
    "SetSensorType", i(1)) + op("SetExposureTime", i(2), f(29.17)) + op("GetExposureTime", i(1), b(0))
SEEDS["exposure_edges"] = selected(0) + b"".join(
    op("SetExposureTime", i(0), f(v)) for v in ("nan", "inf", "-inf", "-0.0", "FLT_MAX", 2730.625, 2730.7)) + op(
    "GetExposureTime", i(0), b(1)) + op("SetSensorType", i(7)) + op("GetExposureTime", i(0), b(0))
SEEDS["exposure_zero_clock"] = selected(0) + op("SetFirmwareParam", b(0, 0, 0, 0, 0, 0)) + op(
    "GetExposureTime", i(0), b(0)) + op("SetFirmwareParam", b(0, 1, 0, 0, 0, 0)) + op(
    "SetFirmwareParam", b(0, 0, 1, 0x6E, 0x36, 0)) + op("SetExposureTime", i(0), f(20.0))
SEEDS["exposure_fails"] = selected(0) + b"".join(
    fail_at(k) + op("SetExposureTime", i(0), f(29.17)) for k in (2, 5, 13, 18, 22, 25, 31, 38, 40, 43, 44, 46, 47))

# Gains (gain_test.cpp).
SEEDS["global_gain"] = selected(0) + b"".join(
    op("SetGlobalGain", i(2), f(v)) for v in (1.0, 2.0, 2.01, 32.0, "inf", 0.5, "nan")) + op(
    "GetGlobalGain", i(1), b(0)) + op("SetSensorType", i(-1)) + op("GetGlobalGain", i(0), b(0))
SEEDS["color_gain"] = selected(0) + op("SetColorGain", i(2), f(1.0), f("1/128"), f("255.5/64")) + op(
    "GetColorGain", i(1), b(0)) + op("SetColorGain", i(0), f("-inf"), f(4.0), f("nan")) + op(
    "GetColorGain", i(0), b(2)) + fail_at(5) + op("SetColorGain", i(3), f(1.0), f(2.0), f(3.0))

# GPIO, accelerometer and lock (gpio_test.cpp, accelerometer_test.cpp, register_lock_test.cpp).
SEEDS["gpio"] = selected(0) + op("SetGPIOValue", i(1), i(0x102)) + op("GetGPIOValue", i(1), b(0)) + op(
    "GetGPIOValue", i(3), b(0)) + op("GetGPIOValue", i(2), b(1)) + fail_at(1) + op("GetGPIOValue", i(2), b(0))
SEEDS["accelerometer"] = selected(0) + op("GetAccMeterValue", b(0)) + op("GetAccMeterValue", b(5)) + op(
    "FailRegister", b(0, 1, 9, 0, 0)) + op("GetAccMeterValue", b(0))
SEEDS["lock"] = selected(0) + op("SWUnlock", i("guard")) + op("SWLock", i("guard|0x10000")) + op(
    "SWUnlock", i("guard^1")) + fail_at(2) + op("SWLock", i("guard"))

# Standard properties (standard_property_test.cpp).
SEEDS["properties"] = selected(0) + op("GetPUPropVal", i(0), b(0)) + op("SetPUPropVal", i(0), i(100)) + op(
    "GetCTPropVal", i(3), b(0)) + op("SetCTPropVal", i(2), i(1)) + op("GetPUPropVal", i(0), b(1)) + op(
    "FailRequest", b(0, 0, 2, 0, 2)) + op("SetPUPropVal", i(1), i(3)) + op("FailRequest", b(0, 0, 1, 0, 0)) + op(
    "GetCTPropVal", i(0), b(0))
SEEDS["no_property_set"] = selected(NO_PROPS) + op("GetPUPropVal", i(0), b(0)) + op("SetCTPropVal", i(0), i(0))
SEEDS["no_ks_control"] = selected(NO_KS) + op("EnableAE") + op("ReadFlash", b(0), i(64)) + op(
    "RefuseInterface", b(0, 2)) + op("EnableAE")

# Flash (flash_read_write_test.cpp, flash_transfer_test.cpp).
SEEDS["flash"] = selected(0) + op("ReadFlash", b(0), i(300)) + op("WriteFlash", b(0), i(100)) + op(
    "ReadFlash", b(0), i(65)) + op("ReadFlash", b(0), i(0)) + op("WriteFlash", b(0), i(-1)) + op(
    "ReadFlash", b(1), i(64))
SEEDS["flash_fails"] = selected(0) + b"".join(
    fail_at(k) + op("ReadFlash", b(0), i(100)) for k in range(6)) + b"".join(
    fail_at(k) + op("WriteFlash", b(0), i(100)) for k in range(7))
SEEDS["flash_no_mutex"] = selected(REFUSES_MUTEX) + op("ReadFlash", b(0), i(256)) + op(
    "SetMutexValue", b(0, 0xA7)) + op("WriteFlash", b(0), i(256))

# Several cameras, faults on the one not selected (sim_camera_test.cpp).
SEEDS["two_cameras_faults"] = selected(0, 0) + op("FailRequest", b(1, 0, 0, 3, 0)) + op("EnableAE") + op(
    "SelectDevice", i(1)) + op("EnableAE") + op("ClearFaults", b(1)) + op("EnableAE") + op(
    "SetSensorRegister", b(1, 0, 0xFF)) + op("GetGlobalGain", i(0), b(0))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = os.path.join(here, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for old in os.listdir(corpus):
        os.remove(os.path.join(corpus, old))
    for name, data in sorted(SEEDS.items()):
        with open(os.path.join(corpus, name), "wb") as out:
            out.write(data)
    digest = hashlib.sha256(b"".join(SEEDS[n] for n in sorted(SEEDS))).hexdigest()[:12]
    print(f"{len(SEEDS)} seeds in {corpus} ({digest})")


if __name__ == "__main__":
    main()
