#include "service/BDImportIntf.h"

#include <mutex>

#include "platform/rtl/Exception.h"
#include "service/JobDispatcher.h"

namespace qv {
namespace {

std::mutex g_import_mu;

TBDImportFactory& ImportFactorySlot() {
    static TBDImportFactory factory;
    return factory;
}

// Stands in until the import library registers its entry object.
class UnavailableBDImport final : public TBDImport {
public:
    using TBDImport::TBDImport;
    bool PerformImports() override { throw Exception(NotAvailableText("Custodian data import") + "."); }
    bool PreviewData() override { throw Exception(NotAvailableText("Custodian data preview") + "."); }
};

}  // namespace

void ReadIdiSetting(const std::string&, const std::string&, const std::string&, std::string& value,
                    const TServerSettings*, const std::string&) {
    value.clear();
}

void SetBDImportFactory(TBDImportFactory factory) {
    std::lock_guard lock(g_import_mu);
    ImportFactorySlot() = std::move(factory);
}

std::unique_ptr<TBDImport> CreateBDImport(TObject* ARequest, TCallBackTerminateFuncType ATerminated,
                                          TCallBackFuncType ALog) {
    TBDImportFactory factory;
    {
        std::lock_guard lock(g_import_mu);
        factory = ImportFactorySlot();
    }
    if (factory) return factory(ARequest, std::move(ATerminated), std::move(ALog));
    return std::make_unique<UnavailableBDImport>(ARequest, std::move(ATerminated), std::move(ALog));
}

}  // namespace qv
