// Repairs of an account's transactions: the "SP+" rows of the securities' splits, duplicate removal,
// and the consolidation of a trade's partial fills. Each runs as one unit on the job's connection.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SDHfields.h"

namespace qv {

namespace {

// Quantities and price ratios are compared after rounding to this many decimals, so that binary
// noise (0.1 + 0.2 - 0.3) neither makes a holding out of nothing nor moves a fill across its limit.
constexpr std::uint8_t kSpDecimals = 9;

TacNum SpSplitTac() {
    static const TacNum tac = TacFromCode("SP+");
    return tac;
}

// The one account an operation repairs. "*", a list or nothing would reach every account's rows and
// write rows that belong to none.
std::string SpOneAccount(std::string_view AcctNum, std::string_view operation) {
    const std::string acct = Trim(dated::Cut(AcctNum, dated::kAcctNumChars));
    if (IsAnyValue(acct) || acct.find(',') != std::string::npos)
        throw Exception(std::string(operation) + " works on one account number, not \"" + acct +
                        "\"; no transaction was changed.");
    return acct;
}

std::string SpSelect(ByteSet fields) { return BuildSelectFieldList(rt::PTR, fields, false); }

// ---- split transactions

struct SpSplit {
    TDateTime Day = 0;
    double QuantityPerShare = 0;
};

std::string SpSymbolText(std::string_view symbol) { return Trim(dated::Cut(symbol, dated::kSymbolChars)); }

std::vector<std::string> SpListedSymbols(const StringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        if (std::string s = SpSymbolText(list[i]); !IsAnyValue(s)) out.push_back(std::move(s));
    return out;
}

std::vector<std::string> SpTradedSymbols(TFsvOps& ops, const std::string& acct, TDateTime StartDate,
                                         TDateTime EndDate) {
    auto trans = ops.GetPTRRecsForDateRange(acct, "*", TacSet(), StartDate, EndDate, "PTR_Symbol", -1, nullptr, true);
    std::vector<std::string> out;
    for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next())
        if (std::string s = SpSymbolText(trans->TFldValue(ptrf::Symbol).AsString()); !IsAnyValue(s))
            out.push_back(std::move(s));
    return out;
}

// The split rows of the symbols dated after StartDate up to EndDate, by upper-cased symbol, in date
// order: a few queries for the whole list rather than one a symbol.
std::map<std::string, std::vector<SpSplit>> SpReadSplits(TFsvOps& ops, const std::vector<std::string>& symbols,
                                                         TDateTime StartDate, TDateTime EndDate) {
    std::map<std::string, std::vector<SpSplit>> out;
    const TacSet splitCodes{SpSplitTac()};
    ForEachQuotedSymbolList(symbols, [&](const std::string& list) {
        auto rows = ops.GetSDHrecsForDateRange(list, splitCodes, StartDate, EndDate,
                                               "SDH_Symbol,SDH_Date,SDH_QuantityPerShare");
        if (!rows) return;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
            out[UpperCase(Trim(rows->TFldValue(sdhf::Symbol).AsString()))].push_back(
                {std::floor(rows->TFldValue(sdhf::Date).AsDate()), rows->TFldValue(sdhf::QuantityPerShare).AsDouble()});
    });
    for (auto& [symbol, splits] : out)
        std::stable_sort(splits.begin(), splits.end(),
                         [](const SpSplit& a, const SpSplit& b) { return a.Day < b.Day; });
    return out;
}

// Replaces the account's "SP+" rows of the symbol on each split day by one for the shares held the
// day before. The splits go in date order, so that each counts the shares the earlier ones added.
void SpWriteSplitTrans(TFsvOps& ops, const std::string& acct, const std::string& symbol,
                       const std::vector<SpSplit>& splits) {
    TDateTime lastDay = 0;
    for (const SpSplit& s : splits)
        if (s.QuantityPerShare != 0) lastDay = std::max(lastDay, s.Day);
    if (lastDay <= 0) return;

    // Every row of the symbol up to the last split day, read once: the sums come from these rows,
    // the rows deleted and the rows added on the way.
    const ByteSet columns =
        ByteSet{ptrf::ClientAccountNumber, ptrf::Date, ptrf::Symbol, ptrf::TAC, ptrf::Quantity, ptrf::Perturbed} |
        DefaultOneFieldSet(rt::PTR);
    auto trans = ops.GetPTRRecsForDateRange(acct, symbol, TacSet(), 0, lastDay, SpSelect(columns));
    for (const SpSplit& split : splits) {
        if (split.QuantityPerShare == 0) continue;
        double held = 0;
        trans->FsFirst();
        while (!trans->EoforEmpty()) {
            const TDateTime day = std::floor(trans->TFldValue(ptrf::Date).AsDate());
            if (day == split.Day && trans->TacVal(ptrf::TAC) == SpSplitTac()) {
                trans->FsDelete();
                continue;
            }
            if (day < split.Day) held += trans->TFldValue(ptrf::Quantity).AsDouble();
            trans->Next();
        }
        held = RoundVariantTo(held, kSpDecimals);
        if (held == 0) continue;
        trans->FsAppend();
        trans->TFld(ptrf::ClientAccountNumber).SetAsString(acct);
        trans->TFld(ptrf::Symbol).SetAsString(symbol);
        trans->TFld(ptrf::Date).SetAsDateTime(split.Day);
        trans->TFld(ptrf::TAC).SetAsString(TacToCode(SpSplitTac()));
        trans->TFld(ptrf::Quantity).SetAsFloat(held * split.QuantityPerShare);
        trans->TFld(ptrf::Perturbed).SetAsBoolean(true);
        dated::PostOpenRow(*trans);
    }
    if (trans->HasPendingChanges()) trans->UpdateBatch();
}

// ---- consolidation of partial fills

// The columns a consolidated row sums: the quantity and the eight money columns.
constexpr int kSpMoneyFlds[] = {ptrf::Commission, ptrf::TradeFees, ptrf::AccruedInt, ptrf::TaxWithheld,
                                ptrf::LocalAmt,   ptrf::Amount,    ptrf::AuxBase,    ptrf::EstTaxes};
constexpr std::size_t kSpMoneyCount = std::size(kSpMoneyFlds);

struct SpSums {
    double Quantity = 0;
    Currency Money[kSpMoneyCount];

