// The running share balances of a fund's participant transactions: each participant's shares after
// each of its rows, the fund's shares after each row and the participant's percentage of the fund.
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PFArec.h"
#include "schema/fsv_PFTfields.h"
#include "records/fsv_PFTrec_util.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_TabDefs.h"

namespace qv {

namespace {

// Quantities and balances closer to zero than this are rounding dust.
constexpr double kPftDustShares = 1e-7;
// A fund holding no more than this has no percentages.
constexpr double kPftMinFundShares = 1e-6;

constexpr const char* kPftBalanceColumns =
    "PFT_Sequence,PFT_PortfolioId,PFT_FAccountNum,PFT_Date,PFT_Quantity,PFT_CumAcctQuantity,PFT_CumTotQuantity,"
    "PFT_PercentofFund";

// What a pass wrote for one row, by sequence, to bring the caller's set up to date.
struct PftWritten {
    bool HasAcct = false, HasTotal = false, HasPercent = false;
    double Acct = 0, Total = 0, Percent = 0;
};
using PftWrittenRows = std::unordered_map<std::int64_t, PftWritten>;

std::int64_t PftSequence(TADOrec& rec) { return rec.TFldValue(pftf::Sequence).AsInt64(); }
TDateTime PftDay(TADOrec& rec) { return DateOf(rec.TFldValue(pftf::Date).AsDate()); }

// The balance column (BalanceFld) of the latest row before FromDate of one participant (every
// participant for ""); 0 without one.
double PftBalanceBefore(TFsvOps& ops, const std::string& portfolio, const std::string& account, TDateTime FromDate,
                        int BalanceFld) {
    auto prior = ops.GetLatestPFTrecPriorToDate(portfolio, account, "", TacSet(), FromDate,
                                                "PFT_Sequence,PFT_Date," +
                                                    std::string(FieldNameById(pftf::kRecType, BalanceFld)));
    if (!FoundBefore(prior.get(), pftf::Date, FromDate)) return 0;
    prior->SetSort(pftrec::kRowOrder);
    prior->FsLast();
    return prior->TFldValue(BalanceFld).AsDouble();
}

// The participant's shares after each of its rows from FromDate on.
void PftParticipantPass(TFsvOps& ops, const std::string& portfolio, const std::string& account, TDateTime FromDate,
                        PftWrittenRows& written) {
    double balance = PftBalanceBefore(ops, portfolio, account, FromDate, pftf::CumAcctQuantity);
    auto rows = pftrec::GetPFTrecsForFundAcct(ops, portfolio, account, FromDate, kPftBalanceColumns);
    if (!rows || !rows->IsOnRecord()) return;
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        const double quantity = rows->TFldValue(pftf::Quantity).AsDouble();
        if (std::fabs(quantity) > kPftDustShares) balance += quantity;
        if (std::fabs(balance) < kPftDustShares) balance = 0;
        rows->SeTFld(pftf::CumAcctQuantity, Variant(balance));
        PftWritten& w = written[PftSequence(*rows)];
        w.HasAcct = true;
        w.Acct = balance;
    }
    rows->UpdateBatch();
}

// The fund's shares after each row from FromDate on, one day at a time, with the participants'
// percentages of the day's closing shares.
void PftFundPass(TPFTrec& rec, TFsvOps& ops, const std::string& portfolio, TDateTime FromDate,
                 PftWrittenRows& written) {
    auto rows = pftrec::GetPFTrecsForFundAcct(ops, portfolio, "", FromDate, kPftBalanceColumns);
    if (!rows || !rows->IsOnRecord()) return;
    // Before the fund's first valuation there are no NAV shares to open a day with: the day opens
    // with the shares the fund closed its previous day with, so the totals keep accumulating.
    double carried = PftBalanceBefore(ops, portfolio, "", FromDate, pftf::CumTotQuantity);
    // Asked after the queries and used only by this loop, which asks nothing of other funds.
    TFAcalcs& calcs = pftrec::CalcsOf(rec);
    const TDateTime firstValuation = DateOf(calcs.FirstPVLdate);
    rows->FsFirst();
    while (!rows->Eof()) {
        const TDateTime day = PftDay(*rows);
        const Bookmark dayStart = rows->GetBookmark();
        double invested = 0;
        double fund = day > firstValuation ? calcs.GetEndOfDayShrs(day, "*", "*", invested) : carried;
        for (; !rows->Eof() && PftDay(*rows) == day; rows->Next()) {
            fund += rows->TFldValue(pftf::Quantity).AsDouble();
            rows->SeTFld(pftf::CumTotQuantity, Variant(fund));
            PftWritten& w = written[PftSequence(*rows)];
            w.HasTotal = true;
            w.Total = fund;
        }
        carried = fund;
        if (fund <= kPftMinFundShares) continue;
        const Bookmark nextDay = rows->Eof() ? Bookmark() : rows->GetBookmark();
        for (rows->GotoBookmark(dayStart); !rows->Eof() && PftDay(*rows) == day; rows->Next()) {
            const double percent = rows->TFldValue(pftf::CumAcctQuantity).AsDouble() / fund * 100;
            rows->SeTFld(pftf::PercentofFund, Variant(percent));
            PftWritten& w = written[PftSequence(*rows)];
            w.HasPercent = true;
            w.Percent = percent;
        }
        if (!nextDay.Empty()) rows->GotoBookmark(nextDay);
    }
    rows->UpdateBatch();
}

// Gives the caller's rows the balances the passes wrote to the table.
void PftTakeWritten(TADOrec& rec, const PftWrittenRows& written) {
    if (written.empty() || !rec.TFindField(pftf::Sequence)) return;
    const auto take = [&rec](int fld, bool has, double value) {
        if (has && rec.TFindField(fld) && rec.TFldValue(fld).AsDouble() != value) rec.SeTFld(fld, Variant(value));
    };
    const Bookmark here = rec.GetBookmark();
    for (rec.FsFirst(); !rec.Eof(); rec.Next()) {
        const auto it = written.find(PftSequence(rec));
        if (it == written.end()) continue;
        const PftWritten& w = it->second;
        take(pftf::CumAcctQuantity, w.HasAcct, w.Acct);
        take(pftf::CumTotQuantity, w.HasTotal, w.Total);
        take(pftf::PercentofFund, w.HasPercent, w.Percent);
    }
    if (rec.BookmarkValid(here)) rec.GotoBookmark(here);
}

}  // namespace

