"""The package's types, checked by Debian's mypy as a user's editor would:
the package itself under --strict, the README's idioms (a tuple for the
colour gains among them), and a set-only control that must not read as a
bool."""

import subprocess
import sys
import textwrap
from pathlib import Path

PACKAGE_ROOT = Path(__file__).resolve().parents[1]

IDIOMS = """
import zmra

with zmra.simulated(1), zmra.open(0) as camera:
    camera.exposure_ms = 25.0
    camera.global_gain = 2
    camera.color_gains = (1.0, 1.25, 1.5)
    camera.color_gains = [1.0, 1.0, 1.0]
    gains: zmra.ColorGains = camera.color_gains
    camera.auto_exposure = True
    camera.pu["brightness"] = 20
    held: dict[str, int] = dict(camera.pu)
    limits = camera.ct.range("zoom")
    print(gains.first, held, limits.maximum if limits else None)
"""

SET_ONLY_READ = """
import zmra

with zmra.open(0) as camera:
    state: bool = camera.auto_exposure
"""


def mypy(tmp_path, *arguments):
    # Debian's mypy (the mypy package), whichever Python runs the tests.
    return subprocess.run(["/usr/bin/python3", "-m", "mypy", "--strict", "--no-incremental",
                           "--cache-dir", str(tmp_path / "cache"), *arguments],
                          cwd=PACKAGE_ROOT, capture_output=True, text=True, timeout=240,
                          env={"MYPYPATH": str(PACKAGE_ROOT), "PATH": "/usr/bin:/bin"})


def test_the_package_type_checks_strictly(tmp_path):
    result = mypy(tmp_path, "-p", "zmra")
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_readme_idioms_type_check(tmp_path):
    script = tmp_path / "idioms.py"
    script.write_text(textwrap.dedent(IDIOMS))
    result = mypy(tmp_path, str(script))
    assert result.returncode == 0, result.stdout + result.stderr


def test_a_set_only_control_does_not_read_as_a_bool(tmp_path):
    script = tmp_path / "set_only.py"
    script.write_text(textwrap.dedent(SET_ONLY_READ))
    result = mypy(tmp_path, str(script))
    assert result.returncode == 1
    assert 'expression has type "WriteOnly", variable has type "bool"' in result.stdout, result.stdout
