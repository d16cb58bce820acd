// The valuation passes: which valuation dates of an account are rebuilt and in which order, the batch
// valuation of accounts over a list of dates with the preparation of its accounts, the range
// recomputation of estimated taxes and the small operations on single valuation rows.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/db/Field.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv {

namespace pfx_val {

// How far past the start date an account's valuations and transactions are read: all of them.
constexpr double kHorizonDays = 36500;
// A perturbed valuation this close before the requested date pulls the rebuild back to it.
constexpr double kPerturbedLookBackDays = 123;
// Transactions whose estimated tax is kept as it is (bits 8, 10 and 11).
constexpr std::int32_t kTaxKeptBits = (1 << 8) | (1 << 10) | (1 << 11);
// A row with this bit set and a filled-in estimated tax is passed over when only missing taxes are
// asked for. Without the bit the stored tax is recomputed.
constexpr int kTaxCurrentBit = 23;
// The facade's valuation flags: unperturbed rows only, perturbed rows only.
constexpr int kPvlUnperturbed = 1;
constexpr int kPvlPerturbed = 3;

// Callers list the columns they go on to read or set, so using a further field on such a row means
// extending its list as well.
std::string Fields(std::uint8_t rectype, const ByteSet& ids) { return BuildSelectFieldList(rectype, ids, false); }

// Dropping the time of day lets rows be matched to list dates and bounds by plain equality.
TDateTime RowDay(TADOrec& rec, int fld) { return DateOf(rec.TFldValue(fld).AsDate()); }

// The day of a "LatestPrior" choice; 0 when no row lies before the bound (an empty choice comes back
// with the rows of the bound's own day).
TDateTime PriorDay(TADOrec* rec, int fld, TDateTime bound) {
    // A missing record set and an empty one give the same 0, so callers test for a day above 0
    // instead of checking the pointer first.
    if (!rec || !rec->IsOnRecord()) return 0;
    const TDateTime day = RowDay(*rec, fld);
    // The comparison is strict on whole days: with a bound of 15 May 12:00, a row of 14 May is
    // returned and a row of 15 May gives 0.
    return day < DateOf(bound) ? day : 0;
}

void Status(TFsvOps& ops, const char* key, long long value) { ops.ProcStatusProgress(key, std::to_string(value)); }

// Entries are serial day numbers held as text. One that cannot be read counts as day 0 and
// therefore sorts to the front.
TDateTime ListDay(const StringList& list, int i) { return DateOf(StrToIntDefAsFloat(Trim(list[i]), 0)); }

// The last day of the (ISO) week, month and year of a date.
TDateTime WeekEnd(TDateTime d) { return DateOf(d) + 7 - DayOfTheWeek(d); }
// The length of the month comes from the date itself, so a leap February ends on the 29th.
TDateTime MonthEnd(TDateTime d) { return EncodeDate(YearOf(d), MonthOf(d), DaysInMonth(d)); }
TDateTime YearEnd(TDateTime d) { return EncodeDate(YearOf(d), 12, 31); }

// A month end qualifies before weekday and holiday are looked at: Saturday 30 November 2024
// passes, while Saturday 23 November does not.
bool IsValuationBusinessDay(TDateTime d) {
    return IsMonthEnd(d) || (DayOfTheWeek(d) <= 5 && !IsMarketHoliday("", d));
}

}  // namespace pfx_val

// ---- recomputing an account's valuations

