#include "records/fsv_SLXcalcs.h"

#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "finops/TFsvOps_rename_util.h"
#include "finops/TFsvOps_rows_util.h"
#include "foundation/ByteSet.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SLTfields.h"

namespace qv {

namespace {

constexpr int kSxSecurityChangedBit = 29;
constexpr int kSxPerturbedBit = 30;
constexpr int kSxKeepPriceFactorBit = 12;

struct SxTypeDefault {
    int slt;
    int slf;
};
// The security-type columns and the security columns they fill, in the order they are copied.
constexpr SxTypeDefault kSxTypeDefaults[] = {
    {sltf::BenchmarkIndex, slff::BenchmarkIndex}, {sltf::PriceFactor, slff::PriceFactor},
    {sltf::VolumeDivisor, slff::VolumeDivisor},   {sltf::FeeFactor, slff::MgmtFeeFactor},
    {sltf::TaxLotMethod, slff::TaxLotMethod},     {sltf::AccrualMethod, slff::AccrualMethod},
    {sltf::MarginFactor, slff::MarginFactor},     {sltf::FedTaxFactor, slff::FedTaxFactor},
    {sltf::LocalTaxFactor, slff::LocalTaxFactor}, {sltf::TaxWithHFactor, slff::TaxWithHFactor}};

// The security-type columns of the table above, as a select list.
std::string SxTypeColumns() {
    std::string list;
    for (const SxTypeDefault& d : kSxTypeDefaults) (list += list.empty() ? "" : ",") += FieldNameById(rt::SLT, d.slt);
    return list;
}

struct SxClassification {
    int slf;
    std::uint8_t category;
};
// The classification columns and the security-type category each is looked up in.
constexpr SxClassification kSxClassifications[] = {
    {slff::SecType, 0}, {slff::Group, 1}, {slff::SecClass, 2}, {slff::SecStyle, 3}, {slff::Currency, 7}};

// The factors a new security starts from before its type's defaults, in the order they are set.
constexpr int kSxUnitFactors[] = {slff::LocalTaxFactor, slff::FedTaxFactor,  slff::PriceFactor,
                                  slff::VolumeDivisor,  slff::MgmtFeeFactor, slff::MarginFactor};

// A symbol that names a currency holding: it holds its own currency code without being just that
// code, or it is five characters with "XX" as the fourth and fifth.
bool SxCurrencyLike(const std::string& symbol, const std::string& currency) {
    if (!currency.empty() && symbol.find(currency) != std::string::npos && currency != symbol) return true;
    return symbol.size() >= 5 && symbol.compare(3, 2, "XX") == 0 && Trim(symbol).size() == 5;
}

void SxResetCachedSecurity(TFsvOps& ops, const std::string& symbol) {
    if (symbol.empty()) return;
    if (TPFXcalcs* pfx = ops.PFXcalcs()) pfx->ResetRelevantSLFrec(symbol);
}

// The accounts holding the symbol in any position, compared as the very text.
std::vector<std::string> SxHolders(TFsvOps& ops, const std::string& symbol) {
    TFsvWhere where(rt::PPO);
    where.AddTyped(ppof::Symbol, ftString, "=", rename::ExactText(ops, symbol));
    auto rows = where.Open(&ops, TRecClass::ADOrec, "PPO_ClientAccountNumber", true);
    std::vector<std::string> accounts;
    if (!rows) return accounts;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
        accounts.push_back(rows->TFldValue(ppof::ClientAccountNumber).AsString());
    return accounts;
}

}  // namespace

std::uint8_t TSLXcalcs::DoPerturbPPOrecsForSLFChanges(std::string_view Symbol) {
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    // A fund-accounting portfolio's pseudo-security has no holders to recompute.
    if (StartsText("FA~", symbol)) return 0;
    FsvOps.Progress("DoPerturbPPOrecsForSLFChanges for " + symbol);
    for (const std::string& acct : SxHolders(FsvOps, symbol)) {
        // Each holder's marks go together: a position marked without its valuation would not be
        // picked up from that day.
        FsvOps.Atomically([&] {
            auto position =
                FsvOps.GetNextPPOrecOnOrAfterDate(acct, 1.0, symbol, "PPO_Sequence,PPO_Date,PPO_ProgCtrlBits");
            if (cDebugLevel > 0)
                DebugTrace("Setting SLFchanged/PPOperturbed for  AcctNum/Symb=" + acct + " / " + symbol +
                           " #recs=" + std::to_string(position ? position->RecordCount() : 0));
            if (!position || !position->IsOnRecord()) return;
            position->SetCtrlBit(kSxSecurityChangedBit, true);
            position->SetCtrlBit(kSxPerturbedBit, true);
            position->UpdateBatch(arAll);
            const TDateTime day = position->TFldValue(ppof::Date).AsDate();
            auto valuation =
                FsvOps.GetNextPVLrecAfterDate(acct, day - 1, ByteSet{}, "PVL_Sequence,PVL_Date,PVL_Perturbed");
            if (!valuation || !valuation->IsOnRecord()) return;
            valuation->SeTFld(pvlf::Perturbed, Variant(true));
            valuation->UpdateBatch(arAll);
        });
    }
    return 0;
}

void TSLXcalcs::CalcSLFforChanges(DataSet& ChangedSLFrec, TUpdateKind UpdateKind) {
    TXDSrec change(&FsvOps, rt::SLF, nullptr, nullptr, UpdateKind, &ChangedSLFrec, nullptr);
    const auto symbolOf = [&](TXDSValueType type) {
        return dated::Cut(change.XFldValue(slff::Symbol, type, Variant(std::string())).AsString(), dated::kSymbolChars);
    };
    const std::string oldSymbol = symbolOf(vtOldValue);
    const std::string newSymbol = symbolOf(vtNewValue);
    const int optionKind = change.XFldValue(slff::Optiontype, vtNewOrOldValue, Variant(0)).AsInteger();
    const bool symbolChanged = !newSymbol.empty() && newSymbol != oldSymbol;
    const bool renames = !oldSymbol.empty() && symbolChanged && UpdateKind == ukModify;
    bool renamed = false;

    SxResetCachedSecurity(FsvOps, oldSymbol);

    const bool owned = rowset::OwnsTransaction(FsvOps);
    bool priceRelevant = false;
    FsvOps.Atomically([&] {
        auto security = FsvOps.GetSLFrec(newSymbol.empty() ? oldSymbol : newSymbol, "*");
        if (!security || !security->IsOnRecord()) return;
        TADOrec& R = *security;
        FsvOps.GetSLCrec(R.TFldValue(slff::Symbol).AsString(), "SLC_Symbol", true);

        if (!newSymbol.empty() && (UpdateKind == ukInsert || newSymbol != oldSymbol)) {
            const std::string currency = dated::Cut(R.TFldValue(slff::Currency).AsString(), dated::kCurrencyChars);
            if (SxCurrencyLike(newSymbol, currency)) {
                R.SeTFld(slff::Special, Variant(1));
                R.SeTFld(slff::MinShrDcml, Variant(static_cast<int>(FsvOps.UserPrefs().AmountDecPlaces)));
            }
            if (UpdateKind == ukInsert) {
                for (const int factor : kSxUnitFactors) R.SeTFld(factor, Variant(1.0));
                R.SeTFld(slff::TaxWithHFactor, Variant(0.0));
                ApplySecTypeDefaults(R, R.TFldValue(slff::SecType).AsString(), 0, true);
            }
        }

        if (!oldSymbol.empty()) {
            for (const SxClassification& c : kSxClassifications)
                if (change.FieldsChanged(ByteSet{c.slf}))
                    ApplySecTypeDefaults(R, R.TFldValue(c.slf).AsString(), c.category, false);
            const bool optionChange =
                change.FieldsChanged(ByteSet{slff::Optiontype}) ||
                (optionKind >= 1 &&
                 change.FieldsChanged(ByteSet{slff::OptionExpireDate, slff::OptionContractPrice, slff::UseITMpricing}));
            priceRelevant =
                (newSymbol.empty() && optionChange) || change.FieldsChanged(ByteSet{slff::PriceFactor, slff::Special});
            if (priceRelevant && R.TFldValue(slff::Optiontype).AsInteger() == 0)
                R.SeTFld(slff::UseITMpricing, Variant(false));
        }

        if (renames) {
            FsvOps.ReassignDependentSymbol(oldSymbol, newSymbol, false);
            renamed = true;
        }
        R.UpdateBatch(arAll);
    });
    // Inside the unit the renames could not pause; they owe their pauses now that the tables are free.
    if (renamed && owned) rename::PauseAfterRenames(rename::DependentSymbolRenames(false));

    if (symbolChanged) SxResetCachedSecurity(FsvOps, newSymbol);
    // After the commit, so that the job server reads the rows as they now stand; a renamed security's
    // positions carry the new symbol by then.
    if (priceRelevant) FsvOps.SubmitPerturbPPOrecsForSLFChangesJob(renamed ? newSymbol : oldSymbol);
}

void TSLXcalcs::ApplySecTypeDefaults(TADOrec& R, std::string_view Code, std::uint8_t Category, bool Forced) {
    auto type = FsvOps.GetSLTrec("", Code, Category, SxTypeColumns());
    if (!type || !type->IsOnRecord()) return;
    const bool keepPriceFactor = R.GetCtrlBit(kSxKeepPriceFactorBit);
    for (const SxTypeDefault& d : kSxTypeDefaults) {
        if (d.slf == slff::PriceFactor && keepPriceFactor) continue;
        // A column the type leaves empty holds no default to give.
        const Variant value = type->TFld(d.slt).AsVariant();
        if (value.IsEmptyOrNull()) continue;
        if (Forced || R.TFld(d.slf).IsNull()) R.SeTFld(d.slf, value);
    }
}

}  // namespace qv
