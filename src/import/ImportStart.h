#pragma once
// The import library: makes the facade's work-record store its own, keeping the other makers set,
// and makes the custodian import's entry object the real one.
namespace qv {

void InstallImport();

}  // namespace qv
