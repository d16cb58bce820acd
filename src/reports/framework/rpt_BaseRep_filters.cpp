// The user filters of the main query and the report data set, single-value look-ups, valuation
// dates by account, group end values and the no-data behaviours.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "platform/db/DataSet.h"
#include "foundation/QVTypes.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PLSfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SNHfields.h"

namespace qv {

namespace rbf {

// Narrows what a report shows and answers its single-value questions. The filter options become
// condition lines for the main query, and once the data set is filled MassageRptDataSetForSecTypes
// deletes further rows by security type and excluded account id. Security values come first from
// the rows in SLFrecs, found through an index kept in SLFIndex, and then from the calculator
// behind FsvOps. Group end values are summed into a name=value list whose keys
// AccumulateGroupEndValue and GetGroupEndValue build in the same form, so the totals have to be
// accumulated before they are read.
constexpr std::size_t kLikeChars = 80;
constexpr std::size_t kAcctIdFilterChars = 200;
constexpr int kFirstSLFTypeFld = 123;  // the report fields of the security classifications
constexpr int kLastSLFTypeFld = 128;
// Tried in turn for a row's security when no break is on a classification; one match is enough.
constexpr int kSLFTypeFlds[] = {slff::SecType, slff::Group, slff::SecClass, slff::SecStyle, slff::SecRegion,
                                slff::Currency};

// Zero stands for a record type without an account-id filter; GetMoreSQLStuffForSymbolsAndAcctId
// stops on it instead of building a column name from it.
int AcctIdFldOf(int Rectype) {
    return Rectype == rt::PTR ? ptrf::AcctID : Rectype == rt::PPO ? ppof::AcctID : 0;
}

// Both callers let only PTR and PPO through before they ask, so the zero does not reach a field
// name look-up.
int SymbolFldOf(int Rectype) {
    return Rectype == rt::PTR ? ptrf::Symbol : Rectype == rt::PPO ? ppof::Symbol : 0;
}

// The items of a comma text: commas and blanks separate, double quotes group.
std::vector<std::string> CommaItems(std::string_view text) {
    StringList items;
    items.SetCommaText(text);
    return items.ToVector();
}

// " And (Column IN ('a','b'))", or NOT IN for an exclusion; empty when the list has no item, which
// would be no valid condition.
std::string InListLine(const std::string& Column, std::string_view ListText, bool Exclusion, const Dialect& dialect) {
    std::string literals;
    for (const std::string& item : CommaItems(ListText)) {
        const std::string t = Trim(item);
        // A list of blanks and empty quotes thus ends with no literal and gives no condition.
        if (t.empty()) continue;
        // Quoting is left to the dialect, so a quote inside an item stays part of the text: O'NEIL
        // becomes 'O''NEIL'.
        literals += (literals.empty() ? "" : ",") + dialect.TextLiteral(t);
    }
    if (literals.empty()) return {};
    return " And (" + Column + (Exclusion ? " NOT IN (" : " IN (") + literals + "))";
}

}  // namespace rbf

// ---- security-list values

struct TBaseReport::TSLFIndex {
    // Compared with SLFrecs to see whose rows were indexed; it is not read through.
    const TADOrec* Rows = nullptr;
    std::string Filter;
    int Count = -1;
    // Keyed by the trimmed symbol as stored, for look-ups that respect case.
    std::unordered_map<std::string, Bookmark> Exact;
    std::unordered_map<std::string, Bookmark> Upper;  // the first row of each symbol ignoring case
};

// Puts SLFrecs on the symbol's row and returns true, or returns false with the cursor back where
// it was, as far as its bookmark still holds. The current row is tried first, then the index, then
// a rebuilt index. Missing rows, closed rows or rows read without the symbol column count as not
// found.
bool TBaseReport::LocateInSLFrecs(const std::string& Symbol, bool IgnoreCase) {
    TADOrec* rows = SLFrecs.get();
    Field* symbolFld = rows ? rows->FindField(FieldNameById(rt::SLF, slff::Symbol)) : nullptr;
    if (!symbolFld || !rows->Active() || rows->IsEmpty()) return false;
    // Trimmed on both sides, so padded column text still equals the wanted symbol and hashes to
    // the same key.
    const auto symbolHere = [&] { return Trim(symbolFld->AsString()); };
    const std::string wanted = Trim(Symbol);
    const auto matches = [&](const std::string& s) { return IgnoreCase ? SameText(s, wanted) : s == wanted; };
    // Rows are asked for one symbol several times in a row.
    if (rows->IsOnRecord() && matches(symbolHere())) return true;
    // A filter that is set but switched off counts as none, so switching it on or off makes the
    // index outdated as well.
    const std::string filter = rows->Filtered() ? rows->Filter() : std::string();
    const Bookmark before = rows->GetBookmark();
    // Without a usable bookmark the cursor stays where the scan left it.
    const auto back = [&] {
        if (!before.Empty() && rows->BookmarkValid(before)) rows->GotoBookmark(before);
    };
    const auto build = [&] {
        auto index = std::make_shared<TSLFIndex>();
        index->Rows = rows;
        index->Filter = filter;
        index->Count = rows->RecordCount();
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const std::string s = symbolHere();
            // emplace leaves a key that is already there alone, so the first of several rows with
            // one symbol wins.
            index->Exact.emplace(s, rows->GetBookmark());
            index->Upper.emplace(UpperCase(s), rows->GetBookmark());
        }
        SLFIndex = std::move(index);
        back();
    };
    // Absent means the index has no such key, which does not prove that the rows lack it. Stale
    // means the key led to a lost bookmark or to a row that now holds another symbol, which proves
    // the index outdated.
    enum class Found { Yes, Absent, Stale };
    const auto find = [&] {
        const auto& map = IgnoreCase ? SLFIndex->Upper : SLFIndex->Exact;
        const auto it = map.find(IgnoreCase ? UpperCase(wanted) : wanted);
        if (it == map.end()) return Found::Absent;
        if (!rows->BookmarkValid(it->second)) return Found::Stale;
        rows->GotoBookmark(it->second);
        // The row is compared again because a symbol edited in place leaves its old key behind:
        // after IBM is renamed, the key IBM still leads to that row.
        if (matches(symbolHere())) return Found::Yes;
        back();
        return Found::Stale;
    };
    // Whether some row holds the symbol, by reading them all; the position is kept.
    const auto present = [&] {
        bool hit = false;
        // Next runs once more after a hit, so the cursor ends one row past the match. That does no
        // harm, as back() follows and the row itself is fetched through the rebuilt index.
        for (rows->First(); !rows->Eof() && !hit; rows->Next()) hit = matches(symbolHere());
        back();
        return hit;
    };
    // Set when the index was built in this very call; its miss is then final and needs no second
    // read of the rows.
    bool fresh = false;
    // Cheap signs that the index belongs to other rows. A change they cannot see, such as an edit
    // that keeps the row count, is left to find() and present().
    if (!SLFIndex || SLFIndex->Rows != rows || SLFIndex->Filter != filter || SLFIndex->Count != rows->RecordCount()) {
        build();
        fresh = true;
    }
    Found found = find();
    // A hit is checked against its row. A miss cannot be: the rows may have been replaced by others
    // of the same size, or a symbol edited in place, so an older index's miss is confirmed by a read.
    if (found == Found::Stale || (found == Found::Absent && !fresh && present())) {
        // One rebuild settles it: a symbol that is really gone now comes back as Absent, and the
        // method returns false.
        build();
        found = find();
    }
    return found == Found::Yes;
}

