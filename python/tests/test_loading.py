"""Where the package finds the library: ZMRA_LIBRARY, the copy installed
beside it, the system's; how it names the exports; and the package built and
installed as a user would, running the README's example."""

import re
import shutil
import subprocess
import sysconfig
import zipfile
from pathlib import Path

import pytest

from conftest import LIBRARY, PYTHON, PYTHON_DIR, REPO, python_env
from zmra import _library

# ---- in a child process from the source tree ------------------------------


def run_source(code, **env):
    return subprocess.run([PYTHON, "-c", code], capture_output=True, text=True, timeout=120,
                          cwd=PYTHON_DIR, env=python_env(PYTHONPATH=str(PYTHON_DIR), **env))


def test_zmra_library_names_the_library_that_is_loaded():
    result = run_source("import zmra; print(zmra.library_path()); print(len(zmra.cameras()))",
                        ZMRA_LIBRARY=str(LIBRARY), ZMRA_SIM="3")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [str(LIBRARY), "3"]


def test_a_process_that_ends_with_a_camera_open_exits_cleanly():
    # ctypes never unloads the library: its unload runs as the process ends.
    result = run_source("import zmra; camera = zmra.open(1); camera.gpio[1] = 3",
                        ZMRA_LIBRARY=str(LIBRARY), ZMRA_SIM="2")
    assert (result.returncode, result.stderr) == (0, "")


def test_a_named_library_that_cannot_load_is_an_error_without_falling_back():
    result = run_source("import zmra; zmra.cameras()", ZMRA_LIBRARY="/nonexistent/libzMRA.so")
    assert result.returncode != 0
    assert "zmra._errors.LibraryError" in result.stderr
    assert "/nonexistent/libzMRA.so" in result.stderr


def test_without_a_library_anywhere_the_error_says_what_to_set():
    result = run_source("import zmra; zmra.cameras()")
    assert "LibraryError" in result.stderr
    assert "set ZMRA_LIBRARY" in result.stderr


def test_importing_loads_nothing():
    result = run_source("import zmra, zmra._state as s; print(s.STATE._library)",
                        ZMRA_LIBRARY="/nonexistent/libzMRA.so")
    assert result.stdout.strip() == "None", result.stderr


# ---- the rules for each platform ------------------------------------------


@pytest.mark.parametrize(
    "system, pointer_bytes, file_name, kind",
    [
        ("linux", 8, "libzMRAEAWBCtrl.so", "CDLL"),
        ("win32", 4, "zMRAEAWBCtrl.dll", "WinDLL"),
        ("win32", 8, "zMRAEAWBCtrl.dll", "CDLL"),
    ],
)
def test_library_file_and_calling_convention(system, pointer_bytes, file_name, kind):
    assert _library.library_file(system) == file_name
    assert _library.library_kind(system, pointer_bytes) == kind


def test_32_bit_windows_names_are_the_dll_s_decorated_exports():
    exported = set(re.findall(r"== (_zMRAEAWB_\w+@\d+)",
                              (REPO / "src" / "api" / "zMRAEAWBCtrl.def").read_text()))
    names = set()
    for name, argument_types in _library.EXPORTS.items():
        bytes_ = _library.stdcall_argument_bytes(argument_types)
        first, *_ = _library.export_names(name, bytes_, "win32", 4)
        names.add(first)
    assert names == exported
    assert _library.export_names("EnumDevice", 4, "win32", 8) == ["zMRAEAWB_EnumDevice"]


def test_lookup_order(tmp_path):
    (tmp_path / "bundled").mkdir()
    (tmp_path / "bundled" / "libzMRAEAWBCtrl.so").write_bytes(b"")
    beside = str(tmp_path / "bundled" / "libzMRAEAWBCtrl.so")
    assert _library.candidates({"ZMRA_LIBRARY": "/x.so"}, tmp_path, "linux") == ["/x.so"]
    assert _library.candidates({}, tmp_path, "linux") == [beside, "libzMRAEAWBCtrl.so.1",
                                                          "libzMRAEAWBCtrl.so"]
    assert _library.candidates({}, tmp_path / "empty", "win32") == ["zMRAEAWBCtrl.dll"]


# ---- built and installed as a user would ----------------------------------


