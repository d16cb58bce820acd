// The in-memory record set of one type: construction from its view or a given base, reads and writes
// by field id, navigation, the filter stack, control bits and the look-up by sequence number.
#include "schema/fsv_CDSrec.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/TGlobalBL.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fs_Types.h"

namespace qv {

namespace {

// Types kept in sequence order, whose highest number is read at construction.
constexpr ByteSet kCdsSeqOrderedTypes{5, 6, 7, 10, 11, 14, 27, 28, 29};
// Positions and batch positions keep their control bits as a non-negative number.
constexpr ByteSet kCdsAbsCtrlBitTypes{14, 102};
// The index name prefix of the sequence order.
constexpr std::uint8_t kCdsSeqIndexPrefix = 1;

// The factor and rate columns a new row starts at 1.
struct CdsOneFields {
    std::uint8_t rectype;
    std::array<std::string_view, 7> columns;  // empty names end the list
};
constexpr std::array<CdsOneFields, 10> kCdsInsertOnes{{
    {4, {"ATB_XRate", "ATB_PriceFactor"}},
    {5, {"ARC_ReconXRate", "ARC_PFXRate"}},
    {6, {"AAL_AllocationXrate"}},
    {12, {"PTR_XRate", "PTR_PriceFactor"}},
    {14, {"PPO_XRate", "PPO_PriceFactor"}},
    {19, {"SLF_PriceFactor", "SLF_FedTaxFactor", "SLF_LocalTaxFactor", "SLF_VolumeDivisor", "SLF_MarginFactor",
          "SLF_MgmtFeeFactor"}},
    {21, {"SLT_PriceFactor", "SLT_VolumeDivisor", "SLT_FeeFactor", "SLT_CashFactor", "SLT_MarginFactor",
          "SLT_FedTaxFactor", "SLT_LocalTaxFactor"}},
    {101, {"ABV_XRate"}},
    {102, {"ABP_PriceFactor", "ABP_XRate"}},
    {103, {"ATD_PriceFactor"}},
}};

std::unique_ptr<MemDataSet> CdsBaseFromView(std::uint8_t rectype) {
    tTableInfoObj info;
    info.TableType = rectype;
    const TFieldIdList keys = PrimaryKeyFieldList(rectype);
    TGlobalBL& cache = TheGlobalBL();
    std::unique_ptr<MemDataSet> base = cache.CreateCDSFromTableInfo(info, keys.IsEmpty() ? nullptr : keys.Data(), true);
    if (!base)
        throw Exception("The in-memory rows of record type " + std::to_string(rectype) +
                        " cannot be made: " + cache.QVBL_GetLastError());
    return base;
}

}  // namespace

// ---- construction

TCDSrec::TCDSrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRectype, MemDataSet* iBaseCDS, bool AssignData)
    : Rectype(iRectype), FsvOps(iFsvOps), BaseCDS(iBaseCDS), AssignedData(AssignData) {
    if (!BaseCDS) {
        owned_base_ = CdsBaseFromView(Rectype);
        BaseCDS = owned_base_.get();
        FreeBaseCDSonExit = true;
    }
    if (AssignData) {
        CopyDataFrom(*BaseCDS);
        // the copy keeps what a second cursor would: captions and writability
        for (int i = 0; i < FieldCount() && i < BaseCDS->FieldCount(); ++i) {
            Fields(i).SetDisplayLabel(BaseCDS->Fields(i).DisplayLabel());
            Fields(i).SetReadOnly(BaseCDS->Fields(i).ReadOnly());
        }
        SetFilter(BaseCDS->Filter());
        SetFiltered(BaseCDS->Filtered());
    } else {
        CloneCursor(*BaseCDS, false);
    }
    if (iBaseCDS) SetIndexName(iBaseCDS->IndexName());

    if (kCdsSeqOrderedTypes.Has(Rectype)) {
        StringList seqField;
        seqField.Add(std::string(SequenceFieldName(Rectype)));
        SetCDSIndexOnFields(kCdsSeqIndexPrefix, this, &seqField, 0, false);
        Last();
        if (!IsEmpty()) CurMaxSequenceNo = FieldByName(seqField[0]).AsLargeInt();
    }
}

TCDSrec::~TCDSrec() = default;

// ---- reads and writes

Field& TCDSrec::TFld(int FldId) { return FieldByName(FieldNameById(Rectype, FldId)); }

Variant TCDSrec::TFldValue(int FldId, int Size) {
    if (IsEmpty()) return Variant::Null();
    Field& f = TFld(FldId);
    // text is not cut and a NULL Boolean stays Null
    if (IsTextType(f.DataType())) return Variant(f.AsString());
    return FieldValueByType(f, Size);
}

