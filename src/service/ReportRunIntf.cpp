#include "service/ReportRunIntf.h"

#include <mutex>

#include "platform/inifile/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "service/JobDispatcher.h"

namespace qv {
namespace {

std::mutex g_report_mu;

TReportLibrary& LibrarySlot() {
    static TReportLibrary library;
    return library;
}

TReportLibrary Library() {
    std::lock_guard lock(g_report_mu);
    return LibrarySlot();
}

}  // namespace

TSchedReportOutputType::TSchedReportOutputType() = default;
TSchedReportOutputType::~TSchedReportOutputType() = default;

void SetReportLibrary(TReportLibrary library) {
    std::lock_guard lock(g_report_mu);
    LibrarySlot() = std::move(library);
}

void LoadReportGlobalOptions(TServerSettings& settings) {
    if (auto load = Library().LoadReportGlobalOptions) load(settings);
}

void SetDefaultPDFMetadata(TQVPDFMetaDataHolder& holder) {
    if (auto set = Library().SetDefaultPDFMetadata) set(holder);
}

void SetPDFOptions(TQVPDFMetaDataHolder& holder) {
    if (auto set = Library().SetPDFOptions) set(holder);
}

std::unique_ptr<TRepRunIntf> CreateRepRunIntf(TRepRunArgs args) {
    if (auto make = Library().CreateRepRunIntf) return make(std::move(args));
    throw NotAvailableError("Report generation");  // replaced by the stand-in runner
}

void RenderArchiveToStream(Stream& archive, TRepFinalOPType format, Stream& dest, const TQVPDFMetaDataHolder& metadata,
                           const std::string& resultName, const std::string& cacheFolder,
                           const std::string& imageAddress) {
    if (auto render = Library().RenderArchiveToStream)
        return render(archive, format, dest, metadata, resultName, cacheFolder, imageAddress);
    throw NotAvailableError("Report rendering");
}

std::string WebServerBaseAddress(const IniFile& autoTasks) {
    (void)autoTasks;
    return {};  // to be built
}

}  // namespace qv
