#include "batch/fsv_BchMerger.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {
namespace bchmerger_detail {

constexpr int kManualTaxBit = 8;  // the estimated tax is the row's own: the engine keeps it
// The account and the date column of every table the freeze works on.
constexpr int kFreezeAcctFld = 2;
constexpr int kFreezeDateFld = 3;
// How far past today the unfreezing reaches (rows dated far ahead included).
constexpr double kUnfreezeDaysAhead = 365000;

struct TFrozenTable {
    std::uint8_t RecType;
    int FrozenFld;
};
// In the order they are frozen: transactions, valuations, positions, fund-accounting transactions.
constexpr TFrozenTable kFrozenTables[] = {
    {rt::PTR, ptrf::IsFrozen}, {rt::PVL, pvlf::IsFrozen}, {rt::PPO, ppof::IsFrozen}, {rt::PFT, pftf::IsFrozen}};

}  // namespace bchmerger_detail

// ---- mergers

TMergerTransGeneration::TMergerTransGeneration(TBatchOpsArgs args)
    : TBatchOperation(std::move(args)), MergerDate(Date()) {}

bool TMergerTransGeneration::ValidInputData(std::string& ErrorMsg) {
    if (!TBatchOperation::ValidInputData(ErrorMsg)) return false;
    if (MergerDate <= 0)
        ErrorMsg = "A valid merger date must be specified";
    else if (Trim(TenderedSymbol.str()).empty() || TenderPrice == 0)
        ErrorMsg = "A tendered symbol with non-zero tender price must be specified";
    else if (Trim(MergedSymbol.str()).empty())
        ErrorMsg = "A merged symbol with non-zero merge value must be specified";
    else
        return true;
    Progress(ErrorMsg);
    return false;
}

void TMergerTransGeneration::AddPublished(TPublishedView& View) {
    TBatchOperation::AddPublished(View);
    View.push_back({"MergerDateStr", [this] { return PublishedNumber(MergerDate); }, {}});
    View.push_back({"PctTenderedStr", [this] { return PublishedNumber(PctTendered); }, {}});
    View.push_back({"ATenderedSymbol", [this] { return TenderedSymbol.str(); }, {}});
    View.push_back({"TenderPriceStr", [this] { return PublishedNumber(TenderPrice); }, {}});
    View.push_back({"AMergedSymbol", [this] { return MergedSymbol.str(); }, {}});
    View.push_back({"MergedQtyRcvdStr", [this] { return PublishedNumber(MergedQtyRcvd); }, {}});
    View.push_back({"CashReceivedStr", [this] { return PublishedNumber(CashReceived); }, {}});
    View.push_back({"ADescription", [this] { return Description.str(); }, {}});
    View.push_back({"MergedValueStr", [] { return std::string(); }, {}});
    View.push_back({"IsCashTaxableStr", [this] { return PublishedBool(IsCashTaxable); }, {}});
    View.push_back({"IsTaxableStr", [this] { return PublishedBool(IsTaxable); }, {}});
}

void TMergerTransGeneration::RunBatchOperations(StringList& SelAcctList) {
    // The job runners do not check first, and without both symbols and a price the rows would book
    // shares of no security: the check's message is the run's only line and the run fails.
    std::string error;
    if (!ValidInputData(error)) throw Exception(error);
    ForEachAccount(SelAcctList, [this](const std::string& acct) { MergeForAccount(acct); });
}

void TMergerTransGeneration::AddMergerTrans(TPTRrec& Rows, std::string_view Symbol, std::string_view Tac,
                                            TDateTime ADate) {
    InsertGeneratedTrans(Rows, Acct_, Symbol, Tac, ADate, SendToTransBlotter);
    const std::string description =
        Description.empty() ? FsvOps().GetSLFData(Symbol, slff::Description).AsString() : Description.str();
    Rows.SeTFld(ptrf::Description, Variant(description));
}