// Asks the group's row, then the calculator, then falls back on DefValue; Null at one stage passes
// the question to the next. The locate ignores case and moves SLFrecs to the symbol's row as a
// side effect.
Variant TBaseReport::GetSLFvalue(const std::string& Symbol, int SLFfld, const Variant& DefValue) {
    Variant result = Variant::Null();
    // A column the group's rows were read without is asked of the calculator.
    if (LocateInSLFrecs(Symbol, true)) {
        const Field* f = SLFrecs->FindField(FieldNameById(rt::SLF, SLFfld));
        if (f && !f->IsNull()) result = SLFrecs->TFldValue(SLFfld);
    }
    if (result.IsNull()) {
        TPFXcalcs* calcs = FsvOps ? FsvOps->PFXcalcs() : nullptr;
        if (calcs) result = calcs->GetSLFValue(Symbol, SLFfld, DefValue);
        // The calculator keeps a stored Null; a report value takes the default for it.
        if (result.IsNull()) result = DefValue;
    }
    return result;
}

// Respects case, unlike GetSLFvalue, so "ibm" does not find the group's IBM row and goes to
// FsvOps. The pointer is borrowed: when it is SLFrecs itself, a later locate moves its row.
// Refetch skips the group's rows, and the result is null when FsvOps is needed but not there.
TADOrec* TBaseReport::GetRelevantSLFrec(const std::string& Symbol, bool Refetch) {
    if (!Refetch && LocateInSLFrecs(Symbol, false)) return SLFrecs.get();
    return FsvOps ? FsvOps->GetRelevantSLFrec(Symbol, true) : nullptr;
}
// ---- query conditions of the user filters

