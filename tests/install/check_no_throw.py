#!/usr/bin/python3
"""Fails when an exported function of the built library (ELF) can let a C++
exception out.

It reads the machine code and the unwind tables, not the sources:
- every function's direct calls and jumps (objdump -d), inside the library
  and through its PLT;
- which call sites a catch-all handler covers: the language-specific data
  area (LSDA) that .eh_frame names for the code around each call, read from
  .gcc_except_table as the C++ personality routine reads it.

A function may throw when one of its call sites that no catch (...) covers
reaches a throw: the C++ runtime's throw, rethrow and std::__throw_*
helpers, a throwing operator new, any other C++ runtime function (assumed
to throw), or a function of the library that may throw. A jump to another
function (a tail call, a cold part) passes its exceptions on uncaught. The
check follows no indirect call: COM methods return HRESULTs and never throw.

usage: check_no_throw.py OBJDUMP NM LIBRARY
"""

import bisect
import re
import struct
import subprocess
import sys

# ---- the ELF file: sections by name ----


def read_sections(data):
    if data[:4] != b"\x7fELF" or data[4] != 2:
        raise SystemExit("not a 64-bit ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    headers = []
    for i in range(shnum):
        name, _type, _flags, addr, offset, size = struct.unpack_from(
            "<IIQQQQ", data, shoff + i * shentsize)
        headers.append((name, addr, offset, size))
    strings_offset = headers[shstrndx][2]
    sections = {}
    for name, addr, offset, size in headers:
        end = data.index(b"\0", strings_offset + name)
        sections[data[strings_offset + name:end].decode()] = (addr, data[offset:offset + size])
    return sections


# ---- DWARF pointer encodings, as .eh_frame and the LSDA use them ----

OMIT = 0xFF


class Reader:
    def __init__(self, data, base_address, position=0):
        self.data = data
        self.base = base_address  # the address of data[0]
        self.pos = position

    def u8(self):
        value = self.data[self.pos]
        self.pos += 1
        return value

    def unpack(self, fmt):
        value, = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += struct.calcsize(fmt)
        return value

    def uleb(self):
        result = shift = 0
        while True:
            byte = self.u8()
            result |= (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                return result

    def sleb(self):
        result = shift = 0
        while True:
            byte = self.u8()
            result |= (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                if byte & 0x40:
                    result -= 1 << shift
                return result

    def cstring(self):
        end = self.data.index(b"\0", self.pos)
        text = self.data[self.pos:end].decode()
        self.pos = end + 1
        return text

    def pointer(self, encoding, apply=True):
        field_address = self.base + self.pos
        form = encoding & 0x0F
        value = {
            0x00: lambda: self.unpack("<Q"), 0x01: self.uleb, 0x02: lambda: self.unpack("<H"),
            0x03: lambda: self.unpack("<I"), 0x04: lambda: self.unpack("<Q"),
            0x09: self.sleb, 0x0A: lambda: self.unpack("<h"), 0x0B: lambda: self.unpack("<i"),
            0x0C: lambda: self.unpack("<q"),
        }[form]()
        if apply:
            application = encoding & 0x70
            if application == 0x10:  # relative to the field
                value += field_address
            elif application != 0x00:
                raise SystemExit(f"pointer encoding {encoding:#x} not handled")
            if encoding & 0x80:
                raise SystemExit("indirect pointers in the unwind tables are not handled")
        return value & 0xFFFFFFFFFFFFFFFF


# ---- .eh_frame: the code ranges and their LSDAs ----


def read_fdes(address, data):
    """(start, end, lsda address or None) of every FDE."""
    cies = {}
    fdes = []
    pos = 0
    while pos + 4 <= len(data):
        length, = struct.unpack_from("<I", data, pos)
        if length == 0:
            break
        header = 4
        if length == 0xFFFFFFFF:
            length, = struct.unpack_from("<Q", data, pos + 4)
            header = 12
        record = pos + header
        cie_id, = struct.unpack_from("<I", data, record)
        reader = Reader(data, address, record + 4)
        if cie_id == 0:
            reader.u8()  # version
            augmentation = reader.cstring()
            reader.uleb()  # code alignment
            reader.sleb()  # data alignment
            reader.uleb()  # return address register
            fde_encoding, lsda_encoding = 0x00, OMIT
            if augmentation.startswith("z"):
                reader.uleb()
                for letter in augmentation[1:]:
                    if letter == "R":
                        fde_encoding = reader.u8()
                    elif letter == "L":
                        lsda_encoding = reader.u8()
                    elif letter == "P":
                        reader.pointer(reader.u8(), apply=False)
            cies[pos] = (augmentation, fde_encoding, lsda_encoding)
        else:
            augmentation, fde_encoding, lsda_encoding = cies[record - cie_id]
            start = reader.pointer(fde_encoding)
            size = reader.pointer(fde_encoding & 0x0F, apply=False)
            lsda = None
            if augmentation.startswith("z"):
                reader.uleb()
                if lsda_encoding != OMIT:
                    lsda = reader.pointer(lsda_encoding) or None
            fdes.append((start, start + size, lsda))
        pos = record + length
    return fdes


# ---- the LSDA: which call sites a catch (...) covers ----


def caught_ranges(table_address, table, function_start, lsda):
    """The code ranges of one LSDA whose exceptions a catch (...) stops."""
    reader = Reader(table, table_address, lsda - table_address)
    lp_encoding = reader.u8()
    landing_base = reader.pointer(lp_encoding) if lp_encoding != OMIT else function_start
    type_encoding = reader.u8()
    type_table_end = None
    if type_encoding != OMIT:
        offset = reader.uleb()
        type_table_end = reader.pos + offset
    site_encoding = reader.u8()
    sites_length = reader.uleb()
    sites_end = reader.pos + sites_length
    actions_start = sites_end
    ranges = []
    while reader.pos < sites_end:
        start = reader.pointer(site_encoding, apply=False)
        length = reader.pointer(site_encoding, apply=False)
        landing = reader.pointer(site_encoding, apply=False)
        action = reader.uleb()
        if landing == 0 or action == 0:
            continue  # no handler, or clean-ups only: the exception goes on
        if catches_everything(reader, actions_start + action - 1, type_encoding, type_table_end):
            ranges.append((landing_base + start, landing_base + start + length))
    return ranges


def catches_everything(reader, position, type_encoding, type_table_end):
    size = {0x00: 8, 0x02: 2, 0x03: 4, 0x04: 8, 0x0A: 2, 0x0B: 4, 0x0C: 8}[type_encoding & 0x0F]
    while True:
        action = Reader(reader.data, reader.base, position)
        type_filter = action.sleb()
        next_field = action.pos
        displacement = action.sleb()
        if type_filter > 0:
            entry = Reader(reader.data, reader.base, type_table_end - type_filter * size)
            # A null entry is catch (...); the runtime applies no encoding to it.
            if entry.pointer(type_encoding, apply=False) == 0:
                return True
        if displacement == 0:
            return False
        position = next_field + displacement


# ---- the code: functions, their call sites, what they reach ----

FUNCTION = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSTRUCTION = re.compile(r"^\s+([0-9a-f]+):\s+(\S+)\s*(.*)$")
DIRECT = re.compile(r"^([0-9a-f]+) <(.+)>$")

# What throws by itself: the C++ runtime's throws and std::__throw_*
# helpers, the throwing forms of operator new, and any other function of
# the C++ standard library (mangled _ZSt, _ZNSt, _ZNKSt), which is assumed
# to throw. C functions and the runtime's catch and guard helpers do not.
THROWING_PLT = re.compile(
    r"^(__cxa_throw|__cxa_rethrow|_Unwind_RaiseException|_ZSt|_ZNSt|_ZNKSt|_Znwm|_Znam)")
NOTHROW_PLT = re.compile(r"^_Zn[wa]m.*nothrow")


def read_code(objdump, library):
    """Functions by start address: (name, [(kind, site, return address, target)])."""
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", library], check=True,
                             capture_output=True, text=True).stdout
    functions = {}
    current = None
    pending = None  # a call whose return address is the next instruction's
    for line in listing.splitlines():
        m = FUNCTION.match(line)
        if m:
            current = int(m.group(1), 16)
            functions[current] = (m.group(2), [])
            continue
        m = INSTRUCTION.match(line)
        if not m or current is None:
            continue
        address = int(m.group(1), 16)
        if pending is not None:
            pending[2] = address
            functions[pending[4]][1].append(tuple(pending[:4]))
            pending = None
        mnemonic, operands = m.group(2), m.group(3).split("#")[0].strip()
        kind = "call" if mnemonic.startswith("call") else "jump" if mnemonic.startswith("j") else None
        target = DIRECT.match(operands)
        if kind is None or target is None:
            continue
        pending = [kind, address, address + 1, (int(target.group(1), 16), target.group(2)),
                   current]
    if pending is not None:
        functions[pending[4]][1].append(tuple(pending[:4]))
    return functions


def main():
    objdump, nm, library = sys.argv[1:4]
    with open(library, "rb") as f:
        data = f.read()
    sections = read_sections(data)
    fdes = read_fdes(*sections[".eh_frame"])
    table_address, table = sections.get(".gcc_except_table", (0, b""))
    caught = []
    for start, end, lsda in fdes:
        if lsda is not None:
            caught.extend(caught_ranges(table_address, table, start, lsda))

    def is_caught(return_address):
        # The personality routine looks up the byte before the return address.
        return any(start <= return_address - 1 < end for start, end in caught)

    functions = read_code(objdump, library)
    starts = sorted(functions)

    def function_at(address):
        """The start of the function that holds `address`, or None."""
        index = bisect.bisect_right(starts, address) - 1
        return starts[index] if index >= 0 else None

    # why[f]: how function f may throw (a chain of names), or absent.
    why = {}
    changed = True
    while changed:
        changed = False
        for start, (name, sites) in functions.items():
            if start in why:
                continue
            for kind, site, return_address, (target, target_name) in sites:
                if kind == "jump" and function_at(target) in (start, None) and "@plt" not in target_name:
                    continue  # a branch inside the function
                if kind == "call" and is_caught(return_address):
                    continue
                if "@plt" in target_name:
                    plt_name = target_name.split("@plt")[0]
                    if THROWING_PLT.match(plt_name) and not NOTHROW_PLT.match(plt_name):
                        why[start] = [f"{name} +{site - start:#x}", plt_name]
                        changed = True
                        break
                    continue
                callee = function_at(target)
                if callee is not None and callee in why:
                    why[start] = [f"{name} +{site - start:#x}"] + why[callee]
                    changed = True
                    break

    exports = subprocess.run([nm, "-D", "--defined-only", library], check=True,
                             capture_output=True, text=True).stdout
    export_names = {line.split()[-1] for line in exports.splitlines()
                    if len(line.split()) == 3 and line.split()[1] in "Tt"}
    by_name = {name: start for start, (name, _) in functions.items()}
    missing = sorted(export_names - by_name.keys())
    if missing:
        print("exports not found in the code: " + ", ".join(missing))
        return 1
    throwing = sorted(name for name in export_names if by_name[name] in why)
    for name in throwing:
        print(f"{name} can let an exception out: " + " -> ".join(why[by_name[name]]))
    if throwing:
        return 1
    print(f"{library}: none of the {len(export_names)} exports lets an exception out "
          f"({len(caught)} call ranges under a catch (...))")
    return 0


if __name__ == "__main__":
    sys.exit(main())