void TEnginePFXcalcs::RecalcPVLrecsForAcctFromDate(std::string_view AcctNum, TDateTime FrmDate, bool ForceRecalc,
                                                   TDnloadType DnloadType, bool StalePricesOk, bool ShowProgressPct) {
    const std::string acct(AcctNum);
    const TDateTime from = DateOf(FrmDate);
    FsvOps_.Progress("RecalcPVLrecsForAcctFromDate " + acct + " " + FormatUserDate(from));

    // Stays at the requested date unless the look-back finds an earlier marked row. Being earlier
    // than that date later switches the carry on from the first row.
    TDateTime firstPerturbed = from;
    // For a rebuild from 15 May 2024 the search begins at 13 January, so a mark of 5 February is
    // found and one of 6 January is not.
    auto perturbed =
        FsvOps_.GetNextPVLrecAfterDate(acct, from - pfx_val::kPerturbedLookBackDays, ByteSet{pfx_val::kPvlPerturbed},
                                       pfx_val::Fields(rt::PVL, {pvlf::Date, pvlf::Perturbed}));
    if (perturbed && perturbed->IsOnRecord()) {
        const TDateTime d = pfx_val::RowDay(*perturbed, pvlf::Date);
        // A mark after the requested date does not move the start. That row lies in the range read
        // below and is rebuilt because of its own mark.
        if (d > 0 && d <= from) firstPerturbed = d;
    }
    perturbed.reset();

    // The latest unmarked valuation before the start serves as the base. It is not rebuilt itself,
    // because the rows read below begin on the day after it.
    auto current = FsvOps_.GetLatestPVLrecPriorToDate(acct, firstPerturbed, ByteSet{pfx_val::kPvlUnperturbed},
                                                      pfx_val::Fields(rt::PVL, {pvlf::Date}));
    TDateTime baseDate = pfx_val::PriorDay(current.get(), pvlf::Date, firstPerturbed);
    // Without a base the range starts at day 2, so the account's whole valuation history is
    // visited.
    if (baseDate <= 0) baseDate = 1;
    current.reset();
    if (cDebugLevel > 0) DebugTrace("  " + acct + " FirstUnPerturbedDate=" + FormatUserDate(baseDate));

    // Rows between the base and the start are all marked ones, since the base is the latest
    // unmarked row. A mark older than the look-back is therefore still visited when no unmarked
    // row follows it before the requested date.
    auto rows = FsvOps_.GetPVLrecsForDateRange(
        acct, baseDate + 1, from + pfx_val::kHorizonDays,
        pfx_val::Fields(rt::PVL, {pvlf::Date, pvlf::MissingPrices, pvlf::Perturbed, pvlf::ValuationOnly,
                                  pvlf::IsFrozen, pvlf::ProgCtrlBits}));
    if (cDebugLevel > 0)
        DebugTrace(rows ? "  PVLrecs.RecordCount=" + std::to_string(rows->RecordCount()) : "  ***PVLrecs=Nil***!!");

    // Done ahead of the loop, so the taxes of XOP transactions are current when the first date is
    // rebuilt. The end date already carries the horizon, which is why the call needs no forcing.
    // An account without the flag counts as one that computes taxes.
    if (!GetADTValue(acct, adtf::NoTaxComputations, Variant(false)).AsBoolean())
        RecalcTaxesForAcctFromDate(acct, baseDate, from + pfx_val::kHorizonDays, TacSet{TacFromCode("XOP")},
                                   TRecomputeTaxes::tc_RecalcAllTaxes, false);

    // Once a date's valuation changes, the following dates are rebuilt until one reports no change.
    bool carryOver = firstPerturbed < from;
    const int count = rows ? rows->RecordCount() : 0;
    // These two pass the rows of one rebuilt date to the next rebuild as its base. While they are
    // empty, the rebuild reads its base from the database.
    std::unique_ptr<TPPOrec> basePositions;
    std::unique_ptr<TPVLrec> baseValuation;
    TDnloadType dnload = DnloadType;
    int visited = 0;
    if (rows) {
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
            // Gives way to other work for a millisecond on the first row and on every fifth one
            // after it.
            if (visited % 5 == 0) PauseMs(1);
            ++visited;
            const TDateTime day = pfx_val::RowDay(*rows, pvlf::Date);
            // A row is rebuilt when a change arrives from an earlier date, when the caller forces
            // it, or when the row itself is marked, lacks prices or is flagged as valuation only.
            const bool due = carryOver || ForceRecalc || rows->TFldValue(pvlf::Perturbed).AsBoolean() ||
                             rows->TFldValue(pvlf::MissingPrices).AsBoolean() ||
                             rows->TFldValue(pvlf::ValuationOnly).AsBoolean();
            bool rebuilt = false;
            // A frozen row is left alone only if the setting asks for it or GetFAcalcs returns an
            // object for the account. carryOver is not touched here, so a change from before the
            // frozen date still reaches the date after it.
            if (due && rows->TFldValue(pvlf::IsFrozen).AsBoolean() &&
                (FsvOps_.DontRecalcFrozenValRecs || GetFAcalcs(acct) != nullptr)) {
                FsvOps_.Progress(FormatUserDate(day) + " is Frozen and will not be recomputed..");
            } else if (due) {
                // The result replaces carryOver: a rebuild that reports no change ends the chain,
                // and later rows then need a reason of their own.
                carryOver = RecalcPPOrecsForAcctAndDate(acct, true, day, basePositions, baseValuation, dnload, "*",
                                                        true, StalePricesOk);
                rebuilt = true;
            }
            // Rows handed on must be those of the latest valued date before the next rebuild: a date
            // left as it is stands between, so the next rebuild reads its base itself.
            if (!rebuilt) {
                basePositions.reset();
                baseValuation.reset();
            }
            // Dividing by count + 1 keeps the loop below 100. Two rows report 33 and 66, and the
            // 100 follows after the loop.
            if (ShowProgressPct)
                pfx_val::Status(FsvOps_, "PercentDone", static_cast<long long>(visited) * 100 / (count + 1));
        }
    }
    basePositions.reset();
    baseValuation.reset();
    // Sent even when there was nothing to visit, so a caller that shows progress gets its final
    // 100.
    if (ShowProgressPct) {
        FsvOps_.Progress("Valuation Done.");
        FsvOps_.ProcStatusProgress("PercentDone", "100");
    }
}

