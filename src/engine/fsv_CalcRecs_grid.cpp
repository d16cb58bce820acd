// Grid commands of client programs: subtotal rows, duplicates, accounts of selected rows, filled rows.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fsv_CalcRecs.h"
#include "finops/TFsvOps.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "service/JobDispatcher.h"

namespace qv::calcgrid_detail {

// How the rows of a fetched grid are grouped: the group column, and the text column that carries the
// row's mark ("s/t" on a group's subtotal, "g/t" on the grand total).
struct SubTotalLayout {
    std::string_view Group;
    std::string_view Mark;
    bool GrandTotal = false;
};

std::optional<SubTotalLayout> SubTotalLayoutOf(int rectype) {
    switch (rectype) {
        case 5: return SubTotalLayout{"ARC_ClientAccountNumber", "ARC_Symbol"};
        case 6: return SubTotalLayout{"AAL_InvestmentStyle", "AAL_Symbol"};
        case 7: return SubTotalLayout{"AFR_FeeClass", "AFR_RepId"};
        case 9: return SubTotalLayout{"ASA_ClientAccountNumber", "ASA_Symbol"};
        case 10: return SubTotalLayout{"AIR_IntClass", "AIR_RepID"};
        case 11: return SubTotalLayout{"ATX_TaxRateClass", "ATX_SecType"};
        case 14: return SubTotalLayout{"PPO_ClientAccountNumber", "PPO_Symbol", true};
        case 27: return SubTotalLayout{"CRG_CustodAcctNum", "CRG_Symbol"};
        case 28: return SubTotalLayout{"COL_CustodAcctNum", "COL_Symbol"};
        case 103: return SubTotalLayout{"ATD_ClientAccountNumber", "ATD_Symbol"};
        default: return std::nullopt;
    }
}

bool IsMoneyType(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd; }

// Prices, rates, factors and percentages are per unit: a sum of them means nothing, so a subtotal
// row leaves them blank.
bool IsPerUnitColumn(std::string_view name) {
    for (std::string_view part : {"Price", "Rate", "Factor", "Pct", "Percent", "Divisor"})
        if (ContainsText(name, part)) return true;
    return false;
}

// The amount columns of the type that are summed per group.
ByteSet SummedFields(int rectype) {
    ByteSet set;
    const int count = static_cast<int>(FieldDefTableForRecType(rectype).size());
    for (int id = 1; id <= count; ++id)
        if (IsMoneyType(FieldTypeById(rectype, id)) && !IsPerUnitColumn(FieldNameById(rectype, id))) set.Include(id);
    return set;
}

// A sequence number as the caller gave it, bare or quoted; nothing for any other text.
std::optional<std::int64_t> SeqNumOf(std::string_view text) {
    std::string s = Trim(std::string(text));
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
        s = AnsiDequotedStr(s, s.front());
    s = Trim(s);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || n <= 0) return std::nullopt;
    return n;
}

// The caller's sequence numbers that are numbers, as decimal text.
StringList ValidSeqNums(const StringList& given) {
    StringList out;
    for (int i = 0; i < given.Count(); ++i)
        if (const auto n = SeqNumOf(given[i])) out.Add(std::to_string(*n));
    return out;
}

// Every column of the type except its match key: rows equal on the match key are duplicates.
ByteSet OutsideMatchKey(int rectype) {
    const ByteSet key = MatchKeyFieldSet(rectype);
    ByteSet out;
    const int count = static_cast<int>(FieldDefTableForRecType(rectype).size());
    for (int id = 1; id <= count; ++id)
        if (!key.Has(id)) out.Include(id);
    return out;
}

// The last day a date column can hold: every unfrozen row lies before it.
constexpr TDateTime kLastDay = 2958464.0;  // 30 December 9999: the bound is the day after

}  // namespace qv::calcgrid_detail

