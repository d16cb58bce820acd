#include "service/BatchOpsIntf.h"

#include <cmath>

#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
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
    // Keeps the pointer, not a copy of the text, so the argument must outlive the object; the
    // callers here pass literals.
    Unavailable(TBatchOpsArgs args, const char* what) : Base(std::move(args)), what_(what) {}
    void ExecuteBatchOperations(StringList&) override { throw NotAvailableError(what_); }

private:
    const char* what_;
};

class UnavailableExtract final : public TQVGenDataExtract {
public:
    using TQVGenDataExtract::TQVGenDataExtract;
    std::int32_t ExtractData() override {
        // Calling an empty std::function would throw, so without a callback only the result tells
        // of the failure.
        if (FUpdateCallBackAdd) FUpdateCallBackAdd(nullptr, "Error - " + NotAvailableText("Account extraction") + ".");
        return 1;
    }
};

}  // namespace

bool TBatchOps::ValidInputData(std::string& ErrorMsg) {
    ErrorMsg.clear();
    return true;
}

// Element 1 is left Empty. A value added with AddToBatchParams then lands at index 2.
Variant TBatchOps::GetBatchDlgParams() {
    Variant params = Variant::CreateArray(0, 1, varVariant);
    params.ArrayPut(0, Variant(TotRecCount));
    return params;
}

// A fraction, not a percentage: 50 of 200 records gives 0.25. The cast avoids integer division,
// which would give 0 until the end.
double TBatchOps::GetProgressPct() const {
    return TotRecCount > 0 ? static_cast<double>(CurRecCount) / TotRecCount : 0.0;
}

void TBatchOps::AddToBatchParams(Variant& ABatchParams, const Variant& AValue) {
    if (!ABatchParams.IsArray()) throw Exception("The batch dialog parameters are not an array, so no value can be added.");
    const int low = ABatchParams.ArrayLowBound();
    const int high = ABatchParams.ArrayHighBound();
    Variant grown = Variant::CreateArray(low, high + 1, varVariant);
    for (int i = low; i <= high; ++i) grown.ArrayPut(i, ABatchParams.ArrayGet(i));
    grown.ArrayPut(high + 1, AValue);
    // Replaced only once the larger array is complete, so an exception on the way leaves the
    // caller's array as it was.
    ABatchParams = std::move(grown);
}

// Builds a new view on each call. Its functions capture the operation's address, so the view must
// not be used after the operation is gone, but its getters show current values.
TPublishedView TBatchOps::Published() {
    TPublishedView view;
    AddPublished(view);
    return view;
}

// Letter case is ignored and the first match wins, so a base property hides a later one of the
// same name.
std::string TBatchOps::PublishedText(std::string_view Name) {
    for (const TPublishedProp& prop : Published())
        if (SameText(prop.Name, Name)) return prop.Get();
    throw Exception("The batch operation publishes no property \"" + std::string(Name) + "\".");
}

// Drops the time of day: 45000.75 is rendered as 45000.
std::string TBatchOps::PublishedDate(TDateTime Date) { return FloatToStr(std::trunc(Date)); }
std::string TBatchOps::PublishedBool(bool Value) { return Value ? "True" : "False"; }
std::string TBatchOps::PublishedNumber(double Value) { return FloatToStr(Value); }

void TBatchOps::AddPublished(TPublishedView& View) {
    View.push_back({"ATotRecCount", [this] { return std::to_string(TotRecCount); }, {}});
    View.push_back({"ACurRecCount", [this] { return std::to_string(CurRecCount); }, {}});
    // Published as the enumerator's number, so reordering the enumeration changes the text.
    View.push_back({"ADataConflictAction",
                    [this] { return std::to_string(static_cast<int>(DataConflictAction)); }, {}});
    View.push_back({"NeedAccountsSelected", [this] { return PublishedBool(FNeedAccountsSelected); },
                    [this](const std::string& text) {
                        bool on = false;
                        // Parsed into a local first, so a text that cannot be read leaves the
                        // field unchanged.
                        if (!TryStrToBool(Trim(text), on))
                            throw Exception("NeedAccountsSelected takes True or False, not \"" + text + "\".");
                        FNeedAccountsSelected = on;
                    }});
    View.push_back({"SendToTransBlotterStr", [this] { return PublishedBool(SendToTransBlotter); }, {}});
}

// Replaces the whole library: members left empty in the new one lose their earlier registration.
// To change one, start from the copy BatchOpsLibrary returns.
void SetBatchOpsLibrary(TBatchOpsLibrary library) {
    BatchLibrarySlot().Set(std::move(library));
}

TBatchOpsLibrary BatchOpsLibrary() { return Library(); }

std::unique_ptr<TOrvandelBatchValuations> CreateOrvandelBatchValuations(TBatchOpsArgs args) {
    // The maker is held in its own variable because the library copy it comes from is a temporary.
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
