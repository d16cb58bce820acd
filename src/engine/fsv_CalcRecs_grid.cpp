// Grid commands of client programs: subtotal rows, duplicates, accounts of selected rows, filled rows.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fsv_CalcRecs.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_text.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "schema/io_ClBk.h"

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

// The index name prefix of a totalled grid's order.
constexpr std::uint8_t kSubTotIndexPrefix = 3;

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

// What a row fill answers.
constexpr std::uint8_t kFillDone = 0;
constexpr std::uint8_t kFillNothing = 1;        // no source row, no column to fill or no row to fill
constexpr std::uint8_t kFillNotRecomputed = 2;  // filled, but the dependent values failed

// The row of a key as the grid gives it; nothing for a sequence key that is not a number.
std::unique_ptr<TADOrec> RowOfKey(TFsvOps& ops, std::uint8_t rectype, const Variant& key) {
    if (key.IsEmptyOrNull()) return nullptr;
    Variant bound = key;
    if (!SequenceFieldName(rectype).empty() && PrimaryKeyFieldSet(rectype).Has(SequenceFieldId(rectype))) {
        const auto n = SeqNumOf(VarToStr(key));
        if (!n) return nullptr;
        bound = Variant(std::to_string(*n));
    }
    auto row = ops.GetUniqueADOrecForBookMarkValue(rectype, bound, "*");
    if (!row || !row->IsOnRecord()) return nullptr;
    return row;
}

// The control bits that say a column was set by hand, so that a filled value keeps the source's say.
std::vector<std::pair<std::string_view, int>> OverrideBitsOf(int rectype) {
    switch (rectype) {
        case 1: return {{"CDT_Family", 8}};
        case 12:
            return {{"PTR_EstTaxes", 8}, {"PTR_AuxDate", 10}, {"PTR_HoldPeriod", 10}, {"PTR_AuxBase", 11}};
        // the locks that keep a security import from overwriting the column
        case 19:
            return {{"SLF_SecType", 1}, {"SLF_Group", 2}, {"SLF_SecClass", 3}, {"SLF_SecStyle", 4},
                    {"SLF_Currency", 6}, {"SLF_Description", 7}, {"SLF_TaxLotMethod", 8}, {"SLF_MarginFactor", 9},
                    {"SLF_ExDivDates", 10}, {"SLF_PaymentDates", 11}, {"SLF_PriceFactor", 12},
                    {"SLF_IssueDate", 13}, {"SLF_MaturityDate", 14}, {"SLF_CallDate1", 15}, {"SLF_CallDate2", 16},
                    {"SLF_MaturityPrice", 18}, {"SLF_Call1Price", 19}, {"SLF_Call2Price", 20},
                    {"SLF_AssetSymbol", 24}, {"SLF_OptionExpireDate", 25}, {"SLF_OptionContractPrice", 26},
                    {"SLF_PaymentRate", 27}};
        default: return {};
    }
}

