#include "import/io_GenImportJob.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "batch/BatchJobFrame.h"
#include "foundation/QVPaths.h"
#include "foundation/QVUtils_text.h"
#include "import/io_GDImpTemplates.h"
#include "import/io_GenImport.h"
#include "service/BDImportIntf.h"

namespace qv {
namespace genimportjob_detail {

// The client's file name as a path of the folder (a relative name is taken from it); empty when it
// resolves outside the folder.
std::string PathInside(const std::string& given, const std::string& folder) {
    if (given.empty()) return {};
    const std::string path = IdiClientPath(given, folder);
    return ResolvesInsideFolder(path, folder) ? path : std::string();
}

}  // namespace genimportjob_detail

std::int32_t RunGenericImportJob(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                 const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog) {
    using genimportjob_detail::PathInside;
    TBatchJobFrame frame(AJobId, AContext, std::move(AHolder), ATerminated, ALog);
    const std::string& name = frame.JobName();
    frame.Log("Starting " + name);
    frame.Log(" via QVorvandel");
    const std::string user = frame.ReadLine();
    frame.StartStatus(0, user);
    const std::string templateName = frame.ReadLine();
    const std::string dataName = frame.ReadLine();
    const std::string filterText = frame.ReadLine();
    if (!frame.ReadEndOfData()) return frame.EndOfDataMissing();
    frame.Acknowledge();

    // Both files must stay inside their folders, so a client cannot make the server read any other.
    // The client is told which file was refused; the server's folders are named in the job log only.
    const auto refuse = [&](const std::string& why, const std::string& folder) {
        frame.Log(why + (folder.empty() ? "" : " " + folder) + "; nothing imported.");
        frame.Send(why + "; nothing imported.");
        frame.Fail();
        return -1;
    };
    const std::string scripts = GetQVUserScriptsPath();
    const std::string templatePath = PathInside(templateName, scripts);
    if (templatePath.empty())
        return refuse("The template '" + templateName + "' is not a file of the user scripts folder", scripts);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(templatePath, ec))
        return refuse("The template '" + templateName + "' was not found on the server", {});
    const std::string userData = GetUserDataPath();
    const std::string dataPath = PathInside(dataName, userData);
    if (dataPath.empty())
        return refuse("The data file '" + dataName + "' is not a file of the user data folder", userData);

    bool imported = false;
    frame.RunOperation([&] {
        TGDIParams params;
        const std::unique_ptr<TImpFilterList> filters = TGDIParams::StrToImpFilterList(filterText);
        params.LoadFromTemplate(templatePath);
        frame.Send("Initializing " + name);
        TGenImport import(frame.Context(), frame.LogCallback(), frame.TerminatedCallback());
        import.InitializeImport(params.CurrTable, params.AImportFormat, params.ADateSrc, params.AltDateExtFormat,
                                params.ImportDelimiter, params.ImportDelimiter, params.ADataStartTag,
                                params.ADataEndTag, params.ARecordEndTag, params.TranslateLists, *filters,
                                params.AImpFldsList, dataPath, user);
        std::string errorMsg;
        imported = import.PerformGenImports(params.AImportFormat, errorMsg);
    });
    // An import that answered false has said why in its own lines; it is not answered as a success.
    if (!imported) {
        frame.Fail();
        return -1;
    }
    frame.Log("Successfully processed " + templateName + " for " + dataName);
    frame.Succeed();
    return 0;
}

}  // namespace qv
