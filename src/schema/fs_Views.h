/*
 * Supplies the field sets, column order, field settings and header hints of each record type
 * through subclasses of TTabBase, and a factory that picks the subclass by record number. The
 * factory hands the table info and the init flag to TTabBase::Create and returns the view to the
 * caller, who then works through the base's virtual methods. LoadFieldSets has run by then;
 * GetFldOrderAndCaption is called on the loaded view. The subclasses add no data members, so what
 * they load is kept in the state of TTabBase.
 */
#pragma once
// The per-table views: one class per record type that has a view, each in its own unit (fs_ + code +
// view). Record type 106 reuses the batch-position view's data; 104 and the user and report-scheduling
// types have none. TTabBase::Create builds them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "schema/fs_TabView.h"

namespace qv {

// Record type 1, clients.
class TCDTTabBase : public TTabBase {
public:
    // This needs the complete object. A virtual call made while the TTabBase constructor is still
    // running would reach the base's version, not this one.
    void LoadFieldSets() override;
    // It must also work on a view created with a null tableInfo. Such a cached view of record
    // types 1 to 11 returns 1 here and then holds the same required fields, and as many pick
    // fields, as a view built for a table.
    int GetFldOrderAndCaption() override;
    // Name and caption are neighbours of one type, and so are number and order, so swapped
    // arguments still compile. FldNum is the field's id, while Order is its column: CDT_CellPhone,
    // for one, stands in column 15 whatever its id. The two views do not own their text, so
    // anything kept after the call needs a copy.
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    // Twelve client fields, among them ids 1 to 4, have a hint of their own; for the rest the
    // result equals that of TTabBase::GetColHdrHint.
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    // Friendship is not inherited, so each view class names TTabBase itself. The protected label
    // does not decide who may use the inherited constructors: they keep the access they have in
    // the base.
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 2, client beneficiaries.
class TCBFTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    // The share of a beneficiary, CBF_BenefPercentage, ends up limited to 0..100.
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 3, accounts.
class TADTTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    // Account fields are registered in id order, so the entry at index 0 of the table's field list
    // is field 1 and the entry at index 122 is field 123. Code that indexes the list by id minus
    // one depends on this.
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 4, transaction blotter.
class TATBTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    // The local-currency fields, such as ATB_LocalAmt and ATB_XRate, are registered like the
    // others but start out hidden. They still take up column positions.
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 5, reconciliation.
class TARCTabBase : public TTabBase {
public:
    // Unlike the client and account views, this one does not override GetColHdrHint, so a call
    // through a TTabBase pointer gives the base's hint for each of its fields.
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 6, allocations.
class TAALTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    // Not each numeric field has a range: AAL_MinHoldPeriod keeps 0 for both minimum and maximum,
    // while AAL_AllocationPct may go down to -100.
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 7, fee rates.
class TAFRTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    // For the fee rates the result matches the base's hint for each field, although the method is
    // overridden here.
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 8, account notes.
class TANTTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 9, sub-accounts.
class TASATabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 10, interest rates.
class TAIRTabBase : public TTabBase {
public:
    // The columns of this view share one width, 70, without the widening that upper-case columns
    // get in the reconciliation view.
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 11, tax rates.
class TATXTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    // The holding-period fields, such as ATX_LTGainsHoldMons, accept 0..999, whereas
    // ATX_CrossDeductions may run from -999 to 9999.
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 12, transactions.
class TPTRTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    // FldId and FldName describe the same field, so a caller passes a matching pair: the id that
    // belongs to the name within this record type.
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 13, valuations.
class TPVLTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    // The method is const, so asking for a hint cannot change the view's own members. The const is
    // also part of the signature: without it the override would not match and the compiler would
    // reject it.
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 14, positions.
class TPPOTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    // The hint comes back as a string of its own, so it stays valid after the view is destroyed.
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 15, portfolio securities.
class TPLSTabBase : public TTabBase {
public:
    // The field sets belong to one record type: an id is only meaningful together with its type,
    // so sets must not be copied between views by number.
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 16, fund accounts.
class TPFATabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 17, fund transactions.
class TPFTTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    // The override keyword ties this signature to the base's. Changing a parameter there breaks
    // the build in each class that declares the method, instead of quietly leaving an unrelated
    // overload behind.
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 18, fund classes.
class TPFCTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 19, securities.
class TSLFTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 20, security statistics.
class TSLCTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 21, security types and categories.
class TSLTTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 22, security notes and news.
class TSNHTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;
    // No class after this one overrides the hints; from price history to record type 106 the
    // base's version applies.
    std::string GetColHdrHint(int FldId, std::string_view FldName) const override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 23, price history.
class TSPHTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 24, distribution history.
class TSDHTabBase : public TTabBase {
public:
    // A caller that got this view from the factory need not run it again, since creation has
    // already done so.
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 25, financials history.
class TSFHTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 26, mutual-fund profiles.
class TSMFTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 27, custodian realized gains.
class TCRGTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    // Views are held and deleted through a TTabBase pointer, which relies on the base having a
    // virtual destructor.
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 28, custodian open lots.
class TCOLTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 29, fund ledger.
class TPFLTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 30, fund shares.
class TPFSTabBase : public TTabBase {
public:
    // Type 30 ends the first run of numbers. The next view is type 100, and the numbers between
    // have no class.
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 100, tax lots.
class TPTLTabBase : public TTabBase {
public:
    // A type of the upper group is created just like the lower ones: its number, 100 here, still
    // fits the byte that TTabBase::Create receives.
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 101, batch valuations.
class TABVTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 102, batch positions.
class TABPTabBase : public TTabBase {
public:
    // TWHSTabBase inherits this method and the two below without overriding them, so a change made
    // for record type 102 also changes record type 106.
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    // When this runs for a TWHSTabBase object, the view was created as type 106, not 102. Code
    // here that looks up fields by a fixed record type therefore acts on 102 for both.
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 103, trades generation.
class TATDTabBase : public TTabBase {
public:
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 105, management fees.
class TMFETabBase : public TTabBase {
public:
    // The number before this one, 104, has no class. Adding one takes a case in the factory and a
    // change to HasViewClass, which excludes 104 by name.
    void LoadFieldSets() override;
    int GetFldOrderAndCaption() override;
    tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) override;

protected:
    friend class TTabBase;
    using TTabBase::TTabBase;
};

// Record type 106: the batch-position view's data and rules.
class TWHSTabBase : public TABPTabBase {
protected:
    // TTabBase's friendship with TABPTabBase does not pass down to this class, so it is declared
    // again. The constructors come through two steps, since TABPTabBase itself inherits them from
    // TTabBase.
    friend class TTabBase;
    using TABPTabBase::TABPTabBase;
};

// Whether a record type has a view class: 1..30, 100..103, 105, 106.
bool HasViewClass(int recType);
// A new view of the type's class (LoadFieldSets run); nullptr for a type without one.
std::unique_ptr<TTabBase> CreateTabBaseForRecType(int recType, tTableInfoObj* tableInfo, bool isInitInfo);

// Bits 8, 10 and 11 of PTR_ProgCtrlBits: the valuation engine tests transaction rows against them.
inline constexpr std::int32_t kPTRValuationCtrlBits = 3328;

}  // namespace qv
