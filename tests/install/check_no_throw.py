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
import io
import re
import subprocess
import sys

from elftools.dwarf.callframe import FDE
from elftools.dwarf.enums import DW_EH_encoding_flags
from elftools.dwarf.structs import DWARFStructs
from elftools.common.utils import struct_parse
from elftools.elf.elffile import ELFFile

# ---- .eh_frame: the code ranges and their LSDAs ----


def read_fdes(elf):
    """(start, end, lsda address or None) of every FDE."""
    return [(fde.header["initial_location"],
             fde.header["initial_location"] + fde.header["address_range"], fde.lsda_pointer)
            for fde in elf.get_dwarf_info().EH_CFI_entries() if isinstance(fde, FDE)]


# ---- the LSDA: which call sites a catch (...) covers ----
# pyelftools reads .eh_frame but not the C++ personality routine's own
# tables; its DWARF fields read their LEB128 and fixed-size values.

OMIT = DW_EH_encoding_flags["DW_EH_PE_omit"]
PCREL = DW_EH_encoding_flags["DW_EH_PE_pcrel"]
STRUCTS = DWARFStructs(little_endian=True, dwarf_format=32, address_size=8)
FIELDS = {0x00: STRUCTS.Dwarf_target_addr(""), 0x01: STRUCTS.Dwarf_uleb128(""),
          0x02: STRUCTS.Dwarf_uint16(""), 0x03: STRUCTS.Dwarf_uint32(""),
          0x04: STRUCTS.Dwarf_uint64(""), 0x09: STRUCTS.Dwarf_sleb128(""),
          0x0A: STRUCTS.Dwarf_int16(""), 0x0B: STRUCTS.Dwarf_int32(""),
          0x0C: STRUCTS.Dwarf_int64("")}


class Reader:
    """A position in .gcc_except_table, whose first byte is at `base`."""

    def __init__(self, table, base, address):
        self.stream, self.base = io.BytesIO(table), base
        self.stream.seek(address - base)

    def read(self, field):
        return struct_parse(field, self.stream)

    def u8(self):
        return self.read(STRUCTS.Dwarf_uint8(""))

    def uleb(self):
        return self.read(STRUCTS.Dwarf_uleb128(""))

    def sleb(self):
        return self.read(STRUCTS.Dwarf_sleb128(""))

    def address(self):
        return self.base + self.stream.tell()

    def pointer(self, encoding, apply=True):
        field_address = self.address()
        value = self.read(FIELDS[encoding & 0x0F])
        if apply and encoding & 0xF0 not in (0, PCREL):
            raise SystemExit(f"pointer encoding {encoding:#x} not handled")
        if apply and encoding & 0xF0 == PCREL:
            value += field_address
        return value & 0xFFFFFFFFFFFFFFFF


def caught_ranges(table, base, function_start, lsda):
    """The code ranges of one LSDA whose exceptions a catch (...) stops."""
    reader = Reader(table, base, lsda)
    lp_encoding = reader.u8()
    landing_base = reader.pointer(lp_encoding) if lp_encoding != OMIT else function_start
    type_encoding = reader.u8()
    type_table_end = None
    if type_encoding != OMIT:
        offset = reader.uleb()
        type_table_end = reader.address() + offset
    site_encoding = reader.u8()
    sites_length = reader.uleb()
    sites_end = reader.address() + sites_length
    ranges = []
    while reader.address() < sites_end:
        start = reader.pointer(site_encoding, apply=False)
        length = reader.pointer(site_encoding, apply=False)
        landing = reader.pointer(site_encoding, apply=False)
        action = reader.uleb()
        if landing == 0 or action == 0:
            continue  # no handler, or clean-ups only: the exception goes on
        if catches_everything(table, base, sites_end + action - 1, type_encoding, type_table_end):
            ranges.append((landing_base + start, landing_base + start + length))
    return ranges


def catches_everything(table, base, action_address, type_encoding, type_table_end):
    while True:
        action = Reader(table, base, action_address)
        type_filter = action.sleb()
        next_field = action.address()
        displacement = action.sleb()
        if type_filter > 0:
            entry = Reader(table, base, type_table_end - type_filter * FIELDS[type_encoding & 0x0F].sizeof())
            # A null entry is catch (...); the runtime applies no encoding to it.
            if entry.pointer(type_encoding, apply=False) == 0:
                return True
        if displacement == 0:
            return False
        action_address = next_field + displacement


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
        elf = ELFFile(f)
        fdes = read_fdes(elf)
        except_table = elf.get_section_by_name(".gcc_except_table")
        table = except_table.data() if except_table else b""
        base = except_table["sh_addr"] if except_table else 0
    caught = []
    for start, end, lsda in fdes:
        if lsda is not None:
            caught.extend(caught_ranges(table, base, start, lsda))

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
