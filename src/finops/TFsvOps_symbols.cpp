// Symbol reassignment and security upkeep: renaming a symbol, a fund participant's account number or
// a client id in the rows that refer to it; a security's own symbol, CUSIP and long symbol; benchmark
// index prices for a day; purging unused inactive securities; refreshing computed security data from
// recent prices.
#include <algorithm>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/JobSubmitter.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "finops/TFsvOps_rename_util.h"
#include "finops/TFsvOps_rows_util.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBUsers.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_AALfields.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_CBFfields.h"
#include "schema/fsv_COLfields.h"
#include "schema/fsv_CRGfields.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFCfields.h"
#include "schema/fsv_PFSfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PLSfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SFHfields.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SNHfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv {

namespace {

constexpr std::size_t kSyIdChars = 22;  // account numbers and client ids
// A transaction dated this far after today still counts as a use of its security.
constexpr double kSyOpenTopDays = 36500;
// Computed data is refreshed only from a price at most this many days old.
constexpr double kSyFreshPriceDays = 7;
constexpr const char* kSyBlankIndex = "blankindex";

struct SyColumn {
    std::uint8_t rectype;
    int fld;
};
// The dependent symbol columns, in the order they are renamed.
constexpr SyColumn kSyDependents[] = {{rt::PTR, ptrf::Symbol}, {rt::PPO, ppof::Symbol}, {rt::PLS, plsf::Symbol},
                                      {rt::AAL, aalf::Symbol}, {rt::ATB, atbf::Symbol}, {rt::ARC, arcf::Symbol},
                                      {rt::COL, colf::Symbol}, {rt::CRG, crgf::Symbol}, {rt::PFC, pfcf::FundSymbol}};
// The histories keyed by symbol, renamed after them unless left out.
constexpr SyColumn kSyHistories[] = {
    {rt::SPH, sphf::Symbol}, {rt::SFH, sfhf::Symbol}, {rt::SDH, sdhf::Symbol}, {rt::SNH, snhf::Symbol}};

// Each column a rename visits, in order; the histories unless left out.
template <class Each>
void SyForEachColumn(bool excludeHistories, Each&& each) {
    for (const SyColumn& c : kSyDependents) each(c);
    if (!excludeHistories)
        for (const SyColumn& c : kSyHistories) each(c);
}

using SyNoCaseSet = std::set<std::string, TextLess>;

// The database refused the rename of one table.
class SyRenameFailure : public Exception {
public:
    SyRenameFailure(std::string table, std::string dbMessage)
        : Exception("The update of " + table + " failed: " + dbMessage),
          Table(std::move(table)),
          DbMessage(std::move(dbMessage)) {}
    std::string Table;
    std::string DbMessage;
};

// Renames the symbol in every dependent table in order, stopping at the first the database refuses
// (SyRenameFailure); the number of statements run, each owing its pause.
int SyRenameDependents(TFsvOps& ops, const std::string& from, const std::string& to, bool excludeHistories) {
    int ran = 0;
    SyForEachColumn(excludeHistories, [&](const SyColumn& c) {
        const rename::TFieldRename renamed = rename::RunFieldRename(ops, c.rectype, c.fld, from, to);
        if (!renamed.Error.empty()) throw SyRenameFailure(std::string(RecTypeTableName(c.rectype)), renamed.Error);
        if (renamed.Ran) ++ran;
    });
    return ran;
}

std::string SyFailureText(const std::string& from, const std::string& to, const SyRenameFailure& f) {
    return "Symbol " + from + " could not be renamed to " + to + ": the update of " + f.Table +
           " failed: " + f.DbMessage + ".";
}

void SyLogRollback(TFsvOps& ops, const std::string& from, const std::string& to, const SyRenameFailure& f) {
    ops.Progress("Renaming " + from + " to " + to + " failed on " + f.Table + ": " + f.DbMessage +
                 "; every rename was undone.");
}

// The rows of a table whose text columns hold exactly the values given ("*" is a value here too).
std::unique_ptr<TADOrec> SyRowsWith(TFsvOps& ops, std::uint8_t rectype,
                                    std::initializer_list<std::pair<int, std::string_view>> equals, TRecClass cls,
                                    std::string_view select) {
    TFsvWhere where(rectype);
    for (const auto& [fld, value] : equals) where.AddTyped(fld, ftString, "=", rename::ExactText(ops, value));
    return where.Open(&ops, cls, select);
}

bool SyHasSecurity(TFsvOps& ops, const std::string& symbol) {
    auto rows = SyRowsWith(ops, rt::SLF, {{slff::Symbol, symbol}}, TRecClass::ADOrec, "SLF_Symbol");
    return rows && rows->IsOnRecord();
}

// Whether the security row was renamed before the dependent rows failed to follow: a row of the new
// symbol and none of the old one.
bool SySecurityAlreadyRenamed(TFsvOps& ops, const std::string& from, const std::string& to) {
    try {
        return SyHasSecurity(ops, to) && (SameText(from, to) || !SyHasSecurity(ops, from));
    } catch (const std::exception& e) {
        // The failure being reported matters more than this look-up's.
        if (cDebugLevel > 0)
            DebugTrace(std::string("  In TFsvOps.ReassignDependentSymbol . Exception Msg : ") + e.what());
        return false;
    }
}

// Saves each set given (nullptr: none), also after one of them failed; the first failure.
std::exception_ptr SySaveEach(std::initializer_list<TADOrec*> sets) {
    std::exception_ptr first;
    for (TADOrec* rows : sets) {
        if (!rows) continue;
        try {
            rows->UpdateBatch(arAll);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    return first;
}

void SySaveEachOrRaise(std::initializer_list<TADOrec*> sets) {
    if (std::exception_ptr failed = SySaveEach(sets)) std::rethrow_exception(failed);
}

// Saves what a failed step changed; the step's own failure is the one the caller gets.
void SySaveAfterFailure(TFsvOps& ops, std::string_view what, std::initializer_list<TADOrec*> sets) {
    if (std::exception_ptr failed = SySaveEach(sets)) {
        try {
            std::rethrow_exception(failed);
        } catch (const std::exception& e) {
            ops.Progress(std::string(what) + ": saving the rows renamed so far failed too: " + e.what());
        }
    }
}

// The index price of the day, 0 unless the price history has one for that very day.
double SyIndexPriceOn(TFsvOps& ops, const std::string& symbol, TDateTime day, bool& onDay) {
    std::string source;
    TDateTime when = 0;
    TDnloadType lookupOnly = TDnloadType::DontDnload;
    bool intraday = false;
    const double price =
        ops.GetPHMktPrice(day, symbol, Variant(0.0), false, source, when, lookupOnly, intraday, 0, false, "");
    onDay = when > 0 && DateOf(when) == day;
    return onDay ? price : 0;
}

struct SyIndex {
    std::string symbol;
    std::string description;
    bool hasSecurity = false;
};

std::string SyIndexEntry(const SyIndex& index, double price) {
    return QuotedStr(index.symbol) + "=" + FloatToStr(price) + "/" + index.description;
}

struct SyPrice {
    TDateTime day = 0;
    double close = 0;
};

}  // namespace

namespace rename {

int DependentSymbolRenames(bool ExcludePrimeKeyDependent) {
    int count = 0;
    SyForEachColumn(ExcludePrimeKeyDependent, [&](const SyColumn& c) {
        if (!SequenceFieldName(c.rectype).empty()) ++count;
    });
    return count;
}

void PauseAfterRenames(int Renames) {
    if (Renames > 0) PauseMs(Renames * kPauseMs);
}

}  // namespace rename

// ---- renaming a symbol

void TFsvOps::ReassignDependentSymbol(std::string_view FromSymbol, std::string_view ToSymbol,
                                      bool ExcludePrimeKeyDependent) {
    const std::string from = dated::Cut(FromSymbol, dated::kSymbolChars);
    const std::string to = dated::Cut(ToSymbol, dated::kSymbolChars);
    if (from.empty() || to.empty() || from == to) return;
    // Inside a caller's transaction the renames run under a savepoint, and the pauses are the
    // caller's to take once it has committed.
    const bool owned = rowset::OwnsTransaction(*this);
    int renames = 0;
    try {
        Atomically([&] { renames = SyRenameDependents(*this, from, to, ExcludePrimeKeyDependent); });
    } catch (const SyRenameFailure& f) {
        SyLogRollback(*this, from, to, f);
        std::string text = SyFailureText(from, to, f) + " No dependent row was changed";
        if (owned && SySecurityAlreadyRenamed(*this, from, to))
            text += ", but the security already carries the new symbol " + to +
                    " while its dependent rows still carry " + from;
        throw Exception(text + ".");
    }
    if (owned) rename::PauseAfterRenames(renames);
}

std::string TFsvOps::ReAssignSecuritySymbol(std::string_view ImpSymbol, std::string_view ImpCusip,
                                            std::string_view NewSymbol, std::string_view NewCusip,
                                            std::string_view LongSymbol) {
    const std::string imp = dated::Cut(ImpSymbol, dated::kSymbolChars);
    const std::string newSymbol = dated::Cut(NewSymbol, dated::kSymbolChars);
    if (newSymbol.empty() || imp.empty()) return {};
    if (SameText(imp, newSymbol) && SameText(ImpCusip, NewCusip) && LongSymbol.empty()) return {};
    auto security = SyRowsWith(*this, rt::SLF, {{slff::Symbol, imp}}, RecClassFor(rt::SLF, TRecLookupKind::ForValue),
                               "SLF_Symbol,SLF_Cusip,SLF_LongSymbol");
    if (!security || !security->IsOnRecord()) return {};

    std::string result;
    // Its own rule: a symbol in other case is the same symbol, and its dependents stay as they are.
    const bool symbolChanged = !SameText(imp, newSymbol);
    if (symbolChanged) {
        security->SeTFld(slff::Symbol, Variant(newSymbol));
        result = imp + ">" + newSymbol;
    }
    if (!NewCusip.empty() && !SameText(NewCusip, ImpCusip)) {
        security->SeTFld(slff::Cusip, Variant(std::string(NewCusip)));
        result += " " + std::string(ImpCusip) + ">" + std::string(NewCusip);
    }
    if (!LongSymbol.empty()) {
        security->SeTFld(slff::LongSymbol, Variant(std::string(LongSymbol)));
        result += " option=" + std::string(LongSymbol);
    }
    if (result.empty()) return {};

    // The security row and its dependents change together or not at all.
    const bool owned = rowset::OwnsTransaction(*this);
    bool saved = false;
    int renames = 0;
    try {
        Atomically([&] {
            try {
                security->UpdateBatch(arAll);
            } catch (const Exception& e) {
                // Another security may hold the new symbol: the change is dropped without a word.
                if (cDebugLevel > 0)
                    DebugTrace(std::string("  In TFsvOps.ReAssignSecuritySymbol . Exception Msg : ") + e.what());
                return;
            }
            saved = true;
            if (symbolChanged) renames = SyRenameDependents(*this, imp, newSymbol, true);
        });
    } catch (const SyRenameFailure& f) {
        SyLogRollback(*this, imp, newSymbol, f);
        throw Exception(SyFailureText(imp, newSymbol, f) +
                        " Neither the security row nor any dependent row was changed.");
    }
    // Nothing was stored: no change to describe.
    if (!saved) return {};
    Progress(result);
    if (owned) rename::PauseAfterRenames(renames);
    return result;
}

// ---- renaming a participant account and a client id

void TFsvOps::ReassignDependentFundAcctNum(std::string_view PortfolioId, std::string_view FromAcctNum,
                                           std::string_view ToAcctNum) {
    const std::string portfolio = dated::Cut(PortfolioId, kSyIdChars);
    const std::string from = dated::Cut(FromAcctNum, kSyIdChars);
    const std::string to = dated::Cut(ToAcctNum, kSyIdChars);
    if (from.empty() || to.empty() || from == to) return;
    const Variant newAcct{to};
    // Every row of the participant, whatever its date: a row left behind would belong to no one.
    const auto participantRows = [&](std::uint8_t rectype, int portfolioFld, int acctFld, TRecClass cls) {
        const std::string prefix(RecTypeFieldPrefix(rectype));
        return SyRowsWith(*this, rectype, {{portfolioFld, portfolio}, {acctFld, from}}, cls,
                          prefix + "Sequence," + prefix + "PortfolioId," + prefix + "FAccountNum");
    };

    auto accounts = participantRows(rt::PFA, pfaf::PortfolioId, pfaf::FAccountNum, TRecClass::PFArec);
    rowset::SetEveryRow(*accounts, pfaf::FAccountNum, newAcct);
    accounts->UpdateBatch(arAll);

    std::unique_ptr<TADOrec> transactions;
    std::unique_ptr<TADOrec> shares;
    try {
        transactions = participantRows(rt::PFT, pftf::PortfolioId, pftf::FAccountNum, TRecClass::PFTrec);
        rowset::SetEveryRow(*transactions, pftf::FAccountNum, newAcct);
        shares = participantRows(rt::PFS, pfsf::PortfolioId, pfsf::FAccountNum, TRecClass::PFSrec);
        rowset::SetEveryRow(*shares, pfsf::FAccountNum, newAcct);
    } catch (...) {
        SySaveAfterFailure(*this, "ReassignDependentFundAcctNum " + from + ">" + to,
                           {transactions.get(), shares.get()});
        throw;
    }
    SySaveEachOrRaise({transactions.get(), shares.get()});
}

void TFsvOps::ReassignCBFClientIdOrBenifId(std::string_view FromId, std::string_view ToId) {
    const std::string from = dated::Cut(FromId, kSyIdChars);
    const std::string to = dated::Cut(ToId, kSyIdChars);
    if (from.empty() || to.empty() || from == to) return;
    const Variant newId{to};
    for (const int fld : {cbff::TaxIdentifier, cbff::BenefTaxID}) {
        auto rows = SyRowsWith(*this, rt::CBF, {{fld, from}}, TRecClass::ADOrec, "CBF_TaxIdentifier,CBF_BenefTaxID");
        try {
            rowset::SetEveryRow(*rows, fld, newId);
        } catch (...) {
            SySaveAfterFailure(*this, "ReassignCBFClientIdOrBenifId " + from + ">" + to, {rows.get()});
            throw;
        }
        rows->UpdateBatch(arAll);
    }
}

// ---- benchmark index prices

std::unique_ptr<StringList> TFsvOps::PriceBenchMarkIndices(std::string_view AcctNums, TDateTime ReqDate,
                                                           TDnloadType DnloadType, int DnloadDays) {
    auto result = std::make_unique<StringList>();
    Progress("Pricing Benchmark Indices for " + FormatUserDate(ReqDate));

    std::vector<SyIndex> indices;
    {
        SyNoCaseSet seen;
        const auto listed = GetIndicesForAccounts(QuoteCommaList(AcctNums));
        for (int i = 0; i < listed->Count(); ++i) {
            double weight = 0;
            std::string rest;
            ParsePercentText((*listed)[i], weight, rest);
            const std::string symbol = dated::Cut(MakeSafeName(rest), dated::kSymbolChars);
            if (symbol.empty() || symbol.find(kSyBlankIndex) != std::string::npos) continue;
            if (seen.insert(symbol).second) indices.push_back({symbol, {}, false});
        }
    }
    for (const SyIndex& index : indices) result->Add(QuotedStr(index.symbol));
    const TDateTime day = PrevBusinessDay(ReqDate);
    Progress("Pricing Benchmark Indices for " + FormatUserDate(day) + ": " + result->CommaText());
    if (indices.empty()) return result;

    // One look-up for every index's security row.
    {
        std::map<std::string, std::string, TextLess> descriptions;
        std::string symbols;
        for (const SyIndex& index : indices) symbols += (symbols.empty() ? "" : ",") + index.symbol;
        if (auto securities = GetSLFrecs(symbols, "SLF_Symbol,SLF_Description"))
            for (securities->FsFirst(); !securities->EoforEmpty(); securities->Next())
                descriptions[Trim(securities->TFldValue(slff::Symbol).AsString())] =
                    securities->TFldValue(slff::Description).AsString();
        for (SyIndex& index : indices) {
            const auto found = descriptions.find(index.symbol);
            index.hasSecurity = found != descriptions.end();
            if (index.hasSecurity) index.description = found->second;
        }
    }

    std::vector<int> missing;
    for (int i = 0; i < static_cast<int>(indices.size()); ++i) {
        bool onDay = false;
        const double price = SyIndexPriceOn(*this, indices[i].symbol, day, onDay);
        result->Put(i, SyIndexEntry(indices[i], price));
        if (!onDay && indices[i].hasSecurity) missing.push_back(i);
    }
    // Neither kind of "don't download" asks for one.
    if (missing.empty() || DnloadType == TDnloadType::DontDnload || DnloadType == TDnloadType::DontDLorFetch)
        return result;

    StringList request;
    for (const int i : missing) request.Add(indices[static_cast<std::size_t>(i)].symbol);
    const TAutoSubmitResult answer = CreateJobSubmitter()->SubmitDLJob(
        request, DownloadDataTypeSet{DownloadDataType::dl_Historic, DownloadDataType::dl_Distributions},
        day - DnloadDays, day, true);
    if (answer != TAutoSubmitResult::Done) {
        Progress("Benchmark index download job was not submitted: " + AutoSubmitResultText(answer) + ".");
        return result;
    }
    PauseMs(7 * static_cast<std::int64_t>(missing.size()) + 5);
    for (const int i : missing) {
        bool onDay = false;
        const double price = SyIndexPriceOn(*this, indices[static_cast<std::size_t>(i)].symbol, day, onDay);
        if (onDay) result->Put(i, SyIndexEntry(indices[static_cast<std::size_t>(i)], price));
    }
    return result;
}

bool TFsvOps::FillSecurityRecFromLookupFile(TADOrec* /*pSLFrec*/, std::string_view /*LookupFspec*/,
                                            const StringList* /*LookupSpecs*/) {
    return false;
}

// ---- purging inactive securities

void TFsvOps::PurgeInactiveSecurityRecords(std::uint8_t /*PurgeType: every kind purges alike*/) {
    Connection* db = DBConnection();
    if (!db || !db->Connected()) return;
    TFsvWhere everySecurity(rt::SLF);
    auto securities = everySecurity.Open(this, TRecClass::ADOrec, "SLF_Symbol,SLF_ApprovalStatus");
    if (!securities) return;

    SyNoCaseSet kept;
    {
        // Quoted symbols parted by commas, which no symbol on the list holds (blanks it may).
        std::string whiteList;
        GetWhiteSymbolListSQL(*db, "", whiteList);
        std::size_t start = 0;
        while (start <= whiteList.size()) {
            const std::size_t comma = std::min(whiteList.find(',', start), whiteList.size());
            const std::string symbol =
                Trim(AnsiDequotedStr(Trim(std::string_view(whiteList).substr(start, comma - start)), '\''));
            if (!symbol.empty()) kept.insert(symbol);
            start = comma + 1;
        }
    }
    // The symbols any transaction uses, in one query rather than one per security.
    const TDateTime openTop = dated::Today() + kSyOpenTopDays;
    SyNoCaseSet used;
    {
        TFsvWhere where(rt::PTR);
        where.AddDate(ptrf::Date, "<", openTop);
        auto rows = where.Open(this, TRecClass::ADOrec, "PTR_Symbol", true);
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
            used.insert(Trim(rows->TFldValue(ptrf::Symbol).AsString()));
    }

    std::vector<std::string> purged;
    securities->FsFirst();
    while (!securities->EoforEmpty()) {
        const std::string symbol = Trim(securities->TFldValue(slff::Symbol).AsString());
        const bool stays = kept.contains(symbol) || securities->TFldValue(slff::ApprovalStatus).AsBoolean() ||
                           StartsText("~CLOSED~", symbol) || SameText(symbol, "(CASH)");
        if (stays || used.contains(symbol)) {
            if (!stays) {
                auto latest =
                    GetLatestPriorPTRrec("*", openTop, symbol, TacSet(), false, "PTR_ClientAccountNumber,PTR_Date");
                if (latest && latest->IsOnRecord())
                    Progress("Cannot Delete " + symbol + " used in Acct#" +
                             latest->TFldValue(ptrf::ClientAccountNumber).AsString() + " on " +
                             FormatUserDate(latest->TFldValue(ptrf::Date).AsDate()));
            }
            securities->Next();
            continue;
        }
        purged.push_back(symbol);
        securities->FsDelete();
    }
    if (purged.empty()) return;

    // A security goes with its computed data, or neither goes.
    Atomically([&] {
        ForEachQuotedSymbolList(purged, [&](const std::string& list) {
            TFsvWhere where(rt::SLC);
            where.AddTyped(slcf::Symbol, ftString, "in", list);
            rowset::DeleteEveryRow(*where.Open(this, TRecClass::ADOrec, "SLC_Symbol"));
        });
        securities->UpdateBatch(arAll);
    });
}

// ---- computed data from recent prices

std::uint8_t TFsvOps::UpdateSLCrecsForSymbols(const StringList& SymbolsList) {
    const TDateTime today = dated::Today();
    std::vector<std::string> symbols;
    for (int i = 0; i < SymbolsList.Count(); ++i) {
        const std::string symbol = Trim(dated::Cut(SymbolsList[i], dated::kSymbolChars));
        if (symbol.empty()) continue;
        Progress("Updating Sec. Statistic records for " + symbol);
        symbols.push_back(symbol);
    }

    // The latest close before today of each symbol, when it is recent enough.
    std::map<std::string, SyPrice, TextLess> latest;
    ForEachQuotedSymbolList(symbols, [&](const std::string& list) {
        TFsvWhere where(rt::SPH);
        where.AddTyped(sphf::Symbol, ftString, "in", list);
        where.AddDate(sphf::Date, ">=", today - kSyFreshPriceDays);
        where.AddDate(sphf::Date, "<", today);
        auto rows = where.Open(this, TRecClass::SPHrec, "SPH_Symbol,SPH_Date,SPH_Close,SPH_Close8");
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
            const TDateTime day = DateOf(rows->TFldValue(sphf::Date).AsDate());
            SyPrice& price = latest[Trim(rows->TFldValue(sphf::Symbol).AsString())];
            if (day >= price.day) price = {day, rows->TFldValue(sphf::Close).AsDouble()};
        }
    });
    std::vector<std::string> priced;
    for (const auto& [symbol, price] : latest)
        if (price.close > 0) priced.push_back(symbol);

    ForEachQuotedSymbolList(priced, [&](const std::string& list) {
        TFsvWhere where(rt::SLC);
        where.AddTyped(slcf::Symbol, ftString, "in", list);
        auto computed = where.Open(this, TRecClass::SLCrec, "*");
        bool changed = false;
        for (const Bookmark& bm : rowset::Bookmarks(*computed)) {
            computed->GotoBookmark(bm);
            const auto price = latest.find(Trim(computed->TFldValue(slcf::Symbol).AsString()));
            if (price == latest.end()) continue;
            if (!(price->second.day > DateOf(computed->TFldValue(slcf::LatestPriceDate).AsDate()))) continue;
            RecordOps()->CalcSLCForDate(*computed, price->second.day, price->second.close, false, false);
            changed = true;
        }
        if (changed) computed->UpdateBatch(arAll);
    });
    return 0;
}

}  // namespace qv