// ---- batch valuation

void TEnginePFXcalcs::AddMultiValDates(StringList& DateList, TMultiValDates MultiValDates, TDateTime Now) {
    using M = TMultiValDates;
    // With a single date or an empty list the caller's list stays exactly as it was.
    if (MultiValDates == M::mvd_SingleDate || DateList.IsEmpty()) return;
    // The first entry alone sets the window. The list may still be unsorted here, so this need not
    // be the earliest date.
    const TDateTime first = StrToIntDefAsFloat(Trim(DateList[0]), 0);
    // Serial days up to 1 stand for no usable date, and nothing is added.
    if (first <= 1) return;
    const TDateTime f = DateOf(first);
    const TDateTime today = DateOf(Now);
    // Both ends start at the first date because several modes move only one of them.
    TDateTime start = f, end = f;
    // Adding a day before looking for a period end matters when the first date is itself such an
    // end: from 31 March, the daily month mode works on 1 April and runs to 30 April instead of
    // stopping at once. The modes that start at a prior week or month end step back from the date
    // itself.
    switch (MultiValDates) {
        case M::mvd_SingleDate: return;
        case M::mvd_DailyFmPriorWkEnd: start = pfx_val::WeekEnd(f - 7); break;
        case M::mvd_DailyFmPriorMonEnd: start = pfx_val::MonthEnd(IncMonth(f, -1)); break;
        case M::mvd_DailyFmPriorQtrEnd: start = PrevQuarterEnd(f); break;
        case M::mvd_WkendingFrmPriorMonEnd:
            start = pfx_val::MonthEnd(IncMonth(f + 1, -1));
            end = today;
            break;
        case M::mvd_MonEndingFmPriorQtrEnd:
            start = PrevQuarterEnd(f + 1);
            end = today;
            break;
        case M::mvd_DailyforWk: end = pfx_val::WeekEnd(f + 1); break;
        case M::mvd_DailyforMon: end = pfx_val::MonthEnd(f + 1); break;
        case M::mvd_DailyForQtr: end = pfx_val::MonthEnd(IncMonth(f + 1, 2)); break;
        case M::mvd_DailyForYr:
        case M::mvd_WkMonthEnding:
        case M::mvd_MonthEnding: end = pfx_val::YearEnd(f + 1); break;
        // Ends at the last completed month: on 20 May that is 30 April.
        case M::mvd_MonEndingToCurDate: end = pfx_val::MonthEnd(IncMonth(Now, -1)); break;
        case M::mvd_QtrEndingToCurDate:
            start = PrevQuarterEnd(f + 1);
            end = today;
            break;
    }
    // The current day and later ones are not added, whatever the mode chose. If the cap falls
    // before the start, the loop below does not run.
    end = std::min(DateOf(end), today - 1);
    // With the end at 19 May 2024 this is 31 March 2024. The mode that uses it adds this one day
    // at most.
    const TDateTime quarterEndBeforeEnd = PrevQuarterEnd(end);

    // Holds the days already in the list, so neither an original entry nor an added one is
    // appended a second time.
    std::set<TDateTime> listed;
    for (int i = 0; i < DateList.Count(); ++i) listed.insert(pfx_val::ListDay(DateList, i));
    for (TDateTime day = DateOf(start); day <= end; day += 1) {
        bool qualifies = false;
        switch (MultiValDates) {
            case M::mvd_SingleDate: break;
            case M::mvd_DailyFmPriorWkEnd:
            case M::mvd_DailyFmPriorMonEnd:
            case M::mvd_DailyFmPriorQtrEnd:
            case M::mvd_DailyforWk:
            case M::mvd_DailyforMon:
            case M::mvd_DailyForQtr:
            case M::mvd_DailyForYr: qualifies = pfx_val::IsValuationBusinessDay(day); break;
            case M::mvd_WkendingFrmPriorMonEnd:
            // Fridays stand for week endings here, so a week end and a month end on the same
            // Friday still yield a single date.
            case M::mvd_WkMonthEnding: qualifies = IsMonthEnd(day) || DayOfTheWeek(day) == 5; break;
            case M::mvd_MonthEnding:
            case M::mvd_MonEndingToCurDate: qualifies = IsMonthEnd(day); break;
            case M::mvd_MonEndingFmPriorQtrEnd: qualifies = day == quarterEndBeforeEnd; break;
            case M::mvd_QtrEndingToCurDate: qualifies = IsQuarterEnd(day); break;
        }
        // insert reports whether the day was new. Added days go behind the original entries, which
        // leaves sorting to the caller.
        if (qualifies && listed.insert(day).second) DateList.Add(DateToSerialStr(day));
    }
}

