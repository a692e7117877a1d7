"""The package installed the ways its users install it: `pip install ./bindings/python` and a
wheel, each into a virtual environment that sees Debian's numpy, Pillow and setuptools, offline.
A copy of the tree's sources is used, so that the checkout is left as it was."""
import glob
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import SOURCE, direct_file, palettized_file

pytestmark = pytest.mark.install

NEEDED = ["bindings/python", "lib/dg2", "src/platform/system"]
PROBE = """
import sys, dg2, dg2.pillow
from PIL import Image
print(dg2.__file__)
data = open(sys.argv[1], "rb").read()
print(dg2.decode(data, name=sys.argv[1]).tobytes().hex())
print(Image.open(sys.argv[2]).convert("RGB").tobytes().hex())
"""


def run(command, **kwargs):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    result = subprocess.run(command, capture_output=True, text=True, env=env, **kwargs)
    assert result.returncode == 0, f"{command}: {result.stdout}{result.stderr}"
    return result.stdout


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    root = tmp_path_factory.mktemp("tree")
    ignore = shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "*.so")
    for part in NEEDED:
        shutil.copytree(os.path.join(SOURCE, part), root / part, ignore=ignore)
    return root


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    where = tmp_path_factory.mktemp("venv") / "env"
    run([sys.executable, "-m", "venv", "--system-site-packages", str(where)])
    return where


def check_installed(venv, tmp_path):
    b00 = tmp_path / "b00.dg2"
    b00.write_bytes(direct_file(512, 2, seed=1))
    palettized = tmp_path / "p.dg2"
    palettized.write_bytes(palettized_file(9, 4, seed=2))
    import dg2

    lines = run(
        [str(venv / "bin" / "python"), "-c", PROBE, str(b00), str(palettized)], cwd=tmp_path
    ).splitlines()
    assert lines[0].startswith(str(venv)), lines[0]
    assert lines[1] == dg2.decode(str(b00)).tobytes().hex()
    assert lines[2] == dg2.decode(str(palettized), rgb=True).tobytes().hex()
    assert "b00.dg2: split-row, 512 x 2" in run(
        [str(venv / "bin" / "python"), "-m", "dg2", str(b00)]
    )


def test_pip_install_of_the_directory(tree, venv, tmp_path):
    pip = str(venv / "bin" / "pip")
    run([pip, "install", "--no-index", "--no-build-isolation", str(tree / "bindings" / "python")])
    check_installed(venv, tmp_path)
    run([pip, "uninstall", "-y", "dg2"])


def test_wheel_built_and_installed(tree, venv, tmp_path):
    pip = str(venv / "bin" / "pip")
    wheels = tmp_path / "wheels"
    run(
        [
            pip,
            "wheel",
            "--no-index",
            "--no-build-isolation",
            "--no-deps",
            "-w",
            str(wheels),
            str(tree / "bindings" / "python"),
        ]
    )
    built = glob.glob(str(wheels / "dg2-*.whl"))
    assert len(built) == 1 and "-cp311-abi3-" in built[0], built
    run([pip, "install", "--no-index", "--no-deps", built[0]])
    check_installed(venv, tmp_path)
