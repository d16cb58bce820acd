/*
 * Plugs the import code into the program's tables of makers and runners. The engine's makers and
 * the batch runners are read, changed in one entry and stored back whole, while the
 * custodian-import factory is set outright. Code that builds either table from scratch must run
 * before InstallImport, or it drops these entries.
 */
#include "import/ImportStart.h"

#include <memory>
#include <utility>

#include "finops/PFXcalcsIntf.h"
#include "import/io_BDImport.h"
#include "import/io_DatOps.h"
#include "import/io_GenImportJob.h"
#include "service/BatchOpsIntf.h"
#include "service/BDImportIntf.h"

namespace qv {

void InstallImport() {
    // The engine's and the calculations' makers stay as their own start-up set them.
    TFinEngineFactory factory = GetFinEngineFactory();
    factory.MakeDatOps = [](TFsvOps& FsvOps) -> std::unique_ptr<TDatOps> {
        return std::make_unique<TImportDatOps>(&FsvOps);
    };
    SetFinEngineFactory(std::move(factory));
    SetBDImportFactory([](TObject* ARequest, TCallBackTerminateFuncType ATerminated, TCallBackFuncType ALog) {
        return std::unique_ptr<TBDImport>(
            std::make_unique<TBDImportFrontEnd>(ARequest, std::move(ATerminated), std::move(ALog)));
    });
    TBatchOpsLibrary library = BatchOpsLibrary();
    library.Runners[45] = RunGenericImportJob;
    SetBatchOpsLibrary(std::move(library));
}

}  // namespace qv
