#!/usr/bin/env bash
# The install of the README: a fresh virtual environment on Debian's interpreter with its
# packages, pip install --no-build-isolation of the source tree (no package index), then
# "import beamfit" from another folder. The module is built in the given CMake build folder.
#   venv_install.sh SOURCE BUILD PYTHON
set -euo pipefail
source=$1 build=$2 python=$3
venv="$build/python-venv-test"
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
BEAMFIT_CMAKE_BUILD="$build" "$venv/bin/python3" -m pip install --no-build-isolation --no-index \
  --quiet "$source"
cd /
"$venv/bin/python3" - <<'PY'
import beamfit, beamfit.plots
assert beamfit.__file__.startswith(__import__("sys").prefix), beamfit.__file__
s = beamfit.spectrum(10, 29, 13)
assert s.fluence.shape == (400,)
print("installed", beamfit.__file__)
PY
rm -rf "$venv"