std::unique_ptr<StringList> TBaseReport::GetMoreSQLStuffForSymbolsAndAcctId(std::uint8_t Rectype) {
    // Stays null until there is a condition line to add, so null means that nothing restricts the
    // query. Each line starts with " And " and is meant to be appended to an existing WHERE
    // clause.
    std::unique_ptr<StringList> list;
    const Dialect& dialect = FsvOps ? FsvOps->SqlDialect() : SqliteDialect();
    const auto addLine = [&](const std::string& line) {
        if (line.empty()) return;
        if (!list) list = std::make_unique<StringList>();
        list->Add(line);
    };
    // A leading '-' marks the filter as an exclusion; it is taken off the value.
    const auto takeExclusion = [](std::string& v) {
        // front() needs a text that is not empty; both calls sit behind such a test. A lone '-'
        // leaves an empty value, which later gives no condition.
        const bool exclusion = v.front() == '-';
        if (exclusion) v.erase(0, 1);
        return exclusion;
    };

    // The trailing comment goes first, or its words would become items: "IBM, MSFT // the big two"
    // has to give two symbols.
    std::string value = StripTrailingComment(GetSpecialOptionValue("ces_SymbolFilter").AsString());
    if (!value.empty()) {
        // Nothing has been added yet, so null is the whole answer for these record types, whatever
        // the account-id filter says.
        if (Rectype != rt::PTR && Rectype != rt::PPO) return nullptr;
        const bool exclusion = takeExclusion(value);
        const std::string symbolFld(FieldNameById(Rectype, rbf::SymbolFldOf(Rectype)));
        std::string line;
        // Tested ignoring case and after the mark is gone, so "-like=AB%" arrives as "like=AB%"
        // and is still a pattern filter.
        if (StartsText("LIKE=", value)) {
            // An exclusion mark does nothing to a pattern filter.
            const std::string patterns =
                TidyQuotedCommaText(Utf8Truncate(std::string_view(value).substr(value.find('=') + 1), rbf::kLikeChars));
            // The limit of kLikeChars was applied to the whole text after the '=', not to each
            // pattern.
            const std::vector<std::string> items = rbf::CommaItems(patterns);
            std::string terms;
            for (std::size_t i = 0; i < items.size(); ++i) {
                const std::string literal = dialect.TextLiteral(Trim(items[i]));
                terms += i == 0 ? "(" + symbolFld + " LIKE " + literal + ")"
                                : " Or (" + symbolFld + " like " + literal + ")";
            }
            // The outer parentheses hold the Or terms together; without them a row matching the
            // second pattern would pass whatever the neighbouring And conditions say. "LIKE=AB%,
            // C%" gives " And ((PTR_Symbol LIKE 'AB%') Or (PTR_Symbol like 'C%'))".
            if (!terms.empty()) line = " And (" + terms + ")";
        } else {
            line = rbf::InListLine(symbolFld, TrimQuotedList(value), exclusion, dialect);
        }
        addLine(line);
        // Logged whenever the option has a value, even if it held no usable item and gave no
        // condition.
        WriteToReportLog("\nSYMBOLS FILTER ACTIVE!! : " + value + "\n");
    }

    value = StripTrailingComment(GetSpecialOptionValue("ces_AcctIdFilter").AsString());
    if (!value.empty()) {
        const int acctIdFld = rbf::AcctIdFldOf(Rectype);
        if (acctIdFld == 0) return list;
        const bool exclusion = takeExclusion(value);
        std::string column;
        // The two forms name the column differently: NOT IN takes the schema's field name, such as
        // PPO_AcctID, and IN the column name made for the report, such as ptr_acctid.
        if (exclusion) column = FieldNameById(Rectype, acctIdFld);
        else MakeTableFldColumnName(Rectype, acctIdFld, 0, column);
        addLine(rbf::InListLine(column, TidyQuotedCommaText(value), exclusion, dialect));
        WriteToReportLog("\nACCT_ID FILTER ACTIVE!! : " + value + "\n");
    }
    return list;
}

