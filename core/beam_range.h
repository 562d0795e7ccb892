// The range of the beam parameters that the spectrum files can carry and the kernel library
// covers: the fit, the prediction, beamfit and the tuning window all take it from here.
#pragma once

namespace core {

// Electron acceleration energy [MeV]: the lowest energy whose spectrum still spans several
// 50 keV bins, up to the highest the spectrum's 400 bins hold.
constexpr double kEnergyMinMeV = 0.5;
constexpr double kEnergyMaxMeV = 20.0;

// Filter thickness [mm]: everything the "00.00" of the spectrum file's thickness line can hold.
constexpr double kFilterMinMm = 0.0;
constexpr double kFilterMaxMm = 99.99;

constexpr bool energyInRange(double E) { return E >= kEnergyMinMeV && E <= kEnergyMaxMeV; }
constexpr bool filterInRange(double t) { return t >= kFilterMinMm && t <= kFilterMaxMm; }

}  // namespace core
