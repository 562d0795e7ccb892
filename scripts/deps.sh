#!/usr/bin/env bash
# Installs the Debian packages this project needs, if any are missing.
set -euo pipefail
packages=(
  cmake g++ make
  libgtest-dev
  qt6-base-dev qt6-svg-dev qt6-translations-l10n
  pymca-data libxrl-dev python3-xraylib
  xterm
  # MPI for jobs over several processes (mpirun -n N beamfit library, Dravik)
  libopenmpi-dev openmpi-bin
  fonts-liberation fonts-ipafont-gothic fonts-ipaexfont-gothic
  # the sanitizer build and fuzz targets (clang with its sanitizer and libFuzzer
  # runtimes) and the format check
  clang libclang-rt-14-dev clang-format
  # the Python package beamfit (pybind11 module, Debian's interpreter /usr/bin/python3), its
  # plots and tests, and its install into a virtual environment
  pybind11-dev python3-dev python3-pybind11 python3-numpy python3-matplotlib python3-pytest
  python3-venv python3-setuptools python3-pip
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing missing packages: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
