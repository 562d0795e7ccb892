"""Builds the Python package beamfit with the project's CMake (the module target only) and
installs the package folder CMake lays out: the compiled module, the Python layer and the data
files. Uses Debian's pybind11-dev and setuptools; install with

    python3 -m pip install --no-build-isolation .

With BEAMFIT_CMAKE_BUILD naming a build folder the project's CMake has already configured (the
normal build/), the module is built there instead of in build-python/.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
(ROOT / "build-python").mkdir(exist_ok=True)  # setup.cfg puts setuptools' own files there


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        given = os.environ.get("BEAMFIT_CMAKE_BUILD")
        build = Path(given).resolve() if given else ROOT / "build-python"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DCORVANE_BUILD_WINDOWS=OFF", "-DCORVANE_BUILD_BENCH=OFF",
            "-DCORVANE_BUILD_TESTS=OFF", "-DCORVANE_WITH_MPI=OFF", "-DCORVANE_BUILD_PYTHON=ON",
        ]
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        if not given:
            subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_beamfit", "-j",
                        str(os.cpu_count() or 1)], check=True)
        package = build / "python" / "beamfit"
        target = Path(self.build_lib) / "beamfit"
        if target.exists():
            shutil.rmtree(target)
        shutil.copytree(package, target)
        # setuptools expects the extension at its own path; the copy above placed it there.
        built = Path(self.get_ext_fullpath(ext.name))
        if not built.exists():
            raise RuntimeError(f"the module was not built: {built} is missing")


setup(
    packages=["beamfit"],
    package_dir={"beamfit": "python/beamfit"},
    ext_modules=[Extension("beamfit._beamfit", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