    void Add(const SpSums& o) {
        Quantity += o.Quantity;
        for (std::size_t i = 0; i < kSpMoneyCount; ++i) Money[i] += o.Money[i];
    }
    double Of(int fld) const {
        for (std::size_t i = 0; i < kSpMoneyCount; ++i)
            if (kSpMoneyFlds[i] == fld) return Money[i].ToDouble();
        return 0;
    }
};

struct SpFill {
    Bookmark Row;
    TDateTime Day = 0;
    std::string Symbol, Tac, AcctId;
    double Price = 0;
    SpSums Sums;
    bool Joined = false;  // taken into an earlier row, to be deleted
    bool Head = false;    // took at least one later row
};

// A fill joins the group of the first fill's price P1 when its price lies within the percentage of
// P1 either way; a group whose first price is not positive takes only that very price.
bool SpPriceJoins(double p1, double price, double PricePercent) {
    if (price == p1) return true;
    if (!(p1 > 0)) return false;
    return RoundVariantTo(std::fabs(p1 - price) / p1 - PricePercent / 100, kSpDecimals) <= 0;
}

// The price of the summed row: its net local amount over the quantity, the price factor left out.
// A buyer pays the accrued interest on top of the price whichever sign it is stored with.
double SpConsolidatedPrice(const SpSums& s, double current) {
    const double q = s.Quantity;
    const double local = s.Of(ptrf::LocalAmt), charges = s.Of(ptrf::Commission) + s.Of(ptrf::TradeFees);
    const double accrued = s.Of(ptrf::AccruedInt);
    if (q > 0) return std::fabs((std::fabs(local) - charges - std::fabs(accrued)) / q);
    if (q < 0) return std::fabs((local + charges - accrued) / q);
    return current;
}

std::vector<SpFill> SpReadFills(TADOrec& trans) {
    std::vector<SpFill> fills;
    for (trans.FsFirst(); !trans.EoforEmpty(); trans.Next()) {
        SpFill f;
        f.Row = trans.GetBookmark();
        f.Day = std::floor(trans.TFldValue(ptrf::Date).AsDate());
        f.Symbol = Trim(trans.TFldValue(ptrf::Symbol).AsString());
        f.Tac = Trim(trans.TFldValue(ptrf::TAC).AsString());
        f.AcctId = Trim(trans.TFldValue(ptrf::AcctID).AsString());
        f.Price = trans.TFldValue(ptrf::TradePrc).AsDouble();
        f.Sums.Quantity = trans.TFldValue(ptrf::Quantity).AsDouble();
        for (std::size_t i = 0; i < kSpMoneyCount; ++i)
            f.Sums.Money[i] = trans.TFldValue(kSpMoneyFlds[i]).AsCurrency();
        fills.push_back(std::move(f));
    }
    return fills;
}

// Each fill not yet taken starts a group of the later fills of its day, symbol and code (and broker
// account id, when it has one) whose price joins; rows that stay start groups of their own later.
void SpGroupFills(std::vector<SpFill>& fills, double PricePercent) {
    std::map<std::tuple<TDateTime, std::string, std::string>, std::vector<std::size_t>> sameTrade;
    for (std::size_t i = 0; i < fills.size(); ++i)
        sameTrade[{fills[i].Day, UpperCase(fills[i].Symbol), UpperCase(fills[i].Tac)}].push_back(i);
    for (const auto& [key, members] : sameTrade) {
        for (std::size_t a = 0; a < members.size(); ++a) {
            SpFill& head = fills[members[a]];
            if (head.Joined) continue;
            for (std::size_t b = a + 1; b < members.size(); ++b) {
                SpFill& fill = fills[members[b]];
                if (fill.Joined || (!head.AcctId.empty() && !SameText(fill.AcctId, head.AcctId)) ||
                    !SpPriceJoins(head.Price, fill.Price, PricePercent))
                    continue;
                head.Sums.Add(fill.Sums);
                head.Head = fill.Joined = true;
            }
        }
    }
}

}  // namespace

