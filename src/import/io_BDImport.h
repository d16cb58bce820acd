#pragma once
// The import library's entry object for the custodian-import task and job 32: each import or
// preview runs its own engine over the run's parameters, logging through the job's callback.
#include <memory>

#include "service/BDImportIntf.h"

namespace qv {

class TIOCallBackType;

class TBDImportFrontEnd final : public TBDImport {
public:
    // Opens the job's database callback on a connection of its own; raises when the database
    // cannot be opened.
    TBDImportFrontEnd(TObject* ARequest, TCallBackTerminateFuncType ATerminated, TCallBackFuncType ALog);
    ~TBDImportFrontEnd() override;

    std::int32_t InitializeBDIImports(const TBDIParamRec& iBDIParams) override;
    bool PerformImports() override;
    bool PreviewData() override;

private:
    void Trace(const std::string& Line) const;
    std::unique_ptr<TIOCallBackType> CallBackObj_;
};

}  // namespace qv
