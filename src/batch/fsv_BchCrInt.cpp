#include "batch/fsv_BchCrInt.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RestoreOnExit.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_TransRows.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {
namespace bchcrint_detail {

const char* const kCash = "(CASH)";
// What the interest computation writes into the descriptions of its rows.
const char* const kInterestMark = ">>";
constexpr int kForeignCashBit = 15;       // the symbol is itself a foreign currency
constexpr int kForeignSecurityBit = 16;   // held in another currency than the account's
constexpr int kGeneratedInterestBit = 18;

struct TCrIntFields {
    int AirDate = FieldIdByName(rt::AIR, "AIR_Date");
    int AirCredit = FieldIdByName(rt::AIR, "AIR_CreditRate");
    int AirDebit = FieldIdByName(rt::AIR, "AIR_DebitRate");
    int AirShort = FieldIdByName(rt::AIR, "AIR_ShortRate");
};
const TCrIntFields& CrIntFields() {
    static const TCrIntFields f;
    return f;
}

bool CrIntIsCash(std::string_view symbol) { return SameText(Trim(symbol), kCash); }

}  // namespace bchcrint_detail

TCreditInterestGen::TCreditInterestGen(TBatchOpsArgs args)
    : TBatchOperation(std::move(args)), StartDate(Date()), EndDate(Date()), PaymentDate(Date()) {}

bool TCreditInterestGen::ValidInputData(std::string& ErrorMsg) {
    if (!TBatchOperation::ValidInputData(ErrorMsg)) return false;
    if (StartDate == EndDate) StartDate = EndDate - 1;
    if (StartDate > 0 && StartDate < EndDate && EndDate <= PaymentDate) return true;
    ErrorMsg = "Valid start, end and payment dates must be specified.";
    return false;
}

void TCreditInterestGen::AddPublished(TPublishedView& View) {
    TBatchOperation::AddPublished(View);
    View.push_back({"StartDateStr", [this] { return PublishedNumber(StartDate); }, {}});
    View.push_back({"EndDateStr", [this] { return PublishedNumber(EndDate); }, {}});
    View.push_back({"AAssetSymbol", [this] { return AssetSymbol.str(); }, {}});
    View.push_back({"PaymentDateStr", [this] { return PublishedNumber(PaymentDate); }, {}});
    View.push_back({"CreditOnlyStr", [this] { return PublishedBool(CreditOnly); }, {}});
    View.push_back({"DebitOnlyStr", [this] { return PublishedBool(DebitOnly); }, {}});
}

void TCreditInterestGen::RunBatchOperations(StringList& SelAcctList) {
    using namespace bchcrint_detail;
    if (Trim(AssetSymbol.str()).empty()) AssetSymbol = kCash;
    Symbol_ = Trim(AssetSymbol.str());
    Currency_.clear();
    IsFornCash_ = false;
    if (!CrIntIsCash(Symbol_)) {
        Currency_ = Trim(TransSLFValue(FsvOps(), Symbol_, slff::Currency, Variant("")).AsString());
        IsFornCash_ = SameText(Currency_, Symbol_);
    }
    ForEachAccount(SelAcctList, [this](const std::string& acct) { InterestForAccount(acct); });
}

