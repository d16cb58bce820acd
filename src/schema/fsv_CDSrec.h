#pragma once
// Rows held in memory for the calculation subsystems:
// - TCDSrec: an in-memory data set of one record type, read and written by field id, numbered by
//   sequence, with temporary subtotal and grand-total rows, and able to write its rows back into
//   the data set it was copied from;
// - TXDSrec: one record under change that answers for its old and its new version, from a data set
//   with a change log, from two record sets or from a name=value list;
// - TCDScalcs: the base of the grid-calculation objects, with its hooks, its hidden-field rule and
//   the export of a data set to text, standard or by an .xdi export layout.
// Each object is used by the thread that made it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ByteSet.h"
#include "foundation/QVTypes.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class Connection;
class Stream;
class StringList;
class TFsvOpsIntf;
class TIOCallBackType;
class TObjectList;

class TCDSrec : public MemDataSet {
public:
    // Without a base, a base is built from the type's view (primary index on the type's key list,
    // captions applied) and freed with this object. With AssignData the base's rows are copied
    // (with its filter text and filtering state); otherwise this is a second cursor over the base's
    // rows. A given base passes on its index name. Sequence-ordered types end on their last row with
    // CurMaxSequenceNo set from it.
    TCDSrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRectype, MemDataSet* iBaseCDS, bool AssignData);
    ~TCDSrec() override;

    virtual void CalcRecFields(const ByteSet& /*FldSet*/, bool /*DoAllRecs*/) {}

    MemDataSet* GetBaseCDS() const { return BaseCDS; }
    // The column of the field id; the data-access layer's "Field 'X' not found" when absent.
    Field& TFld(int FldId);
    // Null on no row; NULL text reads "", NULL numbers and dates 0; a byte block takes Size.
    Variant TFldValue(int FldId, int Size = 0);
    // FsEdit, assign, FsPost; errors propagate.
    void SeTFld(int FldId, const Variant& Value);
    // Enters edit state (owing a post) unless already editing or inserting, which owes none.
    void FsEdit();
    void FsPost();
    // Inserts (or appends) and sets the type's factor and rate fields to 1.0.
    void FsInsert(bool AtEnd);
    void FsAppend() { FsInsert(true); }
    // Deletes the current row and stays on the one that followed it (past the end after the last).
    void FsDelete();
    // Empty at the beginning or past the end.
    Bookmark FsBookmark() const;
    // An empty bookmark moves past the end (EofIfBlankBM) or before the start.
    void FsGoToBM(const Bookmark& FsBM, bool EofIfBlankBM);
    // Writes CurMaxSequenceNo + 1 into the field for sequence-numbered types; nothing otherwise.
    void SetNextSeqNumber(int FldId);

    void PushFilter(std::string_view NewFilter);
    void PopFilter(bool RestoreBM);
    int FilterDepth() const { return static_cast<int>(FilterList.size()); }

    bool GetCtrlBit(int BitFldId);
    void SetCtrlBit(int BitFldId, bool SetToOn);

    // The field's value on the row of that sequence number, or Null; the filter and position are kept.
    Variant GetFldValueForSeqNum(int FldId, std::int64_t SeqNum);
    // Writes this copy's rows back into the base (only for a copy made with AssignData).
    void UpdateBaseDataSet();
    // Temporary subtotal rows at each change of the break fields and, with AppendGT, a grand-total
    // row; the rows then go back to the base. True (nothing done) for an empty data set, else false.
    bool InsertGenericTempSubTotRecs(int BreakFld1, int BreakFld2, std::string_view BreakSTstr, bool AppendGT,
                                     const ByteSet& ReqFldSet, const ByteSet& StFldSet,
                                     const ByteSet& BreakSTStrSet);

    std::int64_t CurMaxSequenceNo = 0;
    std::uint8_t Rectype = 0;
    TFsvOpsIntf* FsvOps = nullptr;   // not owned
    MemDataSet* BaseCDS = nullptr;   // owned here when FreeBaseCDSonExit
    bool FreeBaseCDSonExit = false;
    bool AssignedData = false;
    std::vector<std::unique_ptr<TFilterRec>> FilterList;
    bool NeedToPost = false;