// Expands and sorts the caller's DateList, prepares the accounts, then takes them one by one: list
// dates are written as marked valuation rows, and the rebuild picks these up from the database.
// Reconciliation is a second pass after the last account is valued. The caller's list stays
// expanded and sorted afterwards.
void TEnginePFXcalcs::AddOrRecalcPVLrecsForDates(const StringList& AcctnumList, StringList& DateList,
                                                 bool ForceRecalc, TDnloadType DnloadType, bool StalePricesOk,
                                                 bool XferFromBlotter, bool RemoveDups, TRecomputeTaxes RecomputeTaxes,
                                                 bool Reconcile, std::uint8_t BondAmortSpec,
                                                 TMultiValDates MultiValDates, bool CheckForDupTrns) {
    // Returning before the first message leaves the lists, the log and the status values
    // untouched. It also guarantees a first and a last date further down.
    if (DateList.IsEmpty() || AcctnumList.IsEmpty()) return;
    const std::string acctText = AcctnumList.CommaText();
    ResetRelevantADTrec(acctText);
    // The cache is loaded positioned on the first account; when that one is gone the others must
    // still be valued.
    for (int i = 1; !RelevADTrecs && i < AcctnumList.Count(); ++i)
        GetRelevantADTrec(Trim(AcctnumList[i]), true, acctText);
    // The accounts to value come from the loaded cache and not from the requested list, so numbers
    // that were not found drop out here and are missing from the later counts.
    std::vector<std::string> accts;
    if (RelevADTrecs)
        for (RelevADTrecs->FsFirst(); !RelevADTrecs->EoforEmpty(); RelevADTrecs->Next())
            accts.push_back(Trim(RelevADTrecs->TFldValue(adtf::ClientAccountNumber).AsString()));
    // Prices held from earlier work are dropped before the batch begins.
    FsvOps_.ClearPriceLists();

    AddMultiValDates(DateList, MultiValDates, TheClock().Now());
    // The expansion appends out of order, while the row matching below relies on ascending days.
    DateList.CustomSort([](const StringList& list, int a, int b) {
        const TDateTime da = pfx_val::ListDay(list, a), db = pfx_val::ListDay(list, b);
        return da < db ? -1 : da > db ? 1 : 0;
    });
    // After sorting, equal days are neighbours, so comparing with the last one kept removes
    // repeats. The caller's list keeps them.
    std::vector<TDateTime> dates;
    for (int i = 0; i < DateList.Count(); ++i) {
        const TDateTime day = pfx_val::ListDay(DateList, i);
        if (dates.empty() || day != dates.back()) dates.push_back(day);
    }
    const TDateTime startValDate = dates.front();
    const TDateTime endValDate = dates.back();

    // The preparation gets the requested list, and it runs before the check for found accounts.
    // The empty TacSet sets no restriction on transaction codes.
    PreparePortfoliosForValuations(startValDate, endValDate, AcctnumList, XferFromBlotter, RemoveDups, RecomputeTaxes,
                                   DnloadType, TacSet(), ForceRecalc, CheckForDupTrns);
    FsvOps_.Progress("Recomputing valuations from " + FormatUserDate(startValDate) + " to " +
                     FormatUserDate(endValDate) + " Download=" +
                     std::string(DnloadTypeText[static_cast<std::size_t>(DnloadType)]));
    if (accts.empty()) {
        FsvOps_.Progress("Accounts not found");
        return;
    }

    const long long n = static_cast<long long>(accts.size());
    long long valued = 0;
    std::string custodian;
    const bool multiDates = MultiValDates != TMultiValDates::mvd_SingleDate;
    for (const std::string& acct : accts) {
        FsvOps_.ProcStatusProgress("ProcessRecNo", acct);
        // The flag is tested again here because the preparation skips such accounts without taking
        // them off the list.
        if (GetADTValue(acct, adtf::NoBatch, Variant(false)).AsBoolean()) {
            FsvOps_.Progress("No batch skip " + acct);
            continue;
        }
        // SetCurAcct makes this the current account, so CurAcctCloseDate must be read after it. A
        // close date of 0 means the account is open.
        const TDateTime firstTrDate = SetCurAcct(acct);
        const TDateTime closeDate = DateOf(CurAcctCloseDate);
        if (FsvOps_.MultiCustodianPricing) {
            const std::string acctCustodian = Trim(GetADTValue(acct, adtf::Custodian, Variant("")).AsString());
            // Neighbouring accounts of one custodian share the price lists, and a change of
            // custodian empties them so that prices of the previous one are not reused.
            if (acctCustodian != custodian) {
                custodian = acctCustodian;
                FsvOps_.ClearPriceLists();
            }
        }
        // Forced and multi-date runs reach to the account's last stored valuation, so rows after
        // the last list date are covered too. In either case a stored row of a list date falls
        // into the range and is not added twice.
        const TDateTime acctEndDate = ForceRecalc || multiDates ? GetLastPVLdate(acct) : endValDate;

        auto rows = FsvOps_.GetPVLrecsForDateRange(
            acct, startValDate, acctEndDate,
            pfx_val::Fields(rt::PVL, {pvlf::ClientAccountNumber, pvlf::Date, pvlf::Perturbed}));
        if (rows) {
            // An account without a first transaction date gets no new rows.
            if (firstTrDate > 0) {
                // Both walk in date order: each list date finds its row or gets one.
                std::vector<std::pair<TDateTime, Bookmark>> stored;
                // Days and bookmarks are collected first because appending below moves the current
                // row of the same record set.
                for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
                    stored.emplace_back(pfx_val::RowDay(*rows, pvlf::Date), rows->GetBookmark());
                std::size_t at = 0;
                for (const TDateTime day : dates) {
                    if (day < startValDate) continue;
                    // The close date itself can still be valued. Only later days are skipped, with
                    // one message for each.
                    if (closeDate > 0 && day > closeDate) {
                        FsvOps_.Progress("Skipping Acct#" + acct + " due to ClosedDate=" + FormatUserDate(closeDate) +
                                         " or NoBatch");
                        continue;
                    }
                    // Before the first transaction there is nothing to value, so such a day gets
                    // no row.
                    if (day < firstTrDate) continue;
                    while (at < stored.size() && stored[at].first < day) ++at;
                    // The index moves forward only, which works because days and stored rows both
                    // ascend. A match is marked in place and thus not doubled.
                    if (at < stored.size() && stored[at].first == day) {
                        rows->GotoBookmark(stored[at].second);
                        rows->SeTFld(pvlf::Perturbed, Variant(true));
                    } else {
                        // A new row carries just account, day and mark. The mark makes the rebuild
                        // fill in the rest.
                        rows->FsAppend();
                        rows->SeTFld(pvlf::ClientAccountNumber, Variant(acct));
                        rows->SeTFld(pvlf::Date, Variant::FromDate(day));
                        rows->SeTFld(pvlf::Perturbed, Variant(true));
                    }
                    dated::PostOpenRow(*rows);
                }
            }
            // Forcing also marks the stored rows between the list dates, up to the end date chosen
            // above.
            if (ForceRecalc)
                for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
                    rows->SeTFld(pvlf::Perturbed, Variant(true));
                    dated::PostOpenRow(*rows);
                }
            // The marks must be in the database before the recalculation, which reads the rows
            // with a query of its own.
            rows->UpdateBatch(arAll);
            rows.reset();
        }

        RecalcPVLrecsForAcctFromDate(acct, startValDate, ForceRecalc, DnloadType, StalePricesOk, false);
        // Runs after the account is valued, over the same dates that were read above.
        if (BondAmortSpec > 0) AddBondAmortTransactions(acct, BondAmortSpec, startValDate, acctEndDate);
        ++valued;
        pfx_val::Status(FsvOps_, "PercentDone", valued * 100 / n);
    }

    if (Reconcile) {
        FsvOps_.Progress("Updating Reconcile Records for " + FormatUserDate(endValDate));
        // For an end date of Wednesday 15 May 2024 the previous business day is the 14th, so a
        // reconciliation from 13 May on is recent enough.
        const TDateTime recentEnough = PrevBusinessDay(endValDate) - 1;
        long long reconciled = 0;
        for (const std::string& acct : accts) {
            if (GetADTValue(acct, adtf::NoBatch, Variant(false)).AsBoolean()) {
                FsvOps_.Progress("No batch skip " + acct);
                continue;
            }
            FsvOps_.Progress("Reconciling " + acct);
            // The bound is one day past the end date, since PriorDay accepts only earlier days. A
            // reconciliation on the end date itself thus counts.
            auto recon = FsvOps_.GetLatestARCrecPriorToDate(acct, endValDate + 1,
                                                            pfx_val::Fields(rt::ARC, {arcf::ReconDate}), "LatestPrior");
            const TDateTime reconDate = pfx_val::PriorDay(recon.get(), arcf::ReconDate, endValDate + 1);
            recon.reset();
            if (reconDate > 0 && reconDate >= recentEnough)
                FsvOps_.UpdateARCrecsVsPPOrecs(acct);
            else
                FsvOps_.Progress("No Recon Recs found");
            // Counts accounts with and without reconciliation rows alike. Those marked NoBatch
            // have left the loop before this point.
            ++reconciled;
            pfx_val::Status(FsvOps_, "PercentDone", reconciled * 100 / n);
        }
    }

    FsvOps_.ProcStatusProgress("PercentDone", "100");
    // SuccessCount is the number of accounts found, NoBatch ones included. The two closing lines
    // split that number into valued and skipped.
    pfx_val::Status(FsvOps_, "SuccessCount", n);
    FsvOps_.Progress("Completed Batch Valuation for " + std::to_string(valued) + " Accounts.");
    FsvOps_.Progress("Skipped Batch Valuation for " + std::to_string(n - valued) + " Accounts.");
}