void TMergerTransGeneration::MergeForAccount(const std::string& AcctNum) {
    using namespace bchmerger_detail;
    TFsvOps& ops = FsvOps();
    Acct_ = AcctNumStr(AcctNum).str();
    const std::string& tendered = TenderedSymbol.str();
    const double shares = ops.GetPortfolioPosition(Acct_, MergerDate, tendered, "", "", "", "") * PctTendered / 100;
    if (shares == 0) return;
    const std::uint8_t decimals = ops.FSUserPrefs().AmountDecPlaces;
    const auto rounded = [decimals](double amount) { return Currency::FromDouble(RoundVariantTo(amount, decimals)); };

    // The shares given up go into the transactions table and the account is recomputed, so that the
    // cost engine relieves their lots before their cost is read back.
    const char* givenUpTac = IsTaxable ? "SLL" : "DLV";
    std::int64_t givenUpSeq = 0;
    {
        std::unique_ptr<TPTRrec> rows = NewTransSet();
        AddMergerTrans(*rows, tendered, givenUpTac, MergerDate);
        if (!IsTaxable) {
            rows->SeTFld(ptrf::EstTaxes, Variant(Currency()));
            rows->SetCtrlBit(kManualTaxBit, true);
        }
        // A sale's proceeds come in: its amount is positive, as the blotter transfer would sign it.
        const Currency amount = rounded((IsTaxable ? shares : -shares) * TenderPrice);
        rows->SeTFld(ptrf::Quantity, Variant(-shares));
        rows->SeTFld(ptrf::TradePrc, Variant(TenderPrice));
        rows->SeTFld(ptrf::Amount, Variant(amount));
        rows->SeTFld(ptrf::LocalAmt, Variant(amount));
        rows->FsPost();
        UpdateNewPTRrecsToDB(*rows, false, arCurrent);
        givenUpSeq = rows->TFldValue(ptrf::Sequence).AsInt64();
    }

    // The purchase date and cost of the shares given up, from the lots the row relieved. The row is
    // the one just written: an earlier merger row of the same day (a second run) has its own lots.
    TDateTime purchDate = 0;
    Currency baseAmt;
    {
        auto rows = RecAs<TPTRrec>(ops.GetADOrecWithSeqNum(rt::PTR, givenUpSeq, "*"));
        if (rows && rows->IsOnRecord()) {
            TPFXcalcs* engine = ops.PFXcalcs();
            if (!engine)
                throw Exception("The merger needs the valuation engine to carry the cost of the tendered shares over.");
            double auxXrate = 1;
            std::uint8_t taxBits = 0;
            engine->CalcTrTax(rows.get(), purchDate, baseAmt, auxXrate, taxBits, false, 0);
            SetFieldOrRaise(*rows, ptrf::AuxDate, Variant::FromDate(purchDate));
            SetFieldOrRaise(*rows, ptrf::AuxBase, Variant(-baseAmt));
        }
        // With the blotter the flagged row moves there and out of the transactions table; what was
        // recomputed from it is marked first and recomputed once it is gone.
        if (rows) {
            TPFXcalcs* engine = ops.PFXcalcs();
            if (SendToTransBlotter && engine) engine->PerturbDownStreamPFforDeletes({givenUpSeq});
            UpdateNewPTRrecsToDB(*rows, SendToTransBlotter, arAll);
            if (SendToTransBlotter && engine)
                engine->UpdatePFforPerturbedPTRrecs(Acct_, true, TDnloadType::DontDnload, true, -1);
        }
    }

    std::unique_ptr<TPTRrec> rows = NewTransSet();
    AddMergerTrans(*rows, MergedSymbol.str(), IsTaxable ? "BUY" : "RCV", MergerDate);
    if (!IsTaxable) {
        if (purchDate > 0) {
            rows->SeTFld(ptrf::AuxDate, Variant::FromDate(purchDate));
            rows->SeTFld(ptrf::AuxBase, Variant(baseAmt));
        }
        rows->SeTFld(ptrf::EstTaxes, Variant(Currency()));
        rows->SetCtrlBit(kManualTaxBit, true);
    }
    const double quantity = shares * MergedQtyRcvd;
    Currency amount = rounded((TenderPrice - CashReceived) * shares);
    rows->SeTFld(ptrf::Quantity, Variant(quantity));
    if (quantity != 0) rows->SeTFld(ptrf::TradePrc, Variant(amount.Abs().ToDouble() / std::abs(quantity)));
    if (IsTaxable) amount = -amount;
    rows->SeTFld(ptrf::Amount, Variant(amount));
    rows->SeTFld(ptrf::LocalAmt, Variant(amount));
    rows->FsPost();

    // A sale at the tender price has already brought the cash in.
    if (CashReceived != 0 && !IsTaxable) {
        AddMergerTrans(*rows, tendered, IsCashTaxable ? "DV+" : "ROC", MergerDate);
        rows->SeTFld(ptrf::Amount, Variant(rounded(shares * CashReceived)));
        rows->FsPost();
    }
    UpdateNewPTRrecsToDB(*rows, SendToTransBlotter, arAll);
}

