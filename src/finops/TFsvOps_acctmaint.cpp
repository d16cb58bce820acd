// Account renumbering and merging: an account row taking a new number with its old number kept as a
// custodian sub-account, and a source account folded into a destination as of a transfer date (the
// transfer transactions, the later transactions, the valuations and positions, the other tables
// and the sub-accounts), each written as one unit.
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_acctmaint_util.h"
#include "finops/TFsvOps_dated_util.h"
#include "finops/TFsvOps_rows_util.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ANTfields.h"
#include "schema/fsv_ASAfields.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFCfields.h"
#include "schema/fsv_PFSfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PLSfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv {

namespace {

using acctmaint::Text;

// Brings the rows of one account under another number, either by changing the number on the
// account row or by folding the account into another. RenumberAccount and MergeAccounts both
// normalise and check the two numbers before any write, then write inside Atomically, where a
// throw abandons the whole unit. A merge hands one TMerge through its steps in a fixed order:
// MergeTransfers settles the cut-off date m.D, which the steps for later transactions and
// destination valuations read. Valuations are merged only at 100 percent, using the date
// MergeDestinationBounds returns. Both routes finish by seeing to it that the old number is a
// custodian number of the new account.
constexpr std::string_view kAmAccountCols = "ADT_ClientAccountNumber,ADT_TaxIdentifier,ADT_ShortAccountName";
// Symbol of a cash position; it makes a transfer DPF and WDF instead of RCV and DLV.
constexpr std::string_view kAmCash = "(CASH)";
// The new receive row is cash or a money-market fund.
constexpr int kAmCashOrMMFBit = 18;

// The account's row, nullptr when it has none.
std::unique_ptr<TADOrec> AmAccountRow(TFsvOps& ops, const std::string& acct) {
    // Only the listed columns are loaded, so a field that a caller reads or writes on this record
    // must be in kAmAccountCols.
    auto rec = ops.GetADTrec(acct, kAmAccountCols);
    if (!rec || !rec->IsOnRecord()) return nullptr;
    // Callers use the fields without moving the cursor, so the record is handed over standing on
    // its first row.
    rec->FsFirst();
    return rec;
}

// Whether both arguments name one account each; logs why not.
bool AmBothSingle(TFsvOps& ops, const std::string& what, const std::string& S, const std::string& T) {
    // S is checked before T and the first refusal ends the loop, so one call logs at most one
    // reason.
    for (const std::string* acct : {&S, &T}) {
        const std::string why = acctmaint::NotOneAccount(*acct);
        if (why.empty()) continue;
        ops.Progress(what + " " + S + " to " + T + " refused: " + why + "; nothing was changed.");
        return false;
    }
    return true;
}

// Moves the cursor: afterwards the set stands on the matching row or past the last one.
bool AmHasCustodianNum(TADOrec& subs, const std::string& custodianNum) {
    if (!subs.IsOnRecord()) return false;
    for (subs.FsFirst(); !subs.EoforEmpty(); subs.Next())
        if (SameText(Text(subs, asaf::CustodianAcctNum), custodianNum)) return true;
    return false;
}

// Adds the row to the open set only; the caller must still call UpdateBatch. The id "*" is the
// same one MergeSubAccounts gives to a row without an id.
void AmAppendSubAcct(TADOrec& subs, const std::string& custodianNum, const std::string& acct) {
    subs.FsAppend();
    subs.SeTFld(asaf::CustodianAcctNum, Variant(custodianNum));
    subs.SeTFld(asaf::ClientAccountNumber, Variant(acct));
    subs.SeTFld(asaf::AcctID, Variant("*"));
    dated::PostOpenRow(subs);
}

// The received quantity of a position: rounded below 100 percent to cents for cash and money-market
// funds, to 4 decimals for a mutual fund, to whole units for a whole position, else not at all.
double AmReceivedQty(double position, double pct, bool cashOrMMF, const std::string& symbol) {
    const double q = position * pct / 100;
    // A full transfer returns before any rounding, so no fraction of the position is lost.
    if (pct >= 100) return q;
    if (cashOrMMF) return RoundVariantTo(q, 2);
    if (IsMutualFundSymbol(symbol)) return RoundVariantTo(q, 4);
    // Example: 101 units at 25 percent give 25.25, received as 25. A position of 10.5 is not
    // whole, so its share stays unrounded.
    if (position == std::floor(position)) return RoundVariantTo(q, 0);
    return q;
}

// Appends the receive (into T) or the delivery (in S) of the current position, dated D; the
// delivery carries what the receive leaves, receivedQty being the receive's quantity.
void AmAppendTransfer(const acctmaint::TMerge& m, TADOrec& trans, TADOrec& pos, bool receive, double& receivedQty) {
    const std::string symbol = Text(pos, ppof::Symbol);
    const bool cash = SameText(symbol, kAmCash);
    const double p = m.Pct / 100;
    // At 25 percent the receive takes 0.25 of each amount and the delivery 0.75.
    const double share = receive ? p : 1 - p;
    const Currency locCost = pos.TFldValue(ppof::LocCost).AsCurrency();
    const Currency cost = pos.TFldValue(ppof::Cost).AsCurrency();
    trans.FsAppend();
    trans.SeTFld(ptrf::ClientAccountNumber, Variant(receive ? m.T : m.S));
    trans.SeTFld(ptrf::Date, Variant::FromDate(m.D));
    trans.SeTFld(ptrf::Symbol, Variant(symbol));
    trans.SeTFld(ptrf::AcctID, pos.TFldValue(ppof::AcctID));
    trans.SeTFld(ptrf::CashMargin, pos.TFldValue(ppof::CashMargin));
    trans.SeTFld(ptrf::Strategy, pos.TFldValue(ppof::Strategy));
    trans.SeTFld(ptrf::TAC, Variant(receive ? (cash ? "DPF" : "RCV") : (cash ? "WDF" : "DLV")));
    trans.SeTFld(ptrf::Description, Variant(receive ? "Received from " + m.S : "Delivered to " + m.T));
    // Price, factor and exchange rate hold per unit and are copied as they are; only the amounts
    // are multiplied by the share.
    trans.SeTFld(ptrf::TradePrc, pos.TFldValue(ppof::MktPrice));
    trans.SeTFld(ptrf::PriceFactor, pos.TFldValue(ppof::PriceFactor));
    trans.SeTFld(ptrf::AccruedInt, Variant(pos.TFldValue(ppof::Accrued).AsCurrency() * share));
    trans.SeTFld(ptrf::LocalAmt, Variant(pos.TFldValue(ppof::LocValue).AsCurrency() * share));
    trans.SeTFld(ptrf::XRate, pos.TFldValue(ppof::XRate));
    trans.SeTFld(ptrf::Amount, Variant(pos.TFldValue(ppof::Value).AsCurrency() * share));
    trans.SeTFld(ptrf::AuxBase, Variant(cost * share));
    // Base cost per unit of local cost: 110 over 100 gives 1.1. Both are taken before the share,
    // which would cancel out. A local cost of practically zero gives 1.0, which avoids the
    // division.
    trans.SeTFld(ptrf::AuxXRate,
                 Variant(std::abs(locCost.ToDouble()) > 0.0001 ? cost.ToDouble() / locCost.ToDouble() : 1.0));
    const double position = pos.TFldValue(ppof::Position).AsDouble();
    // Only the receive sets receivedQty, so it must be appended before the delivery of the same
    // position.
    if (receive) receivedQty = AmReceivedQty(position, m.Pct, trans.GetCtrlBit(kAmCashOrMMFBit), symbol);
    // Taken by subtraction and not rounded on its own, so both quantities add up to the position:
    // 101 splits into 25 and 76.
    trans.SeTFld(ptrf::Quantity, Variant(receive ? receivedQty : position - receivedQty));
    dated::PostOpenRow(trans);
}

// Opens the rows, logs, moves every row to T in the column and saves.
void AmMoveRows(const acctmaint::TMerge& m, const std::string& logLine, std::unique_ptr<TADOrec> rows, int fld) {
    // Logged before the rows are tested, so the line appears even when there is nothing to move.
    // The function owns the set and frees it on return.
    m.Ops.Progress(logLine);
    if (!rows || !rows->IsOnRecord()) return;
    rowset::SetEveryRow(*rows, fld, Variant(m.T));
    rows->UpdateBatch(arAll);
}

}  // namespace

