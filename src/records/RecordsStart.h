#pragma once
// Start-up of the record-class library: registers the maker of every record class and the record-class
// operations the facade calls.
namespace qv {

void InstallRecordClasses();

}  // namespace qv