def source_copy(target: Path) -> Path:
    """python/ without what earlier builds left in it."""
    return Path(shutil.copytree(PYTHON_DIR, target, ignore=shutil.ignore_patterns(
        "build", "dist", "*.egg-info", "__pycache__", ".pytest_cache")))


@pytest.fixture(scope="session")
def installed(tmp_path_factory):
    """A fresh venv with the package installed by pip from the source
    directory, carrying this build's library."""
    root = tmp_path_factory.mktemp("venv")
    source = source_copy(root / "src")
    venv = root / "venv"
    # Debian's setuptools and wheel serve the offline build.
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, timeout=300)
    python = venv / "bin" / "python"
    result = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
         "--no-cache-dir", "--quiet", str(source)],
        capture_output=True, text=True, timeout=300,
        env=python_env(ZMRA_BUNDLE_LIBRARY=str(LIBRARY)))
    assert result.returncode == 0, result.stdout + result.stderr
    return python


def run_installed(python, code, cwd):
    return subprocess.run([str(python), "-c", code], capture_output=True, text=True, timeout=120,
                          cwd=cwd, env=python_env())


def test_the_installed_package_loads_the_library_beside_it(installed, tmp_path):
    result = run_installed(
        installed,
        "import zmra; print(zmra.library_path()); print(zmra.__file__); zmra.cameras(); "
        "print(*sorted({l.split()[-1] for l in open('/proc/self/maps') "
        "if 'libzMRAEAWBCtrl' in l or 'libzmra_' in l}), sep=',')",
        tmp_path)
    assert result.returncode == 0, result.stderr
    library, package, mapped = result.stdout.splitlines()
    beside = Path(package).parent / "bundled"
    assert Path(library) == beside / "libzMRAEAWBCtrl.so"
    assert "site-packages" in library
    # The platform layer beside it too, not the build's that its run path names.
    assert mapped.split(",") == [str(beside / "libzMRAEAWBCtrl.so"),
                                 str(beside / "libzmra_platform.so")]


def readme_python_section():
    readme = (REPO / "README.md").read_text(encoding="utf-8")
    section = readme.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    example = re.search(r"```python\n(.*?)```\n", section, re.S)
    printed = re.search(r"prints:\n\n```\n(.*?)```\n", section, re.S)
    assert example and printed, "README's Python section lacks its example and output"
    return example.group(1), printed.group(1)


def test_the_readme_example_runs_from_a_fresh_install(installed, tmp_path):
    example, printed = readme_python_section()
    assert "zmra.simulated(1)" in example
    result = run_installed(installed, example, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == printed


def test_the_build_makes_an_sdist_and_a_wheel_that_carries_the_library(tmp_path):
    source = source_copy(tmp_path / "src")
    result = subprocess.run(
        ["/usr/bin/python3", "-m", "build", "--no-isolation", "--outdir", str(tmp_path / "dist"),
         str(source)],
        capture_output=True, text=True, timeout=300,
        env=python_env(ZMRA_BUNDLE_LIBRARY=str(LIBRARY)))
    assert result.returncode == 0, result.stdout + result.stderr
    wheels = list((tmp_path / "dist").glob("*.whl"))
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    assert [w.name for w in wheels] == [f"zmra-1.0.0-py3-none-{platform}.whl"]
    names = set(zipfile.ZipFile(wheels[0]).namelist())
    assert {"zmra/bundled/libzMRAEAWBCtrl.so", "zmra/bundled/libzmra_platform.so", "zmra/py.typed",
            "zmra/result_words.txt", "zmra/__init__.py"} <= names
    metadata = next(name for name in names if name.endswith(".dist-info/METADATA"))
    fields = zipfile.ZipFile(wheels[0]).read(metadata).decode()
    assert "License: MIT" in fields and "License :: OSI Approved :: MIT License" in fields
    assert list((tmp_path / "dist").glob("*.tar.gz"))


def test_help_lists_no_library_as_a_module(installed, tmp_path):
    result = run_installed(installed, "import pkgutil, zmra; "
                           "print(sorted(m.name for m in pkgutil.iter_modules(zmra.__path__)))", tmp_path)
    assert result.returncode == 0, result.stderr
    modules = result.stdout.strip()
    assert "libzMRAEAWBCtrl" not in modules and "libzmra_platform" not in modules and "bundled" not in modules