// ---- type and account-id filtering of the filled report data set

void TBaseReport::MassageRptDataSetForSecTypes() {
    WriteToReportLog("MassageRptDataSetForSecTypes");
    std::vector<int> breakTypes;
    std::string names;
    for (int i = 0; i < BreakList.Count(); ++i) {
        const auto* brk = BreakList.ObjectAs<TBreakObj>(i);
        if (!brk || brk->BreakFldName.empty()) continue;
        const int id = GetFldNameIndex(FldNameList.get(), brk->BreakFldName);
        // Breaks on other fields do not count, so a report without a classification break is
        // judged by the security list instead.
        if (id < rbf::kFirstSLFTypeFld || id > rbf::kLastSLFTypeFld) continue;
        breakTypes.push_back(id);
        names += brk->SubTotFldName + ", ";
    }
    if (PrimeTableType != rt::PTR && PrimeTableType != rt::PPO) return;
    TADODataSet* ds = GetRptDataSet();
    if (!ds || !ds->Active()) return;

    std::string symbolCol;
    MakeTableFldColumnName(PrimeTableType, rbf::SymbolFldOf(PrimeTableType), 0, symbolCol);
    Field* const symbolFld = ds->FindField(symbolCol);
    const auto symbolOfRow = [&] { return symbolFld ? Trim(symbolFld->AsString()) : std::string(); };
    // A blank value matches no entry, so a security without a classification is not caught by a
    // blank item in the list.
    const auto isEntry = [](const StringList& types, const Variant& v) {
        const std::string t = UpperCase(Trim(RptVarText(v)));
        return !t.empty() && types.IndexOf(t) >= 0;
    };
    const auto matches = [&](const StringList& types) {
        // With a classification break the row's own group value decides and the security list is
        // not asked: a row of an EQ security that sits in group BD survives an exclusion of EQ.
        if (!breakTypes.empty()) {
            for (const int id : breakTypes)
                if (isEntry(types, GetRptDataSetDBFldValue(id))) return true;
            return false;
        }
        if (!symbolFld) return false;
        const std::string symbol = symbolOfRow();
        // The empty default makes an unknown security give blanks, which match nothing.
        for (const int fld : rbf::kSLFTypeFlds)
            if (isEntry(types, GetSLFvalue(symbol, fld, Variant("")))) return true;
        return false;
    };
    const auto exclude = [&] {
        // The symbol is read before the delete, because afterwards the cursor is on another row. A
        // symbol is listed once per deleted row, as in "IBM; VOD; IBM; ".
        if (symbolFld) ExcludedSymbols += symbolOfRow() + "; ";
        ds->Delete();
    };
    // Deleting moves to the next row; each row visited is followed by the pause.
    const auto walk = [&](auto&& drop, auto&& onDrop) {
        ds->First();
        // Next runs only for a row that stays; after a delete it would skip a row unread.
        while (!ds->Eof()) {
            if (drop()) onDrop();
            else ds->Next();
            PauseMs(1);
        }
    };

    const bool excluding = ExcludedTypesList && !ExcludedTypesList->IsEmpty();
    const bool including = IncludedTypesList && !IncludedTypesList->IsEmpty();
    // With both lists filled only the exclusions run: excluding MM and including EQ removes the MM
    // rows and keeps a BD row.
    if (!excluding && including) {
        WriteToReportLog("Massaging for Inclusions for Fields " + names);
        // A row that fails an inclusion is only deleted, never listed as excluded.
        walk([&] { return !matches(*IncludedTypesList); }, [&] { ds->Delete(); });
    }
    if (excluding) {
        WriteToReportLog("Massaging for Exclusions for Fields " + names);
        walk([&] { return matches(*ExcludedTypesList); }, exclude);
    }

    const std::string acctFilter = Trim(GetSpecialOptionValue("ces_AcctIdFilter").AsString());
    // Only an exclusion is applied to the rows; an account-id filter without the mark deletes
    // nothing here.
    if (!acctFilter.empty() && acctFilter.front() == '-') {
        StringList ids;
        // The mark is taken off before the cut and the comment after it, so comment text counts
        // towards the limit but the '-' does not.
        const std::string listed = Utf8Truncate(std::string_view(acctFilter).substr(1), rbf::kAcctIdFilterChars);
        ids.SetCommaText(TidyQuotedCommaText(StripTrailingComment(listed)));
        std::string acctCol;
        MakeTableFldColumnName(PrimeTableType, rbf::AcctIdFldOf(PrimeTableType), 0, acctCol);
        if (Field* acctFld = ds->FindField(acctCol); acctFld && !ids.IsEmpty())
            walk([&] { return ids.IndexOf(Trim(acctFld->AsString())) >= 0; }, exclude);
    }
    // Leaves the data set on its first remaining row for whoever reads it next.
    ds->First();
}

