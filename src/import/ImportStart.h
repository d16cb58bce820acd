#pragma once
// The import library: makes the facade's work-record store its own, keeping the other makers set,
// makes the custodian import's entry object the real one and registers the generic-import job's
// runner.
namespace qv {

void InstallImport();

}  // namespace qv
