"""cmake --install puts the package into the site-packages of the interpreter that built it,
under the install prefix: with --prefix DIR and PYTHONPATH there, `import isorates` finds the
installed package (not the build tree's) and computes."""
import os
import pathlib
import subprocess
import sys

import pytest


def test_installed_package_imports_and_computes(tmp_path, root):
    build = os.environ.get("ISORATES_BUILD_DIR")
    if not build:
        pytest.skip("ISORATES_BUILD_DIR not set (ctest sets it)")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True, capture_output=True)
    (package,) = prefix.glob("**/isorates/__init__.py")
    site = package.parent.parent
    purelib = subprocess.run([sys.executable, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                             check=True, capture_output=True, text=True).stdout.strip()
    assert purelib.endswith(str(site.relative_to(prefix)))  # that interpreter's site-packages layout
    code = ("import isorates, numpy; s = isorates.load('examples/26Al.sch'); "
            "r = s.rates(kt=numpy.array([30.0])); print(isorates.__file__); print(r.rate[0])")
    done = subprocess.run([sys.executable, "-W", "ignore", "-c", code], cwd=root, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=str(site)))
    assert done.returncode == 0, done.stderr
    where, rate = done.stdout.split()
    assert pathlib.Path(where).is_relative_to(prefix)
    assert float(rate) > 0
