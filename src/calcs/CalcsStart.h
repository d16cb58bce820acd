#pragma once
// The returns, fees and fund-accounting calculations: installs their makers in the calculations
// factory, keeping the makers already set for the objects it does not make.
namespace qv {

void InstallCalcs();

}  // namespace qv
