/*
 * Recalculates requested columns of custodian open-lot and realized-gain rows. Both CalcRecFields
 * methods walk the rows through ForEachReconField, which opens a row, hands the wanted field ids
 * to a switch and posts. Accounts met on the way gather in a TReconAccounts that lives for one
 * pass, and they go to the job server only after UpdateBatch has written the set. Prices and
 * security facts are read through the operations facade.
 */
#include "records/fsv_ReconRecs.h"

#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>

#include "finops/JobSubmitter.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_COLfields.h"
#include "schema/fsv_CRGfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv {

namespace reconrecs_detail {

constexpr int kHistoryDays = 30;
// Transaction control bits: basis entered by hand, basis supplied by the custodian, purchase date
// supplied by the custodian.
constexpr int kPtrBitHandBasis = 11;
constexpr int kPtrBitCustodianBasis = 29;
constexpr int kPtrBitCustodianDate = 30;


// Opens the message of a job that was not taken; Submit adds the count, as in "The open-lot
// reconciliation of 3 accounts".
const char* JobWork(TOrvandelJobs job) {
    switch (job) {
        case TOrvandelJobs::tOpenLotReconJob: return "The open-lot reconciliation of ";
        case TOrvandelJobs::tRGainsReconJob: return "The realized-gains reconciliation of ";
        default: return "The reconciliation of the custodian positions of ";
    }
}

// The client account of a custodian account number: its sub-account mapping, else the number itself.
std::string MappedAccount(TFsvOps& ops, const std::string& custodianAcct) {
    std::string acctId, sweep, acctSymbol;
    return Trim(ops.GetCLAcctNumFromBDAcctNum(custodianAcct, acctId, sweep, acctSymbol));
}

// The account of a lot row: the portfolio account it names, else its custodian account mapped, which
// then becomes the portfolio account. fromPf: the portfolio account was the field asked for.
std::string LotAccount(TADOrec& rec, int pfFld, int custodianFld, bool fromPf, bool upper) {
    const auto cased = [upper](std::string s) { return upper ? UpperCase(s) : s; };
    // Asking for the portfolio field keeps an account already there and maps only an empty one.
    // Asking for the custodian field skips this test, so the mapping replaces whatever the row
    // holds.
    if (fromPf) {
        const std::string pf = rec.TFldText(pfFld);
        if (!pf.empty()) return cased(pf);
    }
    const std::string acct = cased(MappedAccount(FsvOpsOf(rec), rec.TFldText(custodianFld)));
    if (acct != rec.TFldText(pfFld)) rec.SeTFld(pfFld, Variant(acct));
    return acct;
}

// The custodian's cost and purchase date of one realized-gain row go to the account's closing
// transactions of the close date of the closed size.
void GiveCostToClosings(TCRGrec& crg, TReconAccounts& accounts) {
    const std::string acct = crg.TFldText(crgf::PfAcctNumber);
    const TDateTime purchDate = crg.TFldValue(crgf::PurchDate).AsDate();
    const double closeQty = crg.TFldValue(crgf::CloseQuantity).AsDouble();
    // A null cost means the custodian gave none and ends the work here, while a cost of 0 is a
    // value and goes through.
    if (acct.empty() || crg.TFld(crgf::AmortCost).IsNull() || purchDate <= 0 || closeQty <= 0) return;
    TFsvOps& ops = FsvOpsOf(crg);
    const TDateTime closeDate = crg.TFldValue(crgf::CloseDate).AsDate();
    auto trans = ops.GetPTRRecsForDateRange(acct, crg.TFldText(crgf::Symbol), TacClassSets().ClosesLot, closeDate - 1,
                                            closeDate, "*");
    if (!trans || !trans->IsOnRecord()) return;
    const Currency amortCost = crg.TFldValue(crgf::AmortCost).AsCurrency();
    for (trans->FsFirst(); !trans->Eof(); trans->Next()) {
        // Closing quantities are stored negative.
        if (std::abs(trans->TFldValue(ptrf::Quantity).AsDouble() + closeQty) > 1e-9) continue;
        trans->FsEdit();
        // A date already on the transaction is kept, so the date bit is set only where this code
        // filled the date in.
        if (trans->TFldValue(ptrf::AuxDate).AsDate() <= 0) {
            trans->SeTFld(ptrf::AuxDate, Variant::FromDate(purchDate));
            trans->SetCtrlBit(kPtrBitCustodianDate, true);
        }
        trans->SeTFld(ptrf::AuxBase, Variant(amortCost));
        // The gain row is written without an FsEdit of its own: ForEachReconField has opened it
        // and posts it after the visit.
        crg.SeTFld(crgf::PFAmortCost, Variant(amortCost));
        crg.SeTFld(crgf::PFUnAmortCost, Variant(crg.TFldValue(crgf::UnAmortCost).AsCurrency()));
        trans->SetCtrlBit(kPtrBitCustodianBasis, true);
        trans->SetCtrlBit(kPtrBitHandBasis, false);
        crg.SeTFld(crgf::PFGain, Variant(crg.TFldValue(crgf::PFProceeds).AsCurrency() - amortCost));
        crg.SeTFld(crgf::AmortGain, Variant(crg.TFldValue(crgf::Proceeds).AsCurrency() - amortCost));
        trans->FsPost();
        accounts.Add(crg.TFldText(crgf::CustodAcctNum));
    }
    // The transactions are a record set of their own, which the caller's UpdateBatch does not
    // cover.
    trans->UpdateBatch();
}

}  // namespace reconrecs_detail

