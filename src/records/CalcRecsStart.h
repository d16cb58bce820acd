#pragma once
// Start-up of the recalculation service the server's jobs reach (TCalcRecs): its facade is a real
// TFsvOps on the job's own database callback, and the marking of a changed security's positions
// (job 23) runs. The rest of the service belongs to the valuation engine and still reports itself
// not available.
namespace qv {

void InstallRecalcService();

}  // namespace qv