private:
    std::unique_ptr<MemDataSet> owned_base_;
};

using enum TXDSValueType;

class TXDSrec {
public:
    // Keeps the references (none owned).
    TXDSrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRectype, TADOrec* iOldADOrec, TADOrec* iNewADOrec,
            TUpdateKind iUpdateKind, DataSet* iOldCDS, StringList* iNewValueList);

    bool IsEmpty() const;
    // The old, new or new-else-old value converted to the field's type; DefaultVal for empty or Null.
    Variant XFldValue(int FldId, TXDSValueType ValueType, const Variant& DefaultVal);
    Variant TFldValue(int FldId) { return XFldValue(FldId, vtNewOrOldValue, Variant()); }
    bool XGetCtrlBit(int BitFldId, TXDSValueType ValueType, std::int32_t OldCtrlVal);
    bool GetCtrlBit(int BitFldId) { return XGetCtrlBit(BitFldId, vtValue, 0); }
    bool FieldsChanged(const ByteSet& FieldSet);
    // Sets the new value (filling the match-key defaults of sequence-numbered types).
    void SetFld(int FldId, const Variant& Value);
    // The column in OldCDS, else in NewADOrec, else nullptr.
    Field* GetTFld(int FldId);

    DataSet* OldCDS = nullptr;
    TADOrec* OldADOrec = nullptr;
    TADOrec* NewADOrec = nullptr;
    TUpdateKind UpdateKind = ukModify;
    TFsvOpsIntf* FsvOps = nullptr;
    std::uint8_t Rectype = 0;
    StringList* NewValueList = nullptr;
};

class TCDScalcs : public TObject {
public:
    // Without a facade, makes one for LogInUserId (CreateFsvOps) and a database callback on
    // AQVDBConnection, joins them and owns both; a callback failure propagates.
    TCDScalcs(std::uint8_t iRectype, std::int64_t iCloseRecSeq, MemDataSet* iBaseCDS, std::int8_t iCmd,
              TFsvOpsIntf* iFsvOps, std::string_view LogInUserId, Connection* AQVDBConnection);
    ~TCDScalcs() override;

    // Hooks of the grid-calculation objects; the base does nothing.
    virtual int GetSpecialCmdLbl(int FrmViewId, int SpViewID, int& LabelNo);
    virtual int ExecSpecialCmd(int FrmViewId, int SpViewID, const Variant& SpViewSelRecFldVal, int SpecialActionId);
    virtual int RecalcFieldsOnUserEdit(int FrmViewId, int SpViewID, const Variant& SpViewSelRecFldVal,
                                       std::string_view EditFieldName);
    virtual std::unique_ptr<TObjectList> GetColorSchemeList();
    virtual std::unique_ptr<StringList> GetColorApplyFieldList();
    virtual int RefreshSpViewData();

    ByteSet GetHiddenFldsSet(int TrgRecType, int ActionType);
    std::string GetExportCaption() const { return "Export Record"; }
    // "Standard (quote/comma delimited)" and a file=caption line per usable .xdi layout of the
    // scripts folder and of AUserScriptFilePath.
    StringList& GetExportSpecList(std::string_view AUserScriptFilePath);
    // Writes CDSrecs into the stream: 0 done, 1 an error stopped it (the lines so far stay).
    int CDSExport(Stream& FStream, std::string_view ExportFspec);

    std::uint8_t CDSRType = 0;
    TFsvOpsIntf* FsvOps = nullptr;
    TIOCallBackType* SrvDBCallBack = nullptr;
    bool NeedToFreeFsvOps = false;
    std::int64_t CloseRecSeqNum = 0;
    MemDataSet* CDSrecs = nullptr;  // not owned
    std::int8_t Cmd = 0;
    std::unique_ptr<StringList> ExportSpecList;
    std::string ScriptFilePath;  // ends in a path separator

private:
    std::unique_ptr<TIOCallBackType> owned_callback_;
    std::unique_ptr<TFsvOpsIntf> owned_ops_;
};

}  // namespace qv
