/*
 * Fills reconciliation rows, which set a custodian's position against the portfolio's.
 * CalcRecFields builds one ArcPass, sends it each requested field of the visited rows and then
 * lets it finish, which writes the set and submits the accounts gathered on the way. The pass
 * keeps what rows share: accounts met, valuations already looked for and the last short name.
 * FillReconPrice prices and values a single row; the pass calls it for the price and value fields,
 * and it can be called alone, in which case the caller has to write the set.
 */
#include "records/fsv_ARCrec.h"

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes_calcs.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_ReconRecs.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace arcrec_detail {

// The client whose tax identifier marks custodian accounts to be opened on first sight.
constexpr const char* kNewAccountsTaxId = "GJITZBC";
constexpr int kArcBitPricedFromPortfolio = 2;
constexpr int kPvlBitFromCustodian = 8;


// An option the security row prices in the money from its underlying.
struct ArcInTheMoney {
    bool Applies = false;
    std::string PricedSymbol;
    TOptionsType OptionType{};
    TDateTime Expiry = 0;
    double Strike = 0;
};

// Read at once: the engine's cached row is replaced by the next look-up.
ArcInTheMoney ArcOptionPricing(TFsvOps& ops, const std::string& symbol, TDateTime reconDate) {
    ArcInTheMoney itm;
    // Set before any return, so the caller has a symbol to price even when the security is unknown
    // or the option rule does not apply.
    itm.PricedSymbol = symbol;
    TADOrec* slf = ops.GetRelevantSLFrec(symbol, false);
    if (!slf || !slf->IsOnRecord()) return itm;
    const int optionType = slf->TFldValue(slff::Optiontype).AsInteger();
    itm.Strike = slf->TFldValue(slff::OptionContractPrice).AsDouble();
    itm.Expiry = slf->TFldValue(slff::OptionExpireDate).AsDate();
    // The expiry must lie strictly after the reconciliation date: an option that expires on that
    // very day is priced like any other security.
    itm.Applies = slf->TFldValue(slff::UseITMpricing).AsBoolean() && optionType > 0 && itm.Strike > 0 &&
                  itm.Expiry > reconDate;
    if (!itm.Applies) return itm;
    // Cast only after the test for a positive type above, so 0 never becomes an option type.
    itm.OptionType = static_cast<TOptionsType>(optionType);
    const std::string asset = slf->TFldText(slff::AssetSymbol);
    if (!asset.empty()) itm.PricedSymbol = asset;
    return itm;
}

// One pass of CalcRecFields: what the rows share.
class ArcPass {
public:
    // The client is looked up once for the pass, not once per row. The pass keeps a reference to
    // the record, which must outlive it.
    explicit ArcPass(TARCrec& rec) : rec_(rec), ops_(FsvOpsOf(rec)) {
        const auto client = ops_.GetCDTrec(kNewAccountsTaxId, "CDT_TaxIdentifier");
        newAccountsClient_ = client && client->IsOnRecord();
    }

    // Fields without a case are ignored, so a caller may pass a wider set.
    void Visit(int id) {
        switch (id) {
            case arcf::BrokerDealerAcctNo:
            case arcf::ClientAccountNumber: Account(id == arcf::BrokerDealerAcctNo); break;
            // Filling leaves a price other than 0 alone, while the next case revalues the row at
            // whatever price it has.
            case arcf::ReconPrice: rec_.FillReconPrice(FillfromSPH); break;
            case arcf::ReconValue: rec_.FillReconPrice(RecalcValue); break;
            case arcf::QtyDiff:
                rec_.SeTFld(arcf::QtyDiff, Variant(rec_.TFldValue(arcf::PFQty).AsDouble() -
                                                   rec_.TFldValue(arcf::ReconQty).AsDouble()));
                break;
            case arcf::ValDiff:
                rec_.SeTFld(arcf::ValDiff, Variant(rec_.TFldValue(arcf::PFValue).AsCurrency() -
                                                   rec_.TFldValue(arcf::ReconValue).AsCurrency()));
                break;
            case arcf::AccountShortName: ShortName(); break;
            default: break;
        }
    }

    void Finish() {
        // The rows are written before the accounts are submitted, since a job that started earlier
        // could read the old values.
        rec_.UpdateBatch();
        accounts_.Submit(ops_, TOrvandelJobs::tManualReconJob);
    }

private:
    void Account(bool fromCustodian) {
        // Starts as the row's own symbol and is replaced by the account's symbol when the
        // custodian's number is looked up.
        std::string compareSymbol = rec_.TFldText(arcf::Symbol);
        const std::string clientAcct = rec_.TFldText(arcf::ClientAccountNumber);
        std::string acct = clientAcct;
        // A request for the custodian's number looks the account up even if the row already names
        // one; otherwise only an empty account is looked up.
        if (fromCustodian || clientAcct.empty()) {
            std::string acctId, sweep, acctSymbol;
            acct = Trim(ops_.GetCLAcctNumFromBDAcctNum(rec_.TFldText(arcf::BrokerDealerAcctNo), acctId, sweep,
                                                       acctSymbol));
            compareSymbol = Trim(acctSymbol);
            if (acct != clientAcct) rec_.SeTFld(arcf::ClientAccountNumber, Variant(acct));
        }
        // Add stands first so that the account is gathered for the job even when the other
        // conditions fail.
        if (accounts_.Add(acct) && fromCustodian && newAccountsClient_) OpenAccount(acct);
        if (!acct.empty() && StartsText(compareSymbol, acct)) AddValuation(acct);
    }

    void OpenAccount(const std::string& acct) {
        auto adt = ops_.GetADTrec(acct, "*");
        // Only an account that is not on record is opened; the empty result then serves as the set
        // to append to.
        if (!adt || adt->IsOnRecord()) return;
        adt->FsAppend();
        adt->SeTFld(adtf::ClientAccountNumber, Variant(acct));
        adt->SeTFld(adtf::TaxIdentifier, Variant(std::string(kNewAccountsTaxId)));
        adt->FsPost();
        adt->UpdateBatch();
    }

    // A valuation of the reconciliation date, when the account has none, stands for the custodian's.
    // Looked for (and added) once a pass per account and date: the later rows find it there.
    void AddValuation(const std::string& acct) {
        // Drops the time of day, so rows stamped 45432.25 and 45432.75 share the key 45432 and the
        // same one-day range.
        const TDateTime day = std::floor(rec_.TFldValue(arcf::ReconDate).AsDate());
        if (!valued_.emplace(acct, day).second) return;
        auto pvl = ops_.GetPVLrecsForDateRange(acct, day, day, "*");
        if (!pvl || pvl->IsOnRecord()) return;
        pvl->FsAppend();
        pvl->SeTFld(pvlf::ClientAccountNumber, Variant(acct));
        pvl->SeTFld(pvlf::Date, Variant::FromDate(day));
        // The value comes from the row that first asks for this account and date; later rows do
        // not change it.
        pvl->SeTFld(pvlf::Value, Variant(rec_.TFldValue(arcf::ReconValue).AsCurrency()));
        pvl->SetCtrlBit(kPvlBitFromCustodian, true);
        pvl->FsPost();
        pvl->UpdateBatch();
    }

    void ShortName() {
        const std::string acct = rec_.TFldText(arcf::ClientAccountNumber);
        if (acct.empty()) return;
        // Remembers one account only, which pays when rows come grouped: A, A, B, A costs three
        // look-ups.
        if (!shortNameRead_ || acct != shortNameAcct_) {
            shortName_ = ops_.GetADTData(acct, adtf::ShortAccountName);
            shortNameAcct_ = acct;
            shortNameRead_ = true;
        }
        rec_.SeTFld(arcf::AccountShortName, shortName_);
    }

    TARCrec& rec_;
    TFsvOps& ops_;
    bool newAccountsClient_ = false;
    TReconAccounts accounts_;
    std::set<std::pair<std::string, TDateTime>> valued_;
    bool shortNameRead_ = false;
    std::string shortNameAcct_;
    Variant shortName_;
};

}  // namespace arcrec_detail

