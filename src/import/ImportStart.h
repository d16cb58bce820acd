#pragma once
// The import library: makes the facade's work-record store its own, keeping the other makers set.
namespace qv {

void InstallImport();

}  // namespace qv
