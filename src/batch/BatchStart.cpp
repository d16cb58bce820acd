#include "batch/BatchStart.h"

#include <memory>
#include <utility>

#include "batch/fsv_BchRecon.h"
#include "service/BatchOpsIntf.h"

namespace qv {

void InstallBatchOps() {
    TBatchOpsLibrary library = BatchOpsLibrary();
    library.BatchRecon = [](TBatchOpsArgs args) -> std::unique_ptr<TOrvandelBatchRecon> {
        return std::make_unique<TBatchOrvandelBatchRecon>(std::move(args));
    };
    SetBatchOpsLibrary(std::move(library));
}

}  // namespace qv