namespace acctmaint {

void MergeTransfers(TMerge& m, TDateTime RCVDate) {
    // Sets m.D on every path, because later steps read it: RCVDate itself when it is not positive,
    // the plain day when no earlier positions exist, else the date of the positions found.
    m.D = RCVDate;
    if (RCVDate <= 0) return;
    const TDateTime day = DateOf(RCVDate);
    m.D = day;
    // The bound is the following day, so that positions dated on the receive day itself still
    // count.
    auto positions = m.Ops.GetLatestPPOrecsPriorToDate(m.S, day + 1, "*", "*");
    if (!FoundBefore(positions.get(), ppof::Date, day + 1)) return;
    positions->FsFirst();
    // The cut-off moves back to the date of the positions. With a receive date of 15 June and
    // latest positions of 12 June, m.D becomes 12 June, and later steps work from there.
    m.D = DateOf(positions->TFldValue(ppof::Date).AsDate());
    // A start equal to the end selects no row: a set to append the transfers to.
    auto trans = m.Ops.GetPTRRecsForDateRange(m.T, "*", TacSet(), m.D, m.D, "*");
    // Each position yields two rows, receive first, with the received quantity passed from one
    // call to the next and reset for each position.
    for (; !positions->EoforEmpty(); positions->Next()) {
        double received = 0;
        AmAppendTransfer(m, *trans, *positions, true, received);
        AmAppendTransfer(m, *trans, *positions, false, received);
    }
    // The set was opened for T but also holds the deliveries of S, so one save writes both sides.
    trans->UpdateBatch(arAll);
}

void MergeLaterTransactions(const TMerge& m) {
    // The upper bound lies beyond today, so transactions dated ahead are taken along.
    auto later = m.Ops.GetPTRRecsForDateRange(m.S, "*", TacSet(), m.D, dated::Today() + kEveryRowDays,
                                              "PTR_Sequence,PTR_ClientAccountNumber,PTR_Date,PTR_AcctID");
    // The tag replaces whatever AcctID a row had; MergeAccounts derives it from S.
    rowset::SetOnEveryRow(*later, {{ptrf::AcctID, Variant(m.Tag)}, {ptrf::ClientAccountNumber, Variant(m.T)}});
    later->UpdateBatch(arAll);
    m.Ops.Progress("Merging: PTR done");
}

TDateTime MergeDestinationBounds(const TMerge& m) {
    auto first = m.Ops.GetNextPVLrecAfterDate(m.T, m.D, ByteSet(),
                                                "PVL_Sequence,PVL_ClientAccountNumber,PVL_Date,PVL_Perturbed");
    // A valuation dated on or before m.D counts as none, and the 0 returned here tells the caller
    // that T has no later valuation.
    if (!first || !first->IsOnRecord() || !(first->TFldValue(pvlf::Date).AsDate() > m.D)) return 0;
    m.Ops.Progress("Finding FirstNewPVLdate");
    // The first valuation of T after the cut-off is marked as perturbed and saved, so this step
    // writes as well as looks up the date it returns.
    first->SeTFld(pvlf::Perturbed, Variant(true));
    first->UpdateBatch(arAll);
    const TDateTime top = dated::Today() + kEveryRowDays;
    auto latest = m.Ops.GetLatestPVLrecPriorToDate(m.T, top, ByteSet(), "PVL_Date");
    return FoundBefore(latest.get(), pvlf::Date, top) ? DateOf(latest->TFldValue(pvlf::Date).AsDate()) : 0;
}

void MergeOtherTables(const TMerge& m) {
    TFsvOps& ops = m.Ops;
    AmMoveRows(m, "Merging: PLS", ops.GetPLSrec(m.S, "*", "*", "*"), plsf::ClientAccountNumber);
    ops.Progress("Merging: PLS done");
    TPFXcalcs* engine = ops.PFXcalcs();
    // The portfolio tables are touched only if there is an engine and it returns something for S;
    // the null test must come first.
    if (engine && engine->GetFAcalcs(m.S)) {
        const TDateTime yearAhead = dated::Today() + dated::kOpenTopDays;
        // These four tables hold the account in PortfolioId, so each call names its own column.
        AmMoveRows(m, "Merging: PFT", ops.GetPFTrecsForDateRange(m.S, "*", "*", TacSet(), 0, yearAhead, "*"),
                   pftf::PortfolioId);
        AmMoveRows(m, "Merging: PFA", ops.GetPFArecs(m.S, "*", "*", "*"), pfaf::PortfolioId);
        AmMoveRows(m, "Merging: PFC", ops.GetPFCrecs(m.S, "*", "*"), pfcf::PortfolioId);
        AmMoveRows(m, "Merging: PFS", ops.GetPFSrecsForDates(m.S, "*", 0, 0, "*", ""), pfsf::PortfolioId);
    }
    // Stands outside the engine test, so these rows move for accounts without portfolio
    // calculations too.
    AmMoveRows(m, "Merging: ANT",
               ops.GetANTrecs(m.S, "*", "*", 0, dated::Today() + dated::kOpenTopDays, 0, "*", false),
               antf::ClientAccountNumber);
}

void MergeSubAccounts(const TMerge& m) {
    TFsvOps& ops = m.Ops;
    ops.Progress("Merging: ASA");
    // Copies of the values, needed because the rows of S are deleted before the rows of T are
    // built.
    struct Entry {
        std::string custodianNum, acctId, symbol, sweepFund, description, logInUserId, logInPassWord;
    };
    // Tells a failed save of T's rows, which is logged while the merge goes on, from any other
    // error, which is thrown again and ends the merge.
    bool destSaveFailed = false;
    try {
        // Under a savepoint: a failed save of T's rows takes back the removal of S's rows too, so
        // that no sub-account is lost.
        ops.Atomically([&] {
            std::vector<Entry> entries;
            auto srcSubs = ops.GetASArecForAcctId(m.S, "", "*");
            if (srcSubs && srcSubs->IsOnRecord()) {
                for (srcSubs->FsFirst(); !srcSubs->EoforEmpty(); srcSubs->Next()) {
                    TADOrec& r = *srcSubs;
                    const std::string num = Text(r, asaf::CustodianAcctNum);
                    // A row without a custodian number is not carried over to T.
                    if (num.empty()) continue;
                    entries.push_back({num, Text(r, asaf::AcctID), Text(r, asaf::Symbol),
                                       Text(r, asaf::SweepFund), Text(r, asaf::Description),
                                       Text(r, asaf::LogInUserId), r.TFldValue(asaf::LogInPassWord).AsString()});
                }
                // The removal precedes the appends, so that no custodian number is held by S and T
                // at once.
                rowset::DeleteEveryRow(*srcSubs);
            }
            auto destSubs = ops.GetASArecForAcctId(m.T, "", "*");
            ops.Progress("NewASArecs ct=" + std::to_string(destSubs->IsOnRecord() ? destSubs->RecordCount() : 0));
            bool appended = false;
            for (const Entry& e : entries) {
                // The password is never logged.
                ops.Progress("Merging: ASA 3 " + e.custodianNum + "=" + e.acctId + ";" + e.symbol + ";" + e.sweepFund +
                             ";" + e.description + ";" + e.logInUserId);
                destSubs->FsAppend();
                destSubs->SeTFld(asaf::CustodianAcctNum, Variant(e.custodianNum));
                destSubs->SeTFld(asaf::ClientAccountNumber, Variant(m.T));
                // An empty id is stored as "*", as in AmAppendSubAcct.
                destSubs->SeTFld(asaf::AcctID, Variant(e.acctId.empty() ? std::string("*") : e.acctId));
                const std::pair<int, const std::string*> others[] = {{asaf::Symbol, &e.symbol},
                                                                     {asaf::SweepFund, &e.sweepFund},
                                                                     {asaf::Description, &e.description},
                                                                     {asaf::LogInUserId, &e.logInUserId},
                                                                     {asaf::LogInPassWord, &e.logInPassWord}};
                // Blank values are not written, which leaves those columns of the new row as the
                // append made them.
                for (const auto& [fld, value] : others)
                    if (!Trim(*value).empty()) destSubs->SeTFld(fld, Variant(*value));
                dated::PostOpenRow(*destSubs);
                appended = true;
            }
            ops.Progress("Merging: ASA 4 " + m.S);
            // Tested after the appends, so that S is found and not added twice when it was already
            // among the numbers carried over.
            if (!AmHasCustodianNum(*destSubs, m.S)) {
                ops.Progress("Adding SubAcct " + m.S + " to " + m.T);
                AmAppendSubAcct(*destSubs, m.S, m.T);
                appended = true;
            }
            if (!appended) return;
            // The flag is set here and the error thrown on, because it has to leave the Atomically
            // block for the removal of S's rows to be undone.
            try {
                destSubs->UpdateBatch(arAll);
            } catch (...) {
                destSaveFailed = true;
                throw;
            }
        });
    } catch (const std::exception&) {
        if (!destSaveFailed) throw;
        ops.Progress("NewASArecs.Updatebatch failed");
    }
    ops.Progress("Reassigning SubAccount #s done");
    ops.Progress("Merging Accounts: " + m.S + " to " + m.T + " done.");
}

}  // namespace acctmaint