// ---- preparing the accounts of a batch

void TEnginePFXcalcs::PreparePortfoliosForValuations(TDateTime StartValDate, TDateTime EndValdate,
                                                     const StringList& AcctList, bool XferFromBlotter, bool RemoveDups,
                                                     TRecomputeTaxes RecomputeTaxes, TDnloadType DnLoadType,
                                                     const ByteSet& TacSet, bool ForceRecalc, bool CheckForDupTrns) {
    const int n = AcctList.Count();
    const std::string range = FormatUserDate(StartValDate) + " to " + FormatUserDate(EndValdate);
    if (n == 1)
        FsvOps_.Progress(" Prepare Acct " + Trim(AcctList[0]) + " for Valuation " + range);
    else
        FsvOps_.Progress("  PreparePortfoliosForValuations from " + range + " for " + AcctList.Text());
    const TDateTime started = Now();

    // New symbols enter the security list before the loop below transfers blotter rows that refer
    // to them.
    if (XferFromBlotter) {
        FsvOps_.UpdateSecListForNewSymbols(rt::ATB, atbf::Symbol, DnLoadType);
        auto blotter = FsvOps_.GetATBrecsForAcctList(AcctList, "*", qv::TacSet(), StartValDate, EndValdate, "*");
        if (blotter) UpdateSecurityListForATBrecs(*blotter);
    }
    FsvOps_.Progress("  ResetRelevSLFrecsForAccts..");
    // Comes after the security list is extended, so newly added securities can be among the ones
    // loaded.
    ResetRelevSLFrecsForAccts(AcctList, StartValDate, EndValdate);
    FsvOps_.ProcStatusProgress("PercentDone", "2");

    const bool taxes = RecomputeTaxes != TRecomputeTaxes::tc_NoTaxCalc;
    for (int i = 0; i < n; ++i) {
        const std::string acct = Trim(AcctList[i]);
        if (FsvOps_.GetADTData(acct, adtf::NoBatch).AsBoolean()) continue;
        // The transfer comes first in the account's turn, so the duplicate check and the taxes
        // below also see the rows it brings in.
        if (XferFromBlotter) TransferATBlotterToPTRrecs(acct, TDataConflictActionType::dcOverWrite, CheckForDupTrns);

        // The range starts a day before the first valuation date or, where there is one, at the
        // latest unmarked valuation before it. That lookup can only move the start further back.
        TDateTime checkDate = StartValDate - 1;
        if (RemoveDups || taxes) {
            auto current = FsvOps_.GetLatestPVLrecPriorToDate(acct, StartValDate, ByteSet{pfx_val::kPvlUnperturbed},
                                                              pfx_val::Fields(rt::PVL, {pvlf::Date}));
            if (const TDateTime d = pfx_val::PriorDay(current.get(), pvlf::Date, StartValDate); d > 0) checkDate = d;
        }
        // Duplicates go before taxes are computed, so no tax is worked out for a row about to be
        // removed.
        if (RemoveDups) {
            const ByteSet matchKey = MatchKeyFieldSet(rt::PTR) | ByteSet{ptrf::Perturbed};
            auto trans = FsvOps_.GetPTRRecsForDateRange(acct, "*", qv::TacSet(), checkDate, EndValdate,
                                                        pfx_val::Fields(rt::PTR, matchKey));
            if (trans) {
                FsvOps_.Progress(acct + ": Checking for duplicates in " + std::to_string(trans->RecordCount()) +
                                 " records, from " + FormatUserDate(checkDate) + " " + FormatUserDate(EndValdate));
                trans->Deduplicate(ByteSet{ptrf::Sequence}, true);
            }
        }
        // The range recomputation below takes the place of the pass's own tax computation.
        if (RemoveDups || XferFromBlotter)
            UpdatePFforPerturbedPTRrecs(acct, false, TDnloadType::DontDnload, !taxes, -1);
        // Uses the same start as the duplicate check, and passes over accounts that compute no
        // taxes.
        if (taxes && !GetADTValue(acct, adtf::NoTaxComputations, Variant(false)).AsBoolean())
            RecalcTaxesForAcctFromDate(acct, checkDate, EndValdate, TacSet, RecomputeTaxes, ForceRecalc);
        // The preparation takes the job's percentage to 9 at most.
        if (n > 1) pfx_val::Status(FsvOps_, "PercentDone", (i + 1) * 98LL / (n * 10LL));
    }
    if (n > 1)
        FsvOps_.Progress("PreparePortfoliosForValuations Done, Elapsed Time: " + ElapsedTimeText(Now() - started));
}