// ---- single values

Variant TBaseReport::GetValueForPLSField(const std::string& AcctNum, const std::string& Symbol, int RptFldId,
                                         const std::string& AcctId) {
    // Indexed by the report field less 280, so 288 is entry 8, the description. The zeros hold the
    // places of 286 and 287, which have no position-list field and give Null; removing them would
    // shift the entries behind them.
    static constexpr int kPlsFlds[] = {
        plsf::ClientAccountNumber, plsf::Symbol, plsf::LoPrice, plsf::HiPrice, plsf::Distributions,
        plsf::MMFSymbol, 0, 0, plsf::Description, plsf::PeriodicWDFDates, plsf::PeriodicWDFAmounts,
        plsf::FeeExclusionFactor, plsf::ShrsExcludedFromFee, plsf::TaxWithHoldPct, plsf::LocalTaxFactor,
        plsf::NoROI, plsf::NoFee, plsf::NoTrade};  // report fields 280 to 297
    constexpr int kFirst = 280;
    // Has to come before the table is indexed. The upper bound follows the table's size, so
    // entries added at its end are accepted without a change here.
    if (RptFldId < kFirst || RptFldId >= kFirst + static_cast<int>(std::size(kPlsFlds)) || !FsvOps)
        return Variant::Null();
    const int fld = kPlsFlds[RptFldId - kFirst];
    if (fld == 0) return Variant::Null();
    return FsvOps->GetPLSdata(Utf8Truncate(AcctNum, AcctNumStr::MaxChars), Utf8Truncate(Symbol, SymbolStr::MaxChars),
                              Utf8Truncate(AcctId, AcctIDStr::MaxChars), fld);
}

// Replaces the account by the merge master found among RepAccountDataSet, then reads the client or
// account field for that number. Without rows or without a master the account itself is used;
// other record types give an empty text.
std::string TBaseReport::GetMasterValueForAcct(const std::string& AccountNum, int Rectype, TADOrec* RepAccountDataSet,
                                               int FldId) {
    if (!FsvOps) return {};
    std::string master = AccountNum;
    if (RepAccountDataSet && RepAccountDataSet->Active()) {
        // A copy of its own: the caller's rows keep their position.
        TAssignedADOrec accts(FsvOps.get(), rt::ADT, *RepAccountDataSet);
        for (accts.FsFirst(); !accts.EoforEmpty(); accts.Next()) {
            // The loop does not stop at a hit, so with several masters the last one read counts.
            if (IsMergeMaster(accts)) master = accts.TFldText(adtf::ClientAccountNumber);
        }
    }
    if (Rectype == rt::CDT) return RptVarText(FsvOps->GetCDTdataForAccountNum(master, FldId));
    if (Rectype == rt::ADT) return RptVarText(FsvOps->GetADTData(master, static_cast<std::uint8_t>(FldId)));
    return {};
}