// ---- renumbering

bool TFsvOps::RenumberAccount(std::string_view SrcAcctNum, std::string_view DestAcctNum) {
    const std::string S = acctmaint::Account(SrcAcctNum);
    const std::string T = acctmaint::Account(DestAcctNum);
    // Refusals come back as false before any write; failures further down throw, so callers must
    // be ready for both.
    if (S.empty() || SameText(S, T) || !AmBothSingle(*this, "Renumbering Account:", S, T)) return false;
    auto account = AmAccountRow(*this, S);
    // The new number must be free: if T already has an account row, nothing is renumbered.
    if (!account || AmAccountRow(*this, T)) return false;
    Atomically([&] {
        // A refused field is turned into an exception, since a plain return would leave the block
        // as if it had succeeded.
        if (!account->SeTFld(adtf::ClientAccountNumber, Variant(T)))
            throw Exception("Account " + S + " could not be given the number " + T + "; nothing was changed.");
        Progress("Renumbering Account: " + S + " to " + T);
        account->UpdateBatch(arAll);
        auto subs = GetASArecForAcctId(T, "", "*");
        // Leaves only the lambda: the renumbering stands and the function still returns true.
        if (AmHasCustodianNum(*subs, S)) return;
        // A custodian number belongs to one account only.
        auto owner = GetASArec(S, "ASA_CustodianAcctNum,ASA_ClientAccountNumber");
        // Throwing here also takes back the number already saved on the account row.
        if (owner && owner->IsOnRecord())
            throw Exception("Account " + S + " could not be renumbered to " + T + ": " + S +
                            " is already a sub-account number of account " +
                            Text(*owner, asaf::ClientAccountNumber) + "; nothing was changed.");
        AmAppendSubAcct(*subs, S, T);
        subs->UpdateBatch(arAll);
    });
    return true;
}