// ---- freezing by date

TFreezePortfoliosByDate::TFreezePortfoliosByDate(TBatchOpsArgs args) : TBatchOperation(std::move(args)) {
    const TDateTime today = Date();
    NewFreezeDate = DecMonthsKeepMonthEnd(1, EncodeDate(YearOf(today), MonthOf(today), DaysInMonth(today)));
}

void TFreezePortfoliosByDate::AddPublished(TPublishedView& View) {
    TBatchOperation::AddPublished(View);
    View.push_back({"NewFreezeDateStr", [this] { return PublishedNumber(NewFreezeDate); }, {}});
}

void TFreezePortfoliosByDate::RunBatchOperations(StringList& SelAcctList) {
    using namespace bchmerger_detail;
    const std::string freezeDay = FormatUserDate(NewFreezeDate);
    Progress("Freezing " + std::to_string(SelAcctList.Count()) + " Accounts to :" + freezeDay);
    ForEachAccount(SelAcctList, [&](const std::string& acct) {
        const std::string account = AcctNumStr(acct).str();
        for (const TFrozenTable& t : kFrozenTables)
            FreezeTableForAccount(t.RecType, kFreezeAcctFld, kFreezeDateFld, NewFreezeDate, account, t.FrozenFld);
        Progress(account + " Frozen to " + freezeDay);
    });
}

void TFreezePortfoliosByDate::FreezeTableForAccount(std::uint8_t RecType, int AcctFldId, int DateFldId,
                                                    TDateTime FreezeDate, const std::string& AcctNum,
                                                    int FrozenFldId) {
    using namespace bchmerger_detail;
    TFsvOps& ops = FsvOps();
    const std::string select = BuildSelectFieldList(RecType, ByteSet{DateFldId, FrozenFldId}, false);
    const auto acctFld = static_cast<std::uint8_t>(AcctFldId);
    const auto dateFld = static_cast<std::uint8_t>(DateFldId);
    const auto save = [](TADOrec& rows) {
        if (rows.HasPendingChanges()) rows.UpdateBatch(arAll);
    };

    // Back from the freeze date to the newest row frozen before: what lies before that row was
    // frozen with it.
    auto upTo = ops.GetADOrecsForStrgFldAndDateRange(RecType, acctFld, AcctNum, dateFld, 2, FreezeDate, select);
    if (upTo && upTo->IsOnRecord()) {
        upTo->SetSort(std::string(FieldNameById(RecType, DateFldId)) + " ASC, " +
                      std::string(FieldNameById(RecType, SequenceFieldId(RecType))) + " ASC");
        for (upTo->FsLast(); upTo->IsOnRecord() && !upTo->Bof(); upTo->Prior()) {
            if (upTo->TFldValue(FrozenFldId).AsBoolean()) break;
            SetFieldOrRaise(*upTo, FrozenFldId, Variant(true));
        }
        save(*upTo);
    }

    // Everything after the freeze day is unfrozen, also where nothing lies up to it. A row of the
    // freeze day itself with a time of day (a closing trade) lies after the day's start but stays
    // frozen.
    const TDateTime freezeDay = std::floor(FreezeDate);
    auto later = ops.GetADOrecsForStrgFldAndDateRange(RecType, acctFld, AcctNum, dateFld, FreezeDate,
                                                      Date() + kUnfreezeDaysAhead, select);
    if (!later) return;
    for (later->FsFirst(); !later->EoforEmpty(); later->Next())
        if (std::floor(later->TFldValue(DateFldId).AsDate()) > freezeDay && later->TFldValue(FrozenFldId).AsBoolean())
            SetFieldOrRaise(*later, FrozenFldId, Variant(false));
    save(*later);
}

}  // namespace qv