bool TPFTrec::RecalcPFTShareBalances(TDateTime CurDate, std::string_view /*FundClass*/, std::string_view FundAcct) {
    if (!IsOnRecord() || Eof()) return true;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string fundAcct = Trim(FundAcct);
    const std::string portfolio = RowPortfolioId();
    const std::string account = Trim(TFldValue(pftf::FAccountNum).AsString());
    const TDateTime rowDate = TFldValue(pftf::Date).AsDate();

    // The passes read the table: this set's own changes go there first.
    const bool editing = pftrec::SavePending(*this);
    PftWrittenRows written;
    if (!fundAcct.empty()) {
        const TDateTime from = CurDate == 0 ? rowDate : CurDate;
        ops.Progress("RecalcPFTShareBalances " + FormatUserDate(from));
        // Without an account number the pass would run one balance over every participant's rows.
        if (IsAnyValue(account))
            ops.Progress("A transaction of fund " + portfolio + " dated " + FormatUserDate(rowDate) +
                         " has no participant account number; no participant's running share balance was "
                         "recomputed.");
        else
            PftParticipantPass(ops, portfolio, account, from, written);
    }
    if (fundAcct.empty() || fundAcct == "*") PftFundPass(*this, ops, portfolio, rowDate, written);
    PftTakeWritten(*this, written);
    pftrec::ResumeEdit(*this, editing);
    return true;
}

}  // namespace qv