// ---- merging

bool TFsvOps::MergeAccounts(std::string_view SrcAcctNum, std::string_view DestAcctNum, TDateTime RCVDate,
                            double SrcPct, bool RenumberNonSyncdValuations) {
    const std::string S = acctmaint::Account(SrcAcctNum);
    const std::string T = acctmaint::Account(DestAcctNum);
    if (S.empty() || SameText(S, T) || !AmBothSingle(*this, "Merging Accounts:", S, T)) return false;
    auto source = AmAccountRow(*this, S);
    if (!source) return false;
    Progress("Merging Accounts: " + S + " to " + T);
    // A percentage of 0 stands for the whole account and is replaced before the range check, which
    // would otherwise refuse it.
    if (SrcPct == 0) SrcPct = 100;
    // Written as a negation so that a value that is not a number, for which both comparisons are
    // false, is refused too.
    if (!(SrcPct > 0 && SrcPct <= 100)) {
        Progress("Merge of " + S + " into " + T + " refused: the share received must lie above 0 and at most 100 " +
                 "percent, not " + FloatToStr(SrcPct) + "; nothing was changed.");
        return false;
    }
    auto dest = AmAccountRow(*this, T);
    // Without a row of T there is no other client: the merge goes ahead.
    if (dest && !SameText(Text(*source, adtf::TaxIdentifier), Text(*dest, adtf::TaxIdentifier))) {
        Progress("Merge of " + S + " into " + T + " failed due to differing ClientIds: ");
        Progress("Saving ADT rec");
        return false;
    }
    if (dest)
        Progress("Merging: " + Text(*source, adtf::ShortAccountName) + " to " +
                 Text(*dest, adtf::ShortAccountName));

    acctmaint::TMerge m{*this, S, T, acctmaint::SourceTag(S), SrcPct, RenumberNonSyncdValuations, 0};
    Atomically([&] {
        // Has to come first, because it assigns m.D, which the following steps use as their
        // starting date.
        acctmaint::MergeTransfers(m, RCVDate);
        acctmaint::MergeLaterTransactions(m);
        const TDateTime lastNew = acctmaint::MergeDestinationBounds(m);
        // After a partial merge, such as 25 percent, the valuations of S are not merged.
        if (m.Pct == 100) acctmaint::MergeValuations(m, lastNew);
        Progress("Merging: PVL & PPO done");
        acctmaint::MergeOtherTables(m);
        acctmaint::MergeSubAccounts(m);
    });
    Progress("Saving ADT rec");
    return true;
}

}  // namespace qv
