#include "records/fsv_ADTrec.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/io_ClBk.h"
#include "service/CalcRecsIntf.h"

namespace qv {
namespace {

// Account control bits.
constexpr int kAdtcBitMissing = 1;
constexpr int kAdtcBitPerturbed = 2;
constexpr int kAdtcBitRecentPerturbed = 6;
constexpr int kAdtcBitValueMissing = 7;
constexpr int kAdtcBitValuationOnly = 9;
constexpr int kAdtcBitStale = 10;
constexpr int kAdtcBitIntraDayMissing = 11;
constexpr int kAdtcBitIntraDayStale = 12;
// Valuation control bit.
constexpr int kAdtcPvlBitStale = 5;

// A perturbed valuation younger than this still flags the account for recomputation.
constexpr double kAdtcRecentPerturbedDays = 240;
constexpr int kAdtcProgressEvery = 10;
// Lets the intraday request reach the job server before the set is read again.
constexpr std::chrono::milliseconds kAdtcIntraDayRequestPause{200};
// The intraday stamp of a day that is over: its end less two minutes.
constexpr double kAdtcBeforeDayEnd = 1.0 / 720;

// What the latest valuation gives an account row; read once per row, written at each field id that
// asks for it.
struct AdtcLatestFigures {
    TDateTime Date = 0;
    Currency Value, NetInvestment, CashAvail, MarginRemaining, EstIncome;
    bool Missing = false, Perturbed = false, ValuationOnly = false, Stale = false;
};

std::optional<AdtcLatestFigures> AdtcReadLatest(TFsvOps& ops, const std::string& acct) {
    // Valuations of today count; without any, the look-up answers with tomorrow's, which are not prior.
    const TDateTime bound = Now() + 1;
    auto v = RecAs<TPVLrec>(ops.GetLatestPVLrecPriorToDate(acct, bound, ByteSet{}, "*"));
    if (!v || !v->IsOnRecord()) return std::nullopt;
    v->FsLast();
    if (!FoundBefore(v.get(), pvlf::Date, bound)) return std::nullopt;
    AdtcLatestFigures f;
    f.Date = v->TFldValue(pvlf::Date).AsDate();
    f.Value = v->TFldValue(pvlf::Value).AsCurrency();
    f.NetInvestment = v->TFldValue(pvlf::NetInvestment).AsCurrency();
    f.CashAvail = v->TFldValue(pvlf::CashAvail).AsCurrency();
    f.MarginRemaining = v->TFldValue(pvlf::MarginRemaining).AsCurrency();
    f.EstIncome = v->CalcPVLEstIncome();
    f.Missing = v->TFldValue(pvlf::MissingPrices).AsBoolean();
    f.Perturbed = v->TFldValue(pvlf::Perturbed).AsBoolean();
    f.ValuationOnly = v->TFldValue(pvlf::ValuationOnly).AsBoolean();
    f.Stale = v->GetCtrlBit(kAdtcPvlBitStale);
    return f;
}

void AdtcClearIntraDay(TADTrec& rec) {
    rec.SeTFld(adtf::IntraDayDate, Variant::Null());
    rec.SeTFld(adtf::IntraDayValue, Variant::Null());
    rec.SeTFld(adtf::IntraDayGain, Variant::Null());
    rec.SetCtrlBit(kAdtcBitValuationOnly, false);
    rec.SetCtrlBit(kAdtcBitIntraDayMissing, false);
    rec.SetCtrlBit(kAdtcBitIntraDayStale, false);
}

// The latest-valuation figures on the account row. Bits 6 and 7 follow the valuation only for the
// value date and value themselves. The perturbed date needs reading once per row: nothing writes
// the valuations in between.
void AdtcSetLatestFigures(TADTrec& rec, const AdtcLatestFigures* V, int FldId, bool ReadPerturbedDate) {
    if (V) {
        rec.SeTFld(adtf::ValueDate, Variant::FromDate(V->Date));
        rec.SeTFld(adtf::Value, Variant(V->Value));
        rec.SeTFld(adtf::NetContributions, Variant(V->NetInvestment));
        rec.SeTFld(adtf::AvailCash, Variant(V->CashAvail));
        rec.SeTFld(adtf::RemainingMargin, Variant(V->MarginRemaining));
        rec.SeTFld(adtf::EstIncPerYr, Variant(V->EstIncome));
        rec.SetCtrlBit(kAdtcBitMissing, V->Missing);
        rec.SetCtrlBit(kAdtcBitValueMissing, false);
        rec.SetCtrlBit(kAdtcBitStale, V->Stale);
        rec.SetCtrlBit(kAdtcBitValuationOnly, V->ValuationOnly);
        rec.SetCtrlBit(kAdtcBitPerturbed, V->Perturbed);
        rec.fsPostReEdit();
        if (FldId == adtf::ValueDate || FldId == adtf::Value) {
            rec.SetCtrlBit(kAdtcBitRecentPerturbed, V->Perturbed && Date() - V->Date < kAdtcRecentPerturbedDays);
            rec.SetCtrlBit(kAdtcBitValueMissing, V->Missing);
        }
    }
    if (ReadPerturbedDate) rec.SetPerturbedDate();
}

// The intraday figures of an intraday account; an account whose valuation of the market day is
// missing or not final goes on Refresh.
void AdtcSetIntraDayFigures(TADTrec& rec, TFsvOps& ops, const std::string& acct, StringList& Refresh) {
    if (!rec.TFldValue(adtf::IntraDayActive).AsBoolean()) return;
    if (!ops.DownloadsActive) {
        ops.GetIntraDayDLService();
        return;
    }
    if (cDebugLevel > 0) DebugTrace("fsv_CDTADTrec IntraDayDownloads...");
    const TDateTime closed = rec.TFldValue(adtf::DateClosed).AsDate();
    const TDateTime now = Now();
    TDateTime stamp = now;
    const TDateTime marketDay = PrevBusinessDay(now);
    if (marketDay < DateOf(now) && marketDay > 1) stamp = marketDay + 1 - kAdtcBeforeDayEnd;
    const TDateTime stampDay = DateOf(stamp);

    if (rec.TFldValue(adtf::AccountInActive).AsBoolean() || (closed > 1 && closed < stampDay)) {
        AdtcClearIntraDay(rec);
        return;
    }
    auto pvl = ops.GetPVLrecsForDateRange(acct, marketDay, marketDay, "*");
    if (!pvl || !pvl->IsOnRecord()) {
        AdtcClearIntraDay(rec);
        rec.fsPostReEdit();
        Refresh.Add(acct);
        return;
    }
    pvl->FsFirst();
    const bool afterCutOff = TimeOf(stamp) > PriceCutOffLocalTime();
    if (DateOf(pvl->TFldValue(pvlf::Date).AsDate()) == stampDay &&
        (pvl->TFldValue(pvlf::MissingPrices).AsBoolean() || !afterCutOff)) {
        Refresh.Add(acct);
    } else if (stampDay == marketDay) {
        // The stamp in market time; once prices are final, the market's close of the day.
        const TDateTime shown = afterCutOff ? stampDay + MarketCloseTime() : stamp + MarketTimeZoneDiff();
        rec.SeTFld(adtf::IntraDayDate, Variant::FromDate(shown));
        rec.SeTFld(adtf::IntraDayValue, Variant(pvl->TFldValue(pvlf::Value).AsCurrency()));
        rec.SeTFld(adtf::IntraDayGain, pvl->TFldValue(pvlf::IntraDayGain));
        rec.SetCtrlBit(kAdtcBitValuationOnly, pvl->TFldValue(pvlf::ValuationOnly).AsBoolean());
        rec.SetCtrlBit(kAdtcBitIntraDayMissing, pvl->TFldValue(pvlf::MissingPrices).AsBoolean());
        rec.SetCtrlBit(kAdtcBitIntraDayStale, pvl->GetCtrlBit(kAdtcPvlBitStale));
        rec.fsPostReEdit();
    }
}

// Asks the recalculation service for an intraday refresh of the accounts; it answers nothing the
// set relies on.
void AdtcRequestIntraDayPrices(TFsvOps& ops, const StringList& accts) {
    TIOCallBackType* callback = ops.CallBackObj();
    const std::unique_ptr<TCalcRecs> calc =
        CreateCalcRecs(TCalcRecsArgs{.LogInUser = ops.UserId(),
                                     .DBConnection = ops.DBConnection(),
                                     .Terminated = callback ? callback->CallingAppTerminateFunc : nullptr,
                                     .Log = callback ? callback->CallingAppFuncHandle : nullptr,
                                     .LogTarget = callback ? callback->HttpReqHandle : nullptr});
    calc->InitializeCalcRecs();
    Variant param(accts.CommaText());
    calc->DesktopCalcRequest(TCalcReqs::req_CheckRunIntraDayPrices, param);
}

// Reads the set's rows again from the database, columns and order kept, on the row it stood on.
void AdtcReadRowsAgain(TADTrec& rec) {
    if (!rec.IsOnRecord()) return;
    const std::string current = rec.Eof() ? "" : Trim(rec.TFldValue(adtf::ClientAccountNumber).AsString());
    const std::string sort = rec.Sort();
    const std::string filter = rec.Filter();
    const bool filtered = rec.Filtered();
    // Rows the filter hides stay in the set too.
    rec.SetFiltered(false);
    std::string keys;
    for (rec.FsFirst(); !rec.Eof(); rec.Next())
        keys += (keys.empty() ? "" : ",") + QuotedStr(Trim(rec.TFldValue(adtf::ClientAccountNumber).AsString()));
    std::string columns;
    for (const std::string& name : rec.FieldNames()) columns += (columns.empty() ? "" : ",") + name;

    TFsvWhere where(rt::ADT);
    where.AddTyped(adtf::ClientAccountNumber, ftString, "in", keys);
    const auto fresh = where.Open(rec.FsvOps, TRecClass::ADOrec, columns);
    // The rows outlive the query's record set: this set becomes a cursor of its own over them.
    rec.Clone(*fresh);
    rec.SetLockType(ltBatchOptimistic);
    if (!sort.empty()) rec.SetSort(sort);
    if (!filter.empty()) {
        rec.SetFilter(filter);
        rec.SetFiltered(filtered);
    }
    rec.FsFirst();
    if (current.empty()) return;
    for (; !rec.Eof(); rec.Next())
        if (SameText(Trim(rec.TFldValue(adtf::ClientAccountNumber).AsString()), current)) return;
    rec.FsFirst();
}

}  // namespace

void TADTrec::AfterCreate() {
    TADOrec::AfterCreate();
    PriorIntraDayDT = 0;
    MinIntraDayInterval = PriceRefreshInterval(kMarketCloseTimeText, MarketUTCOffsetHours);
}

void TADTrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!IsOnRecord()) return;
    if (DoAllRecs) FsFirst();
    if (Eof()) return;
    TFsvOps& ops = FsvOpsOf(*this);
    StringList refresh;
    refresh.SetSorted(true);
    refresh.SetDuplicates(dupIgnore);
    ByteSet working = FldSet;
    working.Include(adtf::ValueDate);

    const int total = RecordCount();
    int done = 0;
    ForEachRecRow(*this, DoAllRecs, [&] {
        // A frozen account belongs to a closed period and stays as it is; the rows after it are
        // still computed.
        if (!IsFrozen()) {
            FsEdit();
            const std::string acct = Trim(TFldValue(adtf::ClientAccountNumber).AsString());
            bool latestRead = false;
            std::optional<AdtcLatestFigures> latest;
            for (int id = 1; id <= adtf::EstIncPerYr; ++id) {
                if (!working.Has(id)) continue;
                switch (id) {
                    case adtf::ShortAccountName:
                    case adtf::AccountTitle: SetDefaultAccountNames(id); break;
                    case adtf::DateOpened: {
                        auto first = ops.GetEarliestNextPTRrec(acct, 0, "*", TacSet{}, false, "PTR_Date");
                        if (first && first->IsOnRecord() && !first->Eof())
                            SeTFld(adtf::DateOpened, Variant::FromDate(first->TFldValue(ptrf::Date).AsDate()));
                        break;
                    }
                    case adtf::ValueDate:
                    case adtf::Value:
                    case adtf::NetContributions:
                    case adtf::AvailCash:
                    case adtf::RemainingMargin:
                    case adtf::PerturbedDate:
                    case adtf::EstIncPerYr:
                        if (!latestRead) latest = AdtcReadLatest(ops, acct);
                        AdtcSetLatestFigures(*this, latest ? &*latest : nullptr, id, !latestRead);
                        latestRead = true;
                        break;
                    case adtf::MiscUserFields3: RunCommandWords(); break;
                    case adtf::FundAcctgNAVdecimal: RunFixupNumber(); break;
                    case adtf::IRATaxWHPct:
                        SeTFld(adtf::IRATaxWHPct, Variant(GetMinRetireWDFRateForDate(Now())));
                        break;
                    case adtf::IntraDayDate:
                    case adtf::IntraDayValue: AdtcSetIntraDayFigures(*this, ops, acct, refresh); break;
                    default: break;
                }
            }
            FsPost();
        }
        if (DoAllRecs && ++done % kAdtcProgressEvery == 0)
            ops.ProcStatusProgress("PercentDone", std::to_string(done * 100 / total));
    });
    UpdateBatch();

    if (refresh.IsEmpty()) return;
    AdtcRequestIntraDayPrices(ops, refresh);
    TheClock().Sleep(kAdtcIntraDayRequestPause);
    PriorIntraDayDT = Now();
    AdtcReadRowsAgain(*this);
}

void TADTrec::SetPerturbedDate() {
    if (!IsOnRecord()) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = Trim(TFldValue(adtf::ClientAccountNumber).AsString());
    auto perturbed = ops.GetPerturbedPVLrecs(acct, "PVL_Date", true);
    TDateTime earliest = 0;
    if (perturbed)
        for (perturbed->FsFirst(); !perturbed->EoforEmpty(); perturbed->Next()) {
            const TDateTime d = perturbed->TFldValue(pvlf::Date).AsDate();
            if (earliest == 0 || d < earliest) earliest = d;
        }
    if (!perturbed || !perturbed->IsOnRecord()) {
        SeTFld(adtf::PerturbedDate, Variant::Null());
        return;
    }
    // NULL reads as day 0: an empty date takes the valuation's as well.
    const TDateTime current = TFldValue(adtf::PerturbedDate).AsDate();
    if (current <= 0 || current > earliest) SeTFld(adtf::PerturbedDate, Variant::FromDate(earliest));
}

}  // namespace qv