void TARCrec::FillReconPrice(TFillReconKind FillKind) {
    if (!IsOnRecord() || Eof()) return;
    const std::string symbol = TFldText(arcf::Symbol);
    const double price = TFldValue(arcf::ReconPrice).AsDouble();
    // Returns before FsEdit, so a row that is passed over is neither opened for editing nor
    // posted.
    if (symbol.empty() || (price != 0.0 && FillKind != RecalcValue)) return;

    TFsvOps& ops = FsvOpsOf(*this);
    // Every branch below runs on to the FsPost at the end; a return in between would leave the row
    // in edit state.
    FsEdit();
    const TReconSecurity sec = GetReconSecurity(ops, symbol);
    // The row's own rate converts the value, never the history's factor; a rate of 0 means none.
    const double storedRate = TFldValue(arcf::ReconXRate).AsDouble();
    const double xrate = storedRate == 0.0 ? 1.0 : storedRate;
    // For 1000 units at 98, price factor 0.01 and rate 1.5 this gives 1470, and 1475 with 5
    // accrued. The accrued amount is added after the conversion, so no factor touches it.
    const auto setValue = [&](double unitPrice, double factor) {
        SeTFld(arcf::ReconValue, Variant(Currency::FromDouble(TFldValue(arcf::ReconQty).AsDouble() * unitPrice *
                                                              sec.PriceFactor * factor * xrate) +
                                         TFldValue(arcf::ReconAccrued).AsCurrency()));
    };
    // Cash is tested before the kind, so no kind can look up a market price for it.
    if (sec.Cash) {
        SeTFld(arcf::ReconPrice, Variant(1.0));
        if (SameText(symbol, "(CASH)")) SeTFld(arcf::ReconXRate, Variant(1.0));
    } else if (FillKind == fillfromPF) {
        if (const double pfPrice = TFldValue(arcf::PFPrice).AsDouble(); pfPrice > 0) {
            SeTFld(arcf::ReconPrice, Variant(pfPrice));
            setValue(pfPrice, 1.0);
            SetCtrlBit(arcrec_detail::kArcBitPricedFromPortfolio, true);
        }
    } else if (FillKind == RecalcValue) {
        setValue(price, 1.0);
    } else if (FillKind == FillfromSPH) {
        const TDateTime reconDate = TFldValue(arcf::ReconDate).AsDate();
        const arcrec_detail::ArcInTheMoney itm = arcrec_detail::ArcOptionPricing(ops, symbol, reconDate);
        // Stays 1 unless the price look-up supplies another factor.
        double factor = 1.0;
        double market = GetReconMarketPrice(ops, itm.PricedSymbol, reconDate, price, sec.Special, factor);
        // Here market is the underlying's price; at 120 with a strike of 100 a call becomes 20.
        if (itm.Applies)
            market = CalcGainByType(itm.PricedSymbol, itm.OptionType, true, market, itm.Strike, reconDate, itm.Expiry);
        SeTFld(arcf::ReconPrice, Variant(market));
        if (storedRate == 0.0) SeTFld(arcf::ReconXRate, Variant(xrate));
        setValue(market, factor);
    }
    // Runs after the value is set, so the difference reflects the new one: 1000 less 1006.25 is
    // -6.25.
    SeTFld(arcf::ValDiff,
           Variant(TFldValue(arcf::PFValue).AsCurrency() - TFldValue(arcf::ReconValue).AsCurrency()));
    FsPost();
}

void TARCrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    // An empty set ends here, before the client look-up and without submitting a job.
    if (!IsOnRecord()) return;
    arcrec_detail::ArcPass pass(*this);
    ForEachReconField(*this, FldSet, DoAllRecs, [&](int id) { pass.Visit(id); });
    pass.Finish();
}

}  // namespace qv
