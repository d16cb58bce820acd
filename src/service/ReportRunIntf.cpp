/*
 * Passes report runs and archive rendering to the registered report library, and falls back to a
 * failing runner or an exception where the library leaves a member empty. The library is looked up
 * at each call, so a later SetReportLibrary affects the next call but not a runner already
 * created. The web server's base address is worked out here too, from settings alone.
 */
#include "service/ReportRunIntf.h"


#include "foundation/QVUtils.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Registered.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "service/JobDispatcher.h"

namespace qv {
namespace {

// The function-local static is built on first use, so code that registers during static
// initialisation finds it ready.
Registered<TReportLibrary>& RptLibrarySlot() {
    static Registered<TReportLibrary> library;
    return library;
}

TReportLibrary RptLibrary() { return RptLibrarySlot().Get(); }

// Without a report library every set fails, and says why where the job's lines go.
class RptUnavailableRunner final : public TRepRunIntf {
public:
    using TRepRunIntf::TRepRunIntf;
    // Leaves the output list untouched; the 1 counts as failure because only 0 means success.
    std::uint8_t DoAutoSchedReportsForPeriod(StringList&, TDateTime, TDLPeriodType, const std::string&) override {
        if (Args.Log) Args.Log(Args.LogTarget, NotAvailableText("Report generation") + ".");
        return 1;
    }
};

}  // namespace

void SetReportLibrary(TReportLibrary library) {
    RptLibrarySlot().Set(std::move(library));
}

std::unique_ptr<TRepRunIntf> CreateRepRunIntf(TRepRunArgs args) {
    // make holds its own function, so it outlives the temporary library it came from. args is
    // moved on one path only.
    if (auto make = RptLibrary().CreateRepRunIntf) return make(std::move(args));
    return std::make_unique<RptUnavailableRunner>(std::move(args));
}

void RenderArchiveToStream(Stream& archive, TRepFinalOPType format, Stream& dest, const TQVPDFMetaDataHolder& metadata,
                           const std::string& resultName, const std::string& cacheFolder,
                           const std::string& imageAddress) {
    if (auto render = RptLibrary().RenderArchiveToStream)
        return render(archive, format, dest, metadata, resultName, cacheFolder, imageAddress);
    throw NotAvailableError("Report rendering");
}

std::string WebServerBaseAddress(const CustomIniFile& autoTasks) {
    const std::int32_t stdPort = autoTasks.ReadInteger("Global", "IISStdPortNoName", 80);
    const std::int32_t securePort = autoTasks.ReadInteger("Global", "IISSecurePortNoName", 443);
    std::string host;
    switch (autoTasks.ReadInteger("Global", "UseServerNameOrIP", 0)) {
        case 0: host = GetComputerNameUpper(); break;
        case 1: host = GetLocalIPAddress(); break;
        case 2: host = autoTasks.ReadString("Global", "ServerNameIPOrCustom", ""); break;
        default: break;
    }
    if (autoTasks.ReadBool("Global", "IISConnectionType", false))
        return "https://" + host + (securePort == 443 ? std::string() : ":" + std::to_string(securePort));
    return "http://" + host + (stdPort == 80 ? std::string() : ":" + std::to_string(stdPort));
}

}  // namespace qv