namespace qv {

std::uint8_t TEngineCalcRecs::InsertRecSubtotals(std::uint8_t Rectype, MemDataSet& FetchedDataSet, std::uint8_t) {
    using namespace calcgrid_detail;
    const auto layout = SubTotalLayoutOf(Rectype);
    if (!layout) return 1;
    const int groupId = FieldIdByName(Rectype, layout->Group);
    const int markId = FieldIdByName(Rectype, layout->Mark);
    const std::string tempName = TempRecordFieldName(Rectype);
    // Reconciliation rows are told from the custodian's by a leading "_".
    const std::string subMark = Rectype == 5 ? "_s/t" : "s/t";
    const std::string grandMark = "g/t";

    TCDSrec rows(&Ops(), Rectype, &FetchedDataSet, true);
    // the grand total carries its mark in the group column too, so that it sorts after the groups
    ByteSet marked{markId};
    if (layout->GrandTotal) marked.Include(groupId);
    const ByteSet summed = SummedFields(Rectype);
    if (rows.InsertGenericTempSubTotRecs(groupId, 0, grandMark, layout->GrandTotal,
                                         MatchKeyFieldSet(Rectype) | UniqueFieldSet(Rectype), summed, marked))
        return 0;  // nothing fetched, nothing to total

    // Mark the new rows and blank the per-unit columns the walk carried over.
    Field* temp = FetchedDataSet.FindField(tempName);
    Field& mark = FetchedDataSet.FieldByName(layout->Mark);
    std::vector<Field*> blanked;
    for (int i = 0; i < FetchedDataSet.FieldCount(); ++i) {
        Field& f = FetchedDataSet.Fields(i);
        const int id = FieldIdByName(Rectype, f.FieldName());
        if (id > 0 && IsMoneyType(f.DataType()) && !summed.Has(id)) blanked.push_back(&f);
    }
    std::vector<Bookmark> totals;
    for (FetchedDataSet.First(); !FetchedDataSet.Eof(); FetchedDataSet.Next())
        if (temp && temp->AsBoolean()) totals.push_back(FetchedDataSet.GetBookmark());
    for (const Bookmark& bm : totals) {
        FetchedDataSet.GotoBookmark(bm);
        FetchedDataSet.Edit();
        if (mark.AsString() != grandMark) mark.SetAsString(subMark);
        for (Field* f : blanked) f->Clear();
        FetchedDataSet.Post();
    }
    FetchedDataSet.First();
    return 0;
}

void TEngineCalcRecs::DeduplicateRecords(std::uint8_t Rectype, const StringList& SelectionList,
                                         const StringList& SelectedKeyValues) {
    using namespace calcgrid_detail;
    if (FieldDefTableForRecType(Rectype).empty()) return;
    const ByteSet except = OutsideMatchKey(Rectype);
    StringList seqs = ValidSeqNums(SelectedKeyValues);
    Ops().Atomically([&] {
        if (seqs.Count() > 0) {
            if (auto rows = Ops().GetADOrecsWithSeqNums(Rectype, seqs, "*")) rows->Deduplicate(except, true);
            return;
        }
        // Without selected rows, the whole unfrozen history of each account is cleaned.
        if (Rectype != 12 && Rectype != 17) return;
        for (int i = 0; i < SelectionList.Count(); ++i) {
            const std::string acct = Trim(SelectionList[i]);
            if (acct.empty()) continue;
            if (auto rows = Ops().GetUnfrozenPfRecs(Rectype, acct, kLastDay, "*")) rows->Deduplicate(except, true);
        }
    });
}

std::unique_ptr<StringList> TEngineCalcRecs::GetAccountListFromSeqNumList(std::uint8_t RecType,
                                                                          const StringList& SeqNumList) {
    using namespace calcgrid_detail;
    auto accounts = std::make_unique<StringList>();
    const int acctId = AccountFieldId(RecType);
    StringList seqs = ValidSeqNums(SeqNumList);
    if (acctId <= 0 || seqs.Count() == 0) return accounts;
    auto rows = Ops().GetADOrecsWithSeqNums(RecType, seqs, "*");
    if (!rows) return accounts;
    // each account once, in the order of its first row
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
        const std::string acct = VarToStr(rows->TFldValue(acctId));
        if (accounts->IndexOf(acct) < 0) accounts->Add(acct);
    }
    return accounts;
}

std::uint8_t TEngineCalcRecs::FillSelRowsForViewType(std::uint8_t, const Variant&, const StringList&, const Variant&,
                                                     std::uint8_t) {
    throw NotAvailableError("Row fill");
}

}  // namespace qv