TReconSecurity GetReconSecurity(TFsvOps& ops, const std::string& Symbol) {
    TReconSecurity sec;
    if (SameText(Symbol, "(CASH)")) {
        sec.Cash = true;
        return sec;
    }
    auto slf = ops.GetSLFrec(Symbol, "SLF_Symbol,SLF_Currency,SLF_PriceFactor,SLF_Special");
    // Without a security row this stays empty and the factor stays 1.
    std::string currency;
    if (slf && slf->IsOnRecord()) {
        // As the factors are read everywhere else: one that is not positive scales nothing.
        const double factor = slf->TFldValue(slff::PriceFactor).AsDouble();
        if (factor > 0.0) sec.PriceFactor = factor;
        sec.Special = slf->TFldValue(slff::Special).AsInteger() != 0;
        currency = slf->TFldText(slff::Currency);
    }
    sec.Cash = IsCashSymbol(Symbol, currency, "");
    return sec;
}

double GetReconMarketPrice(TFsvOps& ops, const std::string& Symbol, TDateTime Day, double OrigPrice, bool Special,
                           double& Factor) {
    Factor = 1.0;
    std::string source;
    TDateTime priceDate = 0;
    TDnloadType dnload = TDnloadType::DontDnload;
    bool intraday = false;
    double price =
        ops.GetPHMktPrice(Day, Symbol, Variant(OrigPrice), true, source, priceDate, dnload, intraday, 0, false, "");
    // The usual price ends the search with Factor still 1; only a close taken from the history
    // below can bring another factor.
    if (price != 0.0) return price;
    // Dropping the time of day makes the window whole days: 45000.6 searches from 44970 to 45000.
    const TDateTime day = std::floor(Day);
    auto history = ops.GetSPHrecsForDateRange(Symbol, day - reconrecs_detail::kHistoryDays, day,
                                              "SPH_Symbol,SPH_Date,SPH_Close,SPH_OpenInt");
    if (!history || !history->IsOnRecord()) return 0.0;
    // The ascending order is what makes the last row the latest close.
    history->SetSort("SPH_Date ASC");
    history->FsLast();
    price = history->TFldValue(sphf::Close).AsDouble();
    if (Special) {
        const double openInt = history->TFldValue(sphf::OpenInt).AsDouble();
        Factor = openInt == 0.0 ? 1.0 : openInt;
    }
    return price;
}

TReconAccounts::TReconAccounts() {
    accounts_.SetSorted(true);
    accounts_.SetDuplicates(dupIgnore);
}

bool TReconAccounts::Add(const std::string& Account) {
    // The lookup comes before the insert because the result must tell whether the account was new,
    // which dupIgnore alone would not show.
    if (Account.empty() || accounts_.IndexOf(Account) >= 0) return false;
    accounts_.Add(Account);
    return true;
}

void TReconAccounts::Submit(TFsvOps& ops, TOrvandelJobs Job) const {
    if (accounts_.Count() == 0) return;
    const std::unique_ptr<TJobSubmitter> submitter = CreateJobSubmitter();
    TAutoSubmitResult result = TAutoSubmitResult::Done;
    // Keep these cases in step with JobWork: a job kind without a case of its own counts as a
    // position reconciliation in both.
    switch (Job) {
        case TOrvandelJobs::tOpenLotReconJob: result = submitter->SubmitOpenLotReconJob(ops.UserId(), accounts_); break;
        case TOrvandelJobs::tRGainsReconJob: result = submitter->SubmitRGainsReconJob(ops.UserId(), accounts_); break;
        default: result = submitter->SubmitReconJob(ops.UserId(), accounts_); break;
    }
    if (result != TAutoSubmitResult::Done)
        ops.Progress(AutoSubmitFailureText(reconrecs_detail::JobWork(Job) + std::to_string(accounts_.Count()) +
                                               (accounts_.Count() == 1 ? " account" : " accounts"),
                                           result));
}

