#pragma once
// Start-up of the facade library: installs the facade factory (CreateFsvOps makes a TFsvOps).
namespace qv {

void InstallFinOps();

}  // namespace qv