// The note is stored as comma text, one item per line. 1201 gives the first line, 1202 the whole
// note, and 1203 to 1206 the second to fifth lines; a line the note lacks is empty.
std::string TBaseReport::GetSecurityNoteText(const std::string& Symbol, int FldId) {
    constexpr int kNoteType = 6;
    if (FldId <= 1200 || FldId > 1206 || !FsvOps || Trim(Symbol).empty()) return {};
    auto notes = FsvOps->GetSNHrecs(Symbol, 0, DateOf(TheClock().Now()), kNoteType, "*", false);
    if (!notes || !notes->IsOnRecord()) return {};
    // The latest note, whatever order the rows came in.
    std::string note;
    // Lies below zero, so a note dated 0 is still taken. Of two notes with the same date, the one
    // read later wins.
    TDateTime latest = -1;
    for (notes->FsFirst(); !notes->EoforEmpty(); notes->Next()) {
        const TDateTime d = notes->TFldValue(snhf::Date).AsDate();
        if (d >= latest) {
            latest = d;
            note = notes->TFldValue(snhf::Note).AsString();
        }
    }
    StringList lines;
    lines.SetCommaText(note);
    if (FldId == 1202) {
        std::string all;
        for (int i = 0; i < lines.Count(); ++i) all += (i ? "\n" : "") + lines[i];
        return all;
    }
    const int line = FldId == 1201 ? 0 : FldId - 1202;  // 1203 is the second line
    return line < lines.Count() ? lines[line] : std::string();
}

// ---- valuation dates by account

std::unique_ptr<TQVStrObjList> GetValuationDatesByAccount(TBaseReport& Report, const StringList& Accounts,
                                                          bool WithinROIDates, TDateTime& EarliestROIStart,
                                                          TDateTime DefaultStart) {
    // From here the value can only move to an earlier date, so it ends as the earliest of the
    // default and the accounts' starts.
    EarliestROIStart = DefaultStart;
    auto result = std::make_unique<TQVStrObjList>();
    // The result is ordered by account, not in the order of Accounts, and a repeated account has
    // one entry: "OPN,END,CLS,CLS" gives CLS, END, OPN.
    result->SetSorted(true);
    result->SetDuplicates(dupIgnore);
    TADOrec* pvl = Report.AllPVLrecs.get();
    for (int a = 0; a < Accounts.Count(); ++a) {
        const std::string acct = Trim(Accounts[a]);
        auto dates = std::make_unique<TStrListObj>();
        TDateTime start = 0, end = 0;
        if (Report.FsvOps) {
            if (auto row = Report.FsvOps->GetADTrec(acct, "ADT_ROIStartDate,ADT_ROIEndDate,ADT_DateClosed");
                row && row->IsOnRecord()) {
                start = row->TFldValue(adtf::ROIStartDate).AsDate();
                end = row->TFldValue(adtf::ROIEndDate).AsDate();
                // The closing date serves as the end only when no end of its own is set.
                if (end == 0) end = row->TFldValue(adtf::DateClosed).AsDate();
                if (start < EarliestROIStart) EarliestROIStart = start;
            }
        }
        if (pvl && pvl->Active()) {
            // AllPVLrecs is shared, so the filter must come off again on both ways out of the
            // loop; left on, it would hide the other accounts' rows from later readers.
            Report.PushFilter(rt::PVL, pvl, BuildFieldCondition(rt::PVL, pvlf::ClientAccountNumber, kSqlOpEquals, acct));
            try {
                for (pvl->FsFirst(); !pvl->EoforEmpty(); pvl->Next()) {
                    const TDateTime day = DateOf(pvl->TFldValue(pvlf::Date).AsDate());
                    // Both limits are inclusive and compared by whole days, so an account that
                    // starts and ends on one day keeps that day's valuation. An end below 1 means
                    // there is no upper limit.
                    if (WithinROIDates && (day < DateOf(start) || (end >= 1 && day > DateOf(end)))) continue;
                    // Applies even when the return dates are not asked for.
                    if (pvl->TFldValue(pvlf::ExcludePeriodFromROI).AsBoolean()) continue;
                    dates->Add(IntToStr(static_cast<std::int64_t>(day)));
                }
            } catch (...) {
                Report.PopFilter(rt::PVL, pvl);
                throw;
            }
            Report.PopFilter(rt::PVL, pvl);
        }
        // An account without a record or without dates is added too, with an empty list.
        result->AddObject(acct, dates.release());
    }
    return result;
}

