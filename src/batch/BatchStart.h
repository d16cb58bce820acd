#pragma once
// The batch operations: registers the library's operations with the service, keeping the members
// set for the work it does not provide.
namespace qv {

void InstallBatchOps();

}  // namespace qv
