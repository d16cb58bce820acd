// Duplicate removal: rows equal on every column but the ignored ones.
#include <cmath>
#include <thread>
#include <vector>

#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Strings.h"
#include "schema/FsvOpsIntf.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace {

// The fields duplicate removal does not compare, beyond the caller's and the sequence.
ByteSet DedupIgnoredFields(int rectype) {
    switch (rectype) {
        // trade price, price factor, exchange rates, balances, holding period, wash-sale id, settle days,
        // local amounts and the program's flags; trade id, counterparty, status, transaction currency
        // and import source are compared
        case 12: return (ByteSet{12, 13, 19, 22, 23} | ByteSet::Range(26, 55)) - ByteSet{50, 51, 52, 53, 55};
        case 4: return (ByteSet::Range(23, 26) | ByteSet::Range(49, 59)) - ByteSet{52, 55, 58, 59};
        default: return {};
    }
}

// The date the table must be recomputed from when a row of the type is removed; empty: today.
std::string_view DedupDateColumn(int rectype) {
    switch (rectype) {
        case 4: return "ATB_ExecDate";
        case 6: return "AAL_AllocationDate";
        case 7: return "AFR_EffectiveDate";
        case 8: return "ANT_CreateDate";
        case 10: return "AIR_Date";
        case 11: return "ATX_Date";
        case 12: return "PTR_Date";
        case 17: return "PFT_Date";
        case 22: return "SNH_Date";
        case 23: return "SPH_Date";
        case 24: return "SDH_Date";
        case 25: return "SFH_Date";
        default: return {};
    }
}

// Amounts within a cent, floats within half a thousandth and dates on the same day count as equal.
bool SameDedupValue(const Variant& a, const Variant& b, TFieldType type) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
    switch (type) {
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd: return std::fabs(a.AsDouble() - b.AsDouble()) < 0.01;
        case ftFloat: return std::fabs(a.AsDouble() - b.AsDouble()) < 0.0005;
        case ftDate:
        case ftDateTime:
        case ftTimeStamp: return std::floor(a.AsDate()) == std::floor(b.AsDate());
        default: return a == b;
    }
}

}  // namespace

Variant TADOrec::Deduplicate(const ByteSet& ExceptFlds, bool UpdBatch) {
    Variant result = Variant::Null();
    if (!IsOnRecord()) return result;

    ByteSet ignored = ExceptFlds | DedupIgnoredFields(Rectype);
    if (!SequenceFieldName(Rectype).empty()) ignored.Include(1);
    std::vector<int> compared;
    std::vector<TFieldType> types;
    std::string sort;
    for (int i = 0; i < FieldCount(); ++i) {
        const Field& f = Fields(i);
        if (ignored.Has(FieldIdByName(Rectype, f.FieldName()))) continue;
        compared.push_back(i);
        types.push_back(f.DataType());
        sort += (sort.empty() ? "" : " ASC, ") + f.FieldName();
    }
    const auto rowValues = [&] {
        std::vector<Variant> values;
        values.reserve(compared.size());
        for (int col : compared) values.push_back(Fields(col).AsVariant());
        return values;
    };
    const auto sameRow = [&](const std::vector<Variant>& a, const std::vector<Variant>& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!SameDedupValue(a[i], b[i], types[i])) return false;
        return true;
    };

    {
        // The caller's order comes back however the walk ends.
        struct SortRestorer {
            TADOrec& rec;
            std::string sort;
            ~SortRestorer() {
                try {
                    rec.SetSort(sort);
                } catch (...) {
                }
            }
        } restorer{*this, Sort()};
        if (!sort.empty()) sort += " ASC";
        SetSort(sort);

        TIOCallBackType* callback = FsvOps ? FsvOps->CallBackObj() : nullptr;
        FsFirst();
        std::vector<Variant> kept = rowValues();
        if (!Eof()) Next();
        while (!EoforEmpty()) {
            std::vector<Variant> current = rowValues();
            if (!sameRow(kept, current)) {
                kept = std::move(current);
                Next();
                continue;
            }
            std::this_thread::yield();
            if (Rectype == 12 && callback)
                callback->Progress(" Dup found for " + FormatUserDate(FieldByName("PTR_Date").AsDateTime()) + " " +
                                   FieldByName("PTR_Symbol").AsString());
            if (result.IsNull()) {
                const std::string_view column = DedupDateColumn(Rectype);
                result = Variant::FromDate(column.empty() ? std::floor(TheClock().Now())
                                                          : FieldByName(column).AsDateTime());
            }
            if (Rectype == 12) {
                if (TPFXcalcsIntf* calcs = FsvOps ? FsvOps->PFXcalcs() : nullptr)
                    calcs->PerturbNextPPOforSymbol(FieldByName("PTR_ClientAccountNumber").AsString(),
                                                   FieldByName("PTR_Symbol").AsString(),
                                                   FieldByName("PTR_Date").AsDateTime(),
                                                   IsTacSimpleCash(TacFromCode(FieldByName("PTR_TAC").AsString())));
                // The kept row's positions must be recomputed too.
                const Bookmark duplicate = GetBookmark();
                Prior();
                Edit();
                FieldByName("PTR_Perturbed").SetAsBoolean(true);
                Post();
                GotoBookmark(duplicate);
            }
            if (RecordCount() > 1 && !Eof()) Delete();
            if (Eof() || Bof()) break;
        }
    }
    if (!result.IsNull() && UpdBatch) UpdateBatch();
    return result;
}

}  // namespace qv