// ---- estimated taxes of a range

void TEnginePFXcalcs::RecalcTaxesForAcctFromDate(std::string_view AcctNum, TDateTime FromDate, TDateTime EndDate,
                                                 const ByteSet& TacSet, TRecomputeTaxes RecomputeTaxes,
                                                 bool ForceRecalc) {
    const std::string acct(AcctNum);
    // Forcing extends the end by the horizon, so transactions after the requested end are
    // recomputed too.
    if (ForceRecalc) EndDate += pfx_val::kHorizonDays;
    auto trans = FsvOps_.GetPTRRecsForDateRange(
        acct, "*", TacSet, FromDate, EndDate,
        pfx_val::Fields(rt::PTR, {ptrf::Sequence, ptrf::Date, ptrf::TAC, ptrf::TaxWithheld, ptrf::EstTaxes,
                                  ptrf::AuxDate, ptrf::AuxBase, ptrf::AuxXRate, ptrf::TaxWHinEstTax, ptrf::ProgCtrlBits,
                                  ptrf::TaxBits}));
    // Nothing in the range means no message and no write.
    if (!trans || !trans->IsOnRecord()) return;
    FsvOps_.Progress(acct + ": Recomputing Taxes in " + std::to_string(trans->RecordCount()) + " records, from " +
                     FormatUserDate(FromDate) + " " + FormatUserDate(EndDate));
    const bool all = RecomputeTaxes == TRecomputeTaxes::tc_RecalcAllTaxes;
    for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next()) {
        PauseMs(1);
        // One of these bits is enough to keep the stored tax, even when all taxes are recomputed.
        if (trans->CtrlBitsAreSet(pfx_val::kTaxKeptBits)) continue;
        // Outside the mode for all taxes a row is passed over only if its tax is filled in and
        // marked current. A blank tax, or one without the mark, is computed.
        if (!all && !trans->TFldIsNullorBlank(ptrf::EstTaxes) && trans->GetCtrlBit(pfx_val::kTaxCurrentBit)) continue;
        // Set anew for each transaction, so what CalcTrTax returned for the previous row cannot
        // reach this one.
        TDateTime purchDate = 0;
        Currency basis;
        double auxXrate = 1.0;
        std::uint8_t taxBits = 0;
        const Currency tax = CalcTrTax(trans.get(), purchDate, basis, auxXrate, taxBits, false, 0);
        trans->SeTFld(ptrf::EstTaxes, Variant(tax));
        trans->SeTFld(ptrf::TaxBits, Variant(static_cast<int>(taxBits)));
        // Basis, rate and purchase date are stored just for transactions that close a lot. Without
        // a purchase date the column is set to null, which clears an older value.
        if (IsTacClosesLot(trans->TacVal(ptrf::TAC))) {
            trans->SeTFld(ptrf::AuxBase, Variant(basis));
            trans->SeTFld(ptrf::AuxXRate, Variant(auxXrate));
            trans->SeTFld(ptrf::AuxDate, purchDate > 0 ? Variant::FromDate(purchDate) : Variant::Null());
        }
        dated::PostOpenRow(*trans);
    }
    // The rows are posted one by one above and written to the database together here.
    trans->UpdateBatch(arAll);
}

