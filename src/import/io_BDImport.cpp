/*
 * Ties the job's callbacks to the import engine. The constructor passes the request, log and
 * terminate functions to the base and builds one callback object from the base's members. Trace
 * lines and every engine go through that object; an engine gets a bare pointer to it and is gone
 * before the call returns.
 */
#include "import/io_BDImport.h"

#include <utility>

#include "foundation/QVUtils.h"
#include "import/io_BDimp.h"
#include "schema/io_ClBk.h"

namespace qv {

TBDImportFrontEnd::TBDImportFrontEnd(TObject* ARequest, TCallBackTerminateFuncType ATerminated,
                                     TCallBackFuncType ALog)
    : TBDImport(ARequest, std::move(ATerminated), std::move(ALog)),
      CallBackObj_(std::make_unique<TIOCallBackType>(Request, Log, Terminated)) {
    Trace("  after TBDImport.Create");
}

// Defaulted here because the header only forward-declares TIOCallBackType, and unique_ptr needs
// the complete type to delete it.
TBDImportFrontEnd::~TBDImportFrontEnd() = default;

void TBDImportFrontEnd::Trace(const std::string& Line) const {
    if (cDebugLevel > 0) CallBackObj_->Progress(Line);
}

std::int32_t TBDImportFrontEnd::InitializeBDIImports(const TBDIParamRec& iBDIParams) {
    const std::int32_t result = TBDImport::InitializeBDIImports(iBDIParams);
    Trace("  after TBDImport.InitializeBDIImports");
    return result;
}

bool TBDImportFrontEnd::PerformImports() {
    TBDimp engine(Params, CallBackObj_.get());
    Trace("  In TBDImport.PerformImports after BDimp:=TBDimp.Create");
    engine.PerformDownLoadImports();
    return true;
}

bool TBDImportFrontEnd::PreviewData() {
    TBDimp engine(Params, CallBackObj_.get());
    engine.PreviewData();
    return true;
}

}  // namespace qv