// ---- group end values

std::string TBaseReport::GetBreakFldDataSetName(std::uint8_t Level) {
    if (Level >= BreakList.Count()) return {};
    const auto* brk = BreakList.ObjectAs<TBreakObj>(Level);
    std::string name = brk ? brk->BreakFldName : std::string();
    // Report fields keep their name in the data set, and an empty name tells the callers that
    // there is no such group.
    if (name.empty() || StartsText("rf_", name)) return name;
    // This step has to precede the next, as the prefixes build on each other: cdt_State becomes
    // adt_cdt_State and then ppo_adt_cdt_State.
    if (StartsText("cdt_", name)) name = "adt_" + name;
    if (!StartsText("ppo_", name)) name = "ppo_" + name;
    return name;
}

// Adds the current row's amount to the total of its group value, so it must run once per row and
// level; a second call counts the row twice. A column the data set lacks raises the data set's
// error.
void TBaseReport::AccumulateGroupEndValue(int Level, StringList& List, const std::string& ValueFldName,
                                          DataSet& ADataSet) {
    // Checked before the level is narrowed to a byte, where 256 would turn into level 0.
    if (Level < 0 || Level > 255) return;
    const std::string name = GetBreakFldDataSetName(static_cast<std::uint8_t>(Level));
    if (name.empty()) return;
    // GetGroupEndValue has to form the same key, so these totals are found under the value name
    // "EndValueFld".
    const std::string key = name + "#" + ADataSet.FieldByName(name).AsString() + "#" + "EndValueFld";
    const Currency amount = ADataSet.FieldByName(ValueFldName).AsCurrency();
    const int at = List.IndexOfName(key);
    // The first row of a group creates the entry and later rows replace it with the old total plus
    // the amount. Totals of 12.5 and 7.25 for one value end as 19.75; a stored text that is no
    // amount counts as zero.
    if (at < 0) List.Add(key + "=" + CurrToStr(amount));
    else List.Put(at, key + "=" + CurrToStr(StrToCurrDef(List.ValueFromIndex(at), Currency{}) + amount));
}

// The group is taken from the report data set's current row, so the cursor must stand on a row of
// the wanted group. A total that was not accumulated gives 0, just like a true zero, and so do
// levels above 3.
double TBaseReport::GetGroupEndValue(std::uint8_t Level, const std::string& ValueName) {
    if (Level > 3) return 0;
    const std::string name = GetBreakFldDataSetName(Level);
    TADODataSet* ds = GetRptDataSet();
    if (name.empty() || !ds) return 0;
    const std::string key = name + "#" + ds->FieldByName(name).AsString() + "#" + ValueName;
    const int at = GrpEndValsList.IndexOfName(key);
    return at < 0 ? 0 : StrToCurrDef(GrpEndValsList.ValueFromIndex(at), Currency{}).ToDouble();
}

// ---- no data

TppNoDataBehaviors TBaseReport::GetNoDataBehaviors() {
    using enum TppNoDataBehavior;
    // Choices other than 0 to 2 keep what the main report itself has set, or an empty set when
    // there is no report.
    switch (OptionInt("ccb_NoDataBehavior")) {
        case 0: return {ndMessageOnPage, ndBlankReport};
        case 1: return {ndBlankPage};
        case 2: return {ndBlankPage, ndBlankReport};
        default: return ppMainRpt ? ppMainRpt->NoDataBehaviors : TppNoDataBehaviors{};
    }
}

void TBaseReport::OnNoData(TObject*, TObject*, bool&, TppDrawCommand*, bool&) {}

}  // namespace qv
