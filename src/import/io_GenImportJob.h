#pragma once
// The runner of the generic-import job (45): the client names a template of the user scripts folder,
// a data file of the user data folder and the filter terms; the runner loads the template, runs the
// import and answers its outcome. It has the TBatchJobRunner signature; InstallImport registers it.
#include <cstdint>
#include <memory>

#include "foundation/QVTypes.h"
#include "service/BatchOpsIntf.h"

namespace qv {

// 0 when the import answered true; -45 for a wrong end-of-data line; -1 when the import answered
// false or a file lay outside its folder (answered "Orvandel_Status_201"). A failure while the
// template is loaded or the import runs is answered like an operation's and raised again.
std::int32_t RunGenericImportJob(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                 const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog);

}  // namespace qv