void TCreditInterestGen::InterestForAccount(const std::string& AcctNum) {
    using namespace bchcrint_detail;
    TFsvOps& ops = FsvOps();
    const std::string acct = AcctNumStr(AcctNum).str();
    const bool cash = CrIntIsCash(Symbol_);
    // StartDate runs on as the previous interest date; every way out gives it back.
    const RestoreOnExit<TDateTime> keptStart(StartDate);

    std::unique_ptr<TADOrec> transRows, rates;
    bool foreign = false;
    if (cash) {
        // Every symbol's IOB rows: which of them the cash run may replace is decided below.
        transRows = ops.GetPTRRecsForDateRange(acct, "", TacSetOf({"IOB"}), StartDate, EndDate, "*");
        rates = ops.GetAIRrecsForDateRange(acct, StartDate, EndDate, "*");
        Progress("Int. Rec. Ct=" + std::to_string(rates ? rates->RecordCount() : 0));
    } else {
        if (IsFornCash_) {
            Progress("IsFornCash " + Symbol_);
            if (!TransADTValue(ops, acct, adtf::ForeignCashAcctg, Variant(false)).AsBoolean()) {
                Progress("IsFornCash not allowed");
                return;
            }
            // A currency's earlier rows may be IOB rows; the ones this generation writes are IRI.
            transRows = ops.GetPTRRecsForDateRange(acct, Symbol_, TacSetOf({"IOB", "IRI"}), StartDate, EndDate, "*");
        } else {
            const std::string base = Trim(TransADTValue(ops, acct, adtf::BaseCurrency, Variant("")).AsString());
            foreign = !base.empty() && !Currency_.empty() && !SameText(base, Currency_);
            transRows = ops.GetPTRRecsForDateRange(acct, Symbol_, TacSetOf({"IRI"}), StartDate, EndDate, "*");
        }
        rates = ops.GetSDHrecsForDateRange(Symbol_, TacSetOf({"IRI", "IOB"}), StartDate, EndDate, "*");
        Progress(rates ? "SDH rec ct=" + std::to_string(rates->RecordCount()) : std::string("SDH recs=Nil"));
    }
    Progress("Inserting Cr/Db interest for " + acct + " and " + Symbol_);
    std::unique_ptr<TPTRrec> trans = RecAs<TPTRrec>(std::move(transRows));
    if (!trans) throw Exception("The transactions of " + acct + " could not be read for " + Symbol_ + ".");
    if (!rates || rates->IsNilOrEmpty()) return;

    // With a rate row, the earlier interest rows of the period give way to this run's. The cash run
    // replaces only the cash's: a currency holding's IOB rows are not made again here.
    std::vector<std::int64_t> removed;
    for (trans->FsFirst(); !trans->EoforEmpty();) {
        if (ContainsText(trans->TFldValue(ptrf::Description).AsString(), kInterestMark) &&
            (!cash || CrIntIsCash(trans->TFldText(ptrf::Symbol)))) {
            removed.push_back(trans->TFldValue(ptrf::Sequence).AsInt64());
            trans->FsDelete();
        } else {
            trans->Next();
        }
    }
    TPFXcalcs* engine = ops.PFXcalcs();
    if (engine && !removed.empty()) engine->PerturbDownStreamPFforDeletes(removed);

    // The removals are pending changes of the same set: the first write takes them with its row in
    // one unit (every pending change of the set rather than the current row alone), so a failure
    // leaves the earlier rows in place and a rerun never finds the period with both or neither.
    // Rate rows that all make no row still remove: the period's rows are what this run made.
    bool removalsPending = !removed.empty();
    for (rates->FsFirst(); !rates->EoforEmpty(); rates->Next()) {
        const bool made = AddInterestRow(*trans, *rates, acct, foreign);
        // The rate in force on the start day may be dated before it: the running date never goes back,
        // or the next row would count again the days an earlier period was paid for.
        StartDate = std::max(StartDate, rates->TFldValue(cash ? CrIntFields().AirDate : sdhf::Date).AsDate());
        if (!made) continue;
        dated::PostOpenRow(*trans);
        UpdateNewPTRrecsToDB(*trans, SendToTransBlotter, removalsPending ? arAll : arCurrent);
        removalsPending = false;
    }
    if (removalsPending) UpdateNewPTRrecsToDB(*trans, SendToTransBlotter, arAll);
    // The blotter path recomputes nothing of its own; the removed rows' account must be.
    if (engine && !removed.empty() && SendToTransBlotter)
        engine->UpdatePFforPerturbedPTRrecs(acct, true, TDnloadType::DontDnload, true, -1);
}

bool TCreditInterestGen::AddInterestRow(TPTRrec& Trans, TADOrec& Rate, const std::string& Acct, bool Foreign) {
    using namespace bchcrint_detail;
    const TCrIntFields& f = CrIntFields();
    if (CrIntIsCash(Symbol_)) {
        InsertGeneratedRow(Trans, Acct, kCash, "IOB", Rate.TFldValue(f.AirDate).AsDate(), SendToTransBlotter);
        Trans.SetCtrlBit(kGeneratedInterestBit, true);
        Trans.CalcIOBsincePrevIOB(kCash, Rate.TFldValue(f.AirCredit).AsDouble(), Rate.TFldValue(f.AirDebit).AsDouble(),
                                  Rate.TFldValue(f.AirShort).AsDouble(), StartDate, DebitOnly, false);
    } else {
        InsertGeneratedRow(Trans, Acct, Symbol_, "IRI", Rate.TFldValue(sdhf::Date).AsDate(), SendToTransBlotter);
        Trans.SetCtrlBit(kForeignCashBit, IsFornCash_);
        Trans.SetCtrlBit(kForeignSecurityBit, IsFornCash_ || Foreign);
        Trans.SetCtrlBit(kGeneratedInterestBit, true);
        Trans.CalcIOBsincePrevIOB(Symbol_, Rate.TFldValue(sdhf::AmountPerShare).AsDouble(),
                                  Rate.TFldValue(sdhf::QuantityPerShare).AsDouble(),
                                  Rate.TFldValue(sdhf::ReinvestPrice).AsDouble(), StartDate, false, IsFornCash_);
    }
    // Without a day since the previous interest date the computation leaves the row as inserted:
    // no amount and no mark by which a rerun would find it.
    if (!ContainsText(Trans.TFldValue(ptrf::Description).AsString(), kInterestMark)) {
        Trans.Cancel();
        return false;
    }
    if (IsFornCash_) {
        const double xrate = Rate.TFldValue(sdhf::XRate).AsDouble();
        Trans.SeTFld(ptrf::XRate, Variant(xrate));
        const double local = Trans.TFldValue(ptrf::LocalAmt).AsCurrency().ToDouble();
        const double amount = RoundVariantTo(local * xrate, FsvOps().FSUserPrefs().AmountDecPlaces);
        Trans.SeTFld(ptrf::Amount, Variant(Currency::FromDouble(amount)));
    }
    return true;
}

}  // namespace qv