// The rows whose other columns follow from the filled ones.
bool RecomputedAfterFill(int rectype) { return rectype == 4 || rectype == 12 || rectype == 14 || rectype == 17; }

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
    const ByteSet summed = SummedFields(Rectype);
    if (rows.InsertGenericTempSubTotRecs(groupId, 0, grandMark, layout->GrandTotal,
                                         MatchKeyFieldSet(Rectype) | UniqueFieldSet(Rectype), summed, ByteSet{markId}))
        return 0;  // nothing fetched, nothing to total

    // Mark the new rows and blank the per-unit columns the walk carried over.
    Field* temp = FetchedDataSet.FindField(tempName);
    Field& group = FetchedDataSet.FieldByName(layout->Group);
    Field& mark = FetchedDataSet.FieldByName(layout->Mark);
    std::vector<Field*> blanked;
    for (int i = 0; i < FetchedDataSet.FieldCount(); ++i) {
        Field& f = FetchedDataSet.Fields(i);
        const int id = FieldIdByName(Rectype, f.FieldName());
        if (id > 0 && IsMoneyType(f.DataType()) && !summed.Has(id)) blanked.push_back(&f);
    }
    std::vector<Bookmark> totals;
    std::string lastGroup;  // the data rows are in group order
    for (FetchedDataSet.First(); !FetchedDataSet.Eof(); FetchedDataSet.Next()) {
        if (temp && temp->AsBoolean()) totals.push_back(FetchedDataSet.GetBookmark());
        else lastGroup = group.AsString();
    }
    for (const Bookmark& bm : totals) {
        FetchedDataSet.GotoBookmark(bm);
        FetchedDataSet.Edit();
        // A subtotal keeps its group's own value, so that it sorts right after the group's rows even
        // when another group's value begins with it; the grand total sorts after the last group.
        if (mark.AsString() == grandMark) {
            group.SetAsString(lastGroup);
        } else {
            const std::string g = group.AsString();
            if (!g.empty() && g.back() == '_') group.SetAsString(g.substr(0, g.size() - 1));
            mark.SetAsString(subMark);
        }
        for (Field* f : blanked) f->Clear();
        FetchedDataSet.Post();
    }
    if (layout->GrandTotal) {
        // the new rows are numbered in the order of the walk, the grand total last
        StringList order;
        for (const std::string& f :
             {std::string(layout->Group), tempName, std::string(SequenceFieldName(Rectype))})
            order.Add(f);
        SetCDSIndexOnFields(kSubTotIndexPrefix, &FetchedDataSet, &order, 0, false);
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
        // Selected rows limit the work to them, even when none of their numbers is usable.
        if (SelectedKeyValues.Count() > 0) {
            if (seqs.Count() == 0) return;
            auto rows = Ops().GetADOrecsWithSeqNums(Rectype, seqs, "*");
            if (!rows) return;
            // frozen rows are closed history even when selected: only the open ones take part
            StringList open;
            const int seqId = SequenceFieldId(Rectype);
            for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
                if (!rows->IsFrozen()) open.Add(VarToStr(rows->TFldValue(seqId)));
            if (open.Count() < rows->RecordCount()) {
                if (open.Count() == 0) return;
                rows = Ops().GetADOrecsWithSeqNums(Rectype, open, "*");
            }
            if (rows) rows->Deduplicate(except, true);
            return;
        }
        // Without selected rows, the whole unfrozen history of each account is cleaned.
        if (Rectype != 12 && Rectype != 17) return;
        for (int i = 0; i < SelectionList.Count(); ++i) {
            const std::string acct = Trim(SelectionList[i]);
            if (acct.empty()) continue;
            if (auto rows = Ops().GetUnfrozenPfRecs(Rectype, acct, kLastWholeDay, "*")) rows->Deduplicate(except, true);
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

std::uint8_t TEngineCalcRecs::FillSelRowsForViewType(std::uint8_t AViewType, const Variant& AFillRowSrcPrimeVal,
                                                     const StringList& AFillFieldNamesList,
                                                     const Variant& AFillRecDestPrimeValsList, std::uint8_t) {
    using namespace calcgrid_detail;
    const std::uint8_t rt = AViewType;
    if (FieldDefTableForRecType(rt).empty() || PrimaryKeyFieldName(rt).empty()) return kFillNothing;
    const auto source = RowOfKey(Ops(), rt, AFillRowSrcPrimeVal);
    if (!source) return kFillNothing;

    // The named columns the rows can take: never a key, and never one the rows lack.
    const ByteSet keys = PrimaryKeyFieldSet(rt);
    std::vector<int> fields;
    ByteSet filled;
    for (int i = 0; i < AFillFieldNamesList.Count(); ++i) {
        const int id = FieldIdByName(rt, Trim(AFillFieldNamesList[i]));
        if (id <= 0 || id == SequenceFieldId(rt) || keys.Has(id) || filled.Has(id) || !source->TFindField(id)) continue;
        fields.push_back(id);
        filled.Include(id);
    }
    std::vector<int> bits;
    for (const auto& [fld, bit] : OverrideBitsOf(rt))
        if (filled.Has(FieldIdByName(rt, fld))) bits.push_back(bit);
    if (fields.empty()) return kFillNothing;

    std::vector<Variant> keysGiven;
    if (AFillRecDestPrimeValsList.IsArray()) {
        for (int i = AFillRecDestPrimeValsList.ArrayLowBound(); i <= AFillRecDestPrimeValsList.ArrayHighBound(); ++i)
            keysGiven.push_back(AFillRecDestPrimeValsList.ArrayGet(i));
    } else if (!AFillRecDestPrimeValsList.IsEmptyOrNull()) {
        keysGiven.push_back(AFillRecDestPrimeValsList);
    }
    const std::string sourceKey = VarToStr(source->TFldValue(FieldIdByName(rt, PrimaryKeyFieldName(rt))));

    // Every destination row takes the values, or none does.
    std::vector<std::unique_ptr<TADOrec>> changed;
    Ops().Atomically([&] {
        for (const Variant& key : keysGiven) {
            auto row = RowOfKey(Ops(), rt, key);
            // frozen rows are closed history: a fill passes them by
            if (!row || row->IsFrozen()) continue;
            if (VarToStr(row->TFldValue(FieldIdByName(rt, PrimaryKeyFieldName(rt)))) == sourceKey) continue;
            for (int id : fields)
                if (!row->SeTFld(id, source->TFld(id).AsVariant()))
                    throw Exception("The " + std::string(FieldNameById(rt, id)) + " of a selected " +
                                    std::string(RecTypeTableName(rt)) + " row could not be filled.");
            for (int bit : bits) row->SetCtrlBit(bit, source->GetCtrlBit(bit));
            row->UpdateBatch();
            changed.push_back(std::move(row));
        }
    });
    if (changed.empty()) return kFillNothing;
    if (!RecomputedAfterFill(rt)) return kFillDone;

    // The filled values stay written when their dependent values cannot be recomputed.
    try {
        Ops().Atomically([&] {
            for (auto& row : changed) {
                row->FsFirst();
                row->CalcRecFields(filled, false);
                row->UpdateBatch();
            }
        });
    } catch (const std::exception& e) {
        Callback().Progress(std::string("The filled rows were written; their dependent values were not recomputed: ") +
                            e.what());
        return kFillNotRecomputed;
    }
    return kFillDone;
}

}  // namespace qv