// ---- single valuation rows

void TEnginePFXcalcs::UpdatePFforPerturbedPVLrecs(std::string_view AcctNum) {
    auto earliest = FsvOps_.GetPerturbedPVLrecs(AcctNum, pfx_val::Fields(rt::PVL, {pvlf::Date}), true);
    // With no marked valuation there is nothing to do, which is also the state after a complete
    // rebuild.
    if (!earliest || !earliest->IsOnRecord()) return;
    const TDateTime day = pfx_val::RowDay(*earliest, pvlf::Date);
    earliest.reset();
    // Forced, so valuations after the earliest mark are rebuilt whether or not they are marked.
    // Stale prices are not accepted here.
    RecalcPVLrecsForAcctFromDate(AcctNum, day, true, TDnloadType::AlwaysDownload, false, false);
}

// Brings a valuation in line with positions that were priced anew: the stored row of the day is
// summed again from its positions. Other dates are not touched, and a day without a valuation is
// left without one.
void TEnginePFXcalcs::UpdatePVLrecForRepricedPPOrecs(std::string_view AcctNum, TDateTime Date,
                                                     bool UpdateSPHrecsforManualPrices) {
    const TDateTime day = DateOf(Date);
    auto valuation = RecAs<TPVLrec>(FsvOps_.GetPVLrecsForDateRange(AcctNum, day, day, "*"));
    if (!valuation || !valuation->IsOnRecord()) return;
    valuation->SumPVLrecFromPPOrecs(nullptr, "UpdatePVLrecForRepricedPPOrecs", UpdateSPHrecsforManualPrices);
    dated::PostOpenRow(*valuation);
    valuation->UpdateBatch(arAll);
}

