/*
 * Hands the service a set of factory functions, so that it can create the batch classes while
 * knowing just their base types; the caller owns each object a factory returns.
 */
#include "batch/BatchStart.h"

#include <memory>
#include <utility>

#include "batch/BatchRunners.h"
#include "batch/QVExtract.h"
#include "batch/ServFix.h"
#include "batch/fsv_BchRecon.h"
#include "batch/fsv_BchVals.h"
#include "service/BatchOpsIntf.h"

namespace qv {

void InstallBatchOps() {
    // The changes go into a local copy, so the service sees them together at SetBatchOpsLibrary.
    TBatchOpsLibrary library = BatchOpsLibrary();
    library.BatchRecon = [](TBatchOpsArgs args) -> std::unique_ptr<TOrvandelBatchRecon> {
        return std::make_unique<TBatchOrvandelBatchRecon>(std::move(args));
    };
    library.BatchValuations = [](TBatchOpsArgs args) -> std::unique_ptr<TOrvandelBatchValuations> {
        return std::make_unique<TBatchOrvandelBatchValuations>(std::move(args));
    };
    library.BatchValUtils = [](TBatchOpsArgs args) -> std::unique_ptr<TOrvandelBatchValUtils> {
        return std::make_unique<TBatchOrvandelBatchValUtils>(std::move(args));
    };
    library.GenDataExtract = [](TServerSettings* settings) -> std::unique_ptr<TQVGenDataExtract> {
        return std::make_unique<TBatchQVGenDataExtract>(settings);
    };
    library.DBFixups = [](TObject* owner, TDateTime versionDate) -> std::unique_ptr<TDBFixups> {
        return std::make_unique<TBatchDBFixups>(owner, versionDate);
    };
    // Has to come before the move on the next line, which gives the local library away.
    AddBatchJobRunners(library);
    SetBatchOpsLibrary(std::move(library));
}

}  // namespace qv