void TFsvOps::AddSplitTransRecords(std::string_view Account, const StringList* SymbList, TDateTime StartDate,
                                   TDateTime EndDate) {
    const std::string acct = SpOneAccount(Account, "AddSplitTransRecords");
    Atomically([&] {
        const std::vector<std::string> symbols =
            SymbList ? SpListedSymbols(*SymbList) : SpTradedSymbols(*this, acct, StartDate, EndDate);
        const auto splits = SpReadSplits(*this, symbols, StartDate, EndDate);
        for (const std::string& symbol : symbols) {
            const auto found = splits.find(UpperCase(symbol));
            if (found == splits.end()) continue;
            Progress("Adding Split transactions for " + symbol);
            SpWriteSplitTrans(*this, acct, symbol, found->second);
        }
    });
}

void TFsvOps::SpecialDedup(std::uint8_t rectype, std::string_view AcctNum, TDateTime FromDate, TDateTime ToDate,
                           const ByteSet& ExcludeFldsSet) {
    if (rectype != rt::PTR) return;
    const std::string acct = dated::Cut(AcctNum, dated::kAcctNumChars);
    Atomically([&] {
        auto trans = GetPTRRecsForDateRange(acct, "*", TacSet(), FromDate, ToDate, "*");
        const int total = trans->RecordCount();
        Progress("Special Dedup.." + acct + " From=" + FormatUserDate(FromDate) + " To=" + FormatUserDate(ToDate) +
                 " Total Recs=" + std::to_string(total));
        trans->Deduplicate(ExcludeFldsSet, true);
        Progress(std::to_string(total - trans->RecordCount()) + " Records removed from " + acct);
    });
}

void TFsvOps::ConsolidateSplitTransactions(std::string_view AcctNum, TDateTime StartDate, TDateTime EndDate,
                                           double PricePercent) {
    const std::string acct = SpOneAccount(AcctNum, "ConsolidateSplitTransactions");
    static const TacSet trades{TacFromCode("BUY"), TacFromCode("SLL"), TacFromCode("BYC"), TacFromCode("SLS"),
                               TacFromCode("MAT")};
    ByteSet columns{ptrf::Date,     ptrf::Symbol,   ptrf::AcctID,  ptrf::TAC,      ptrf::Lot,
                    ptrf::Quantity, ptrf::TradePrc, ptrf::AuxDate, ptrf::Perturbed};
    for (int fld : kSpMoneyFlds) columns.Include(fld);

    Atomically([&] {
        auto trans = GetPTRRecsForDateRange(acct, "*", trades, StartDate, EndDate, SpSelect(columns));
        std::vector<SpFill> fills = SpReadFills(*trans);
        SpGroupFills(fills, PricePercent);
        for (const SpFill& fill : fills) {
            if (!fill.Joined && !fill.Head) continue;  // a fill on its own stays as it is
            trans->GotoBookmark(fill.Row);
            if (fill.Joined) {
                trans->FsDelete();
                continue;
            }
            Progress("Consolidating Acct#" + acct + " " + fill.Symbol);
            trans->FsEdit();
            trans->TFld(ptrf::Quantity).SetAsFloat(fill.Sums.Quantity);
            for (std::size_t i = 0; i < kSpMoneyCount; ++i)
                trans->TFld(kSpMoneyFlds[i]).SetAsCurrency(fill.Sums.Money[i]);
            trans->TFld(ptrf::TradePrc).SetAsFloat(SpConsolidatedPrice(fill.Sums, fill.Price));
            trans->TFld(ptrf::Perturbed).SetAsBoolean(true);
            dated::PostOpenRow(*trans);
        }
        if (trans->HasPendingChanges()) trans->UpdateBatch();
    });
    Progress("ConsolidateSplitTransactions Done for A#" + acct);
}

}  // namespace qv
