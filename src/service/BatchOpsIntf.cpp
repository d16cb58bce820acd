#include "service/BatchOpsIntf.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Registered.h"
#include "service/JobDispatcher.h"

namespace qv {
namespace {

Registered<TBatchOpsLibrary>& BatchLibrarySlot() {
    static Registered<TBatchOpsLibrary> library;
    return library;
}

TBatchOpsLibrary Library() { return BatchLibrarySlot().Get(); }

// The stand-ins until the batch-operation library registers its operations.
template <class Base>
class Unavailable final : public Base {
public:
    Unavailable(TBatchOpsArgs args, const char* what) : Base(std::move(args)), what_(what) {}
    void ExecuteBatchOperations(StringList&) override { throw NotAvailableError(what_); }

private:
    const char* what_;
};

class UnavailableExtract final : public TQVGenDataExtract {
public:
    using TQVGenDataExtract::TQVGenDataExtract;
    std::int32_t ExtractData() override {
        if (FUpdateCallBackAdd) FUpdateCallBackAdd(nullptr, "Error - " + NotAvailableText("Account extraction") + ".");
        return 1;
    }
};

}  // namespace

void SetBatchOpsLibrary(TBatchOpsLibrary library) {
    BatchLibrarySlot().Set(std::move(library));
}

TBatchOpsLibrary BatchOpsLibrary() { return Library(); }

std::unique_ptr<TOrvandelBatchValuations> CreateOrvandelBatchValuations(TBatchOpsArgs args) {
    if (auto make = Library().BatchValuations) return make(std::move(args));
    return std::make_unique<Unavailable<TOrvandelBatchValuations>>(std::move(args), "Batch valuation");
}

std::unique_ptr<TOrvandelBatchRecon> CreateOrvandelBatchRecon(TBatchOpsArgs args) {
    if (auto make = Library().BatchRecon) return make(std::move(args));
    return std::make_unique<Unavailable<TOrvandelBatchRecon>>(std::move(args), "Batch reconciliation");
}

std::unique_ptr<TOrvandelBatchValUtils> CreateOrvandelBatchValUtils(TBatchOpsArgs args) {
    if (auto make = Library().BatchValUtils) return make(std::move(args));
    return std::make_unique<Unavailable<TOrvandelBatchValUtils>>(std::move(args), "Applying prices");
}

std::unique_ptr<TQVGenDataExtract> CreateQVGenDataExtract(TServerSettings* settings) {
    if (auto make = Library().GenDataExtract) return make(settings);
    return std::make_unique<UnavailableExtract>(settings);
}

}  // namespace qv
