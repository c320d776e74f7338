"""The export table and the version number each have one source, which every
host that restates them is checked against: the library's module-definition
file (src/api/zMRAEAWBCtrl.def) for the 25 exports and their argument bytes,
the project's CMakeLists.txt for the version."""

import re

import zmra
from zmra import _library

from conftest import REPO

DEF_FILE = REPO / "src" / "api" / "zMRAEAWBCtrl.def"
ZMRACTL_EXPORTS = REPO / "tools" / "zmractl" / "host" / "zmra_api.h"


def exports_of_the_def():
    """(name, argument bytes) of every export, in the table's order."""
    return [(name, int(size)) for name, size in
            re.findall(r"^\s*zMRAEAWB_(\w+)@(\d+)\s*==", DEF_FILE.read_text(), re.MULTILINE)]


def test_the_table_has_its_25_exports():
    assert len(exports_of_the_def()) == 25


def test_the_package_binds_every_export_with_its_argument_bytes():
    package = [(name, _library.stdcall_argument_bytes(types)) for name, types in _library.EXPORTS.items()]
    assert package == exports_of_the_def()


def test_zmractl_binds_every_export_in_the_tables_order():
    text = ZMRACTL_EXPORTS.read_text()
    listed = text[text.index("#define ZMRA_EXPORT_LIST(X)"):text.index("struct ZmraApi")]
    assert re.findall(r"X\((\w+)\)", listed) == [name for name, _ in exports_of_the_def()]


def test_the_package_carries_the_projects_version():
    project = re.search(r"project\(zMRAEAWBCtrl VERSION (\d+\.\d+\.\d+)",
                        (REPO / "CMakeLists.txt").read_text()).group(1)
    pyproject = re.search(r'^version = "([^"]+)"', (REPO / "python" / "pyproject.toml").read_text(),
                          re.MULTILINE).group(1)
    assert zmra.__version__ == pyproject == project