void TCDSrec::SeTFld(int FldId, const Variant& Value) {
    FsEdit();
    const bool opened = NeedToPost;
    try {
        TFld(FldId).SetAsVariant(Value);
        FsPost();
    } catch (...) {
        // an edit opened here leaves nothing half-done behind
        if (opened) Cancel();
        NeedToPost = false;
        throw;
    }
}

void TCDSrec::FsEdit() {
    if (State() == dsEdit || State() == dsInsert) {
        NeedToPost = false;
        return;
    }
    Edit();
    NeedToPost = true;
}

void TCDSrec::FsPost() {
    const bool owed = NeedToPost;
    NeedToPost = false;
    if (owed) Post();
}

void TCDSrec::FsInsert(bool AtEnd) {
    if (AtEnd) Append();
    else Insert();
    for (const CdsOneFields& entry : kCdsInsertOnes) {
        if (entry.rectype != Rectype) continue;
        for (std::string_view column : entry.columns)
            if (Field* f = column.empty() ? nullptr : FindField(column)) f->SetAsFloat(1.0);
    }
    if (Rectype == 19)
        if (Field* f = FindField("SLF_MaxStalePriceDays")) f->SetAsInteger(0);
}

void TCDSrec::FsDelete() {
    if (!IsEmpty()) Delete();
}

Bookmark TCDSrec::FsBookmark() const {
    if (Bof() || Eof()) return {};
    return GetBookmark();
}

void TCDSrec::FsGoToBM(const Bookmark& FsBM, bool EofIfBlankBM) {
    if (!FsBM.Empty()) {
        GotoBookmark(FsBM);
    } else if (EofIfBlankBM) {
        Last();
        Next();
    } else {
        First();
    }
}

void TCDSrec::SetNextSeqNumber(int FldId) {
    if (FldId <= 0 || !IsSequenceNumberedRecType(Rectype)) return;
    Field& f = TFld(FldId);
    FsEdit();
    const bool wasReadOnly = f.ReadOnly();
    f.SetReadOnly(false);
    try {
        f.SetAsLargeInt(CurMaxSequenceNo + 1);
    } catch (...) {
        f.SetReadOnly(wasReadOnly);
        throw;
    }
    f.SetReadOnly(wasReadOnly);
    ++CurMaxSequenceNo;
    FsPost();
}

// ---- filters

void TCDSrec::PushFilter(std::string_view NewFilter) {
    Bookmark returnTo;
    if (!NewFilter.empty()) returnTo = GetBookmark();
    const bool applied = PushFilterLevel(*this, FilterList, NewFilter);
    FilterList.back()->OrigIndexName = IndexName();
    if (applied && !returnTo.Empty() && !IsEmpty() && BookmarkValid(returnTo)) {
        try {
            GotoBookmark(returnTo);
        } catch (const std::exception&) {
            // the row the filter starts on stays current
        }
    }
}

void TCDSrec::PopFilter(bool RestoreBM) {
    const std::unique_ptr<TFilterRec> level = PopFilterLevel(*this, FilterList);
    if (!level || !RestoreBM) return;
    SetIndexName(level->OrigIndexName);
    if (!IsEmpty() && BookmarkValid(level->OrigBM)) GotoBookmark(level->OrigBM);
}

// ---- control bits

bool TCDSrec::GetCtrlBit(int BitFldId) {
    const int id = ProgCtrlBitsFieldId(Rectype);
    const Field* f = id > 0 ? FindField(FieldNameById(Rectype, id)) : nullptr;
    return f && IsBitSet(f->AsInteger(), BitFldId);
}

void TCDSrec::SetCtrlBit(int BitFldId, bool SetToOn) {
    const int id = ProgCtrlBitsFieldId(Rectype);
    Field* f = id > 0 ? FindField(FieldNameById(Rectype, id)) : nullptr;
    if (!f) return;
    FsEdit();
    std::int32_t bits = SetOrClearBit(f->AsInteger(), BitFldId, SetToOn);
    // widened first so that the lowest number stays itself, as a 32-bit absolute value does
    if (kCdsAbsCtrlBitTypes.Has(Rectype)) bits = static_cast<std::int32_t>(std::llabs(static_cast<long long>(bits)));
    f->SetAsInteger(bits);
}

// ---- look-up by sequence number

Variant TCDSrec::GetFldValueForSeqNum(int FldId, std::int64_t SeqNum) {
    const bool wasFiltered = Filtered();
    const Bookmark here = GetBookmark();
    PushFilter(BuildFieldCondition(Rectype, 1, kSqlOpEquals, std::to_string(SeqNum)));
    const auto restore = [&] {
        PopFilter(true);
        // a filter text that was switched off stays off
        if (Filtered() != wasFiltered) {
            SetFiltered(wasFiltered);
            if (BookmarkValid(here)) GotoBookmark(here);
        }
    };
    Variant value;
    try {
        value = TFldValue(FldId);  // Null when no row matches
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return value;
}

}  // namespace qv