// Refits the valuation that follows FromDate to the one now before it. Gain and percentage are
// worked out afresh from both rows, whereas estimated taxes and margin interest grow by the
// amounts passed in, so a second identical call would add those amounts again.
void TEnginePFXcalcs::RecalcNextPVLrecPrdSums(std::string_view AcctNum, TDateTime FromDate, Currency DelPrdEstTaxes,
                                              Currency DelPrdMarginInt) {
    const std::string fields =
        pfx_val::Fields(rt::PVL, {pvlf::Date, pvlf::Value, pvlf::NetInvestment, pvlf::InvGain, pvlf::PeriodGain,
                         pvlf::PeriodGainP, pvlf::PeriodEstTaxes, pvlf::MarginInterest, pvlf::MarginProfit,
                         pvlf::NonMarginProfit, pvlf::CumAdditions, pvlf::CumRemovals});
    // These stay zero without an earlier valuation, and the next row's gain and investment then
    // count from the beginning.
    Currency priorValue, priorNetInv, priorInvGain;
    auto prior = FsvOps_.GetLatestPVLrecPriorToDate(AcctNum, FromDate, ByteSet(), fields, "LatestPrior");
    if (pfx_val::PriorDay(prior.get(), pvlf::Date, FromDate) > 0) {
        priorValue = prior->TFldValue(pvlf::Value).AsCurrency();
        priorNetInv = prior->TFldValue(pvlf::NetInvestment).AsCurrency();
        priorInvGain = prior->TFldValue(pvlf::InvGain).AsCurrency();
    }
    prior.reset();

    auto next = FsvOps_.GetNextPVLrecAfterDate(AcctNum, FromDate, ByteSet(), fields);
    // If FromDate has no later valuation, there is no period to adjust.
    if (!next || !next->IsOnRecord()) return;
    // InvGain runs on from date to date, so the difference is the gain of the period alone. The
    // base is the prior value plus the net money added since: with 1100 before and net investment
    // rising from 1000 to 1200, it is 1300.
    const Currency gain = next->TFldValue(pvlf::InvGain).AsCurrency() - priorInvGain;
    const Currency base = next->TFldValue(pvlf::NetInvestment).AsCurrency() + priorValue - priorNetInv;
    // A loss as large as the invested base is no percentage.
    double gainPct = 0;
    // Also keeps the division away from a zero or negative base. On a base of 1000 a loss of 250
    // gives -25, while a loss of 1000 gives 0.
    if (base > Currency() && !(gain < Currency() && gain.Abs() >= base))
        gainPct = gain.ToDouble() / base.ToDouble() * 100.0;
    next->SeTFld(pvlf::PeriodGain, Variant(gain));
    next->SeTFld(pvlf::PeriodGainP, Variant(gainPct));
    next->SeTFld(pvlf::PeriodEstTaxes, Variant(next->TFldValue(pvlf::PeriodEstTaxes).AsCurrency() + DelPrdEstTaxes));
    next->SeTFld(pvlf::MarginInterest, Variant(next->TFldValue(pvlf::MarginInterest).AsCurrency() + DelPrdMarginInt));
    dated::PostOpenRow(*next);
    next->UpdateBatch(arAll);
}

}  // namespace qv