void ForEachReconField(TADOrec& rec, const ByteSet& FldSet, bool DoAllRecs, const std::function<void(int)>& Visit) {
    // The highest requested id bounds the loop run for each row: with ids 5 and 12 it stops at 12
    // instead of 255. An empty set gives 0, so nothing is visited, though the rows are still
    // opened and posted.
    int last = 0;
    for (int id = 1; id <= 255; ++id)
        if (FldSet.Has(id)) last = id;
    ForEachRecRow(rec, DoAllRecs, [&] {
        rec.FsEdit();
        for (int id = 1; id <= last; ++id)
            if (FldSet.Has(id)) Visit(id);
        rec.FsPost();
    });
}

// ---- open lots

void TCOLrec::FillReconPrice(TFillReconKind FillKind) {
    if (!IsOnRecord() || Eof()) return;
    const std::string symbol = TFldText(colf::Symbol);
    // A price fill keeps a market value that is already there, so repeating the pass prices only
    // rows still at zero.
    if (symbol.empty() || (!TFldValue(colf::MktValue).AsCurrency().IsZero() && FillKind != RecalcValue)) return;
    FsEdit();
    if (FillKind == FillfromSPH) {
        TFsvOps& ops = FsvOpsOf(*this);
        const TReconSecurity sec = GetReconSecurity(ops, symbol);
        if (!sec.Cash) {
            double factor = 1.0;
            // The original price is passed as 0 so that a symbol without a price reaches the
            // search for an older close.
            const double price =
                GetReconMarketPrice(ops, symbol, TFldValue(colf::AsOfDate).AsDate(), 0.0, sec.Special, factor);
            // The product is converted to Currency once, after all factors: 10000 x 98.5 x 0.01 x
            // 1 gives 9850, and accrued interest of 120 makes 9970.
            SeTFld(colf::MktValue,
                   Variant(Currency::FromDouble(TFldValue(colf::OpenQuantity).AsDouble() * price * sec.PriceFactor *
                                                factor) +
                           TFldValue(colf::AccruedInt).AsCurrency()));
        }
    }
    FsPost();
}

void TCOLrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!IsOnRecord()) return;
    TFsvOps& ops = FsvOpsOf(*this);
    TReconAccounts accounts;
    // The portfolio side is rebuilt for all of an account's rows at once: once per account is enough,
    // and a row without an account has none to rebuild.
    std::unordered_set<std::string> refreshed;
    ForEachReconField(*this, FldSet, DoAllRecs, [&](int id) {
        switch (id) {
            case colf::MktValue: FillReconPrice(FillfromSPH); break;
            case colf::PurchDate:
            case colf::AmortCost: ops.AssignRCVcostFromCOLrec(*this); break;
            case colf::CustodAcctNum:
            case colf::PfAcctNumber:
                accounts.Add(reconrecs_detail::LotAccount(*this, colf::PfAcctNumber, colf::CustodAcctNum,
                                                          id == colf::PfAcctNumber, true));
                break;
            case colf::PFOpenDate:
            case colf::PFUnAmortCost:
            case colf::PFAmortCost: {
                // Upper case makes "ab12" and "AB12" one account, and insert reports true only for
                // the first, so its rows are rebuilt once even when several of these three fields
                // are requested.
                const std::string acct = UpperCase(TFldText(colf::PfAcctNumber));
                if (!acct.empty() && refreshed.insert(acct).second) ops.UpdateCOLrecsVsPfrecs(acct);
                break;
            }
            default: break;
        }
    });
    // The rows are written before the job is submitted; if the write raises, no job goes out.
    UpdateBatch();
    accounts.Submit(ops, TOrvandelJobs::tOpenLotReconJob);
}

// ---- realized gains

void TCRGrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!IsOnRecord()) return;
    TReconAccounts accounts;
    ForEachReconField(*this, FldSet, DoAllRecs, [&](int id) {
        switch (id) {
            // This one field changes several columns of the row and also edits the matching
            // portfolio transactions.
            case crgf::AmortCost: reconrecs_detail::GiveCostToClosings(*this, accounts); break;
            case crgf::CustodAcctNum:
            case crgf::PfAcctNumber:
                // Unlike the open lots, the account keeps its letter case here.
                accounts.Add(reconrecs_detail::LotAccount(*this, crgf::PfAcctNumber, crgf::CustodAcctNum,
                                                          id == crgf::PfAcctNumber, false));
                break;
            case crgf::PFGain:
                // Uses the columns as they stand now, including what lower ids changed earlier in
                // this visit: proceeds of 5200 and a cost of 5000 give 200.
                SeTFld(crgf::PFGain,
                       Variant(TFldValue(crgf::PFProceeds).AsCurrency() - TFldValue(crgf::PFAmortCost).AsCurrency()));
                break;
            default: break;
        }
    });
    UpdateBatch();
    accounts.Submit(FsvOpsOf(*this), TOrvandelJobs::tRGainsReconJob);
}

}  // namespace qv
