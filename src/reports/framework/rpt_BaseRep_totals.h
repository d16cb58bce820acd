#pragma once
// Per-row and per-subtotal state of a report logic object: record objects, the subtotal record
// objects keyed by the group values of the current row, and the running totals per footer band.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

namespace qv {

class TBaseReport;
class TppBand;
class TppReport;
class TCFlist;

class TRptRecObj : public TObject {
public:
    explicit TRptRecObj(TBaseReport* iRptLogic);
    ~TRptRecObj() override;
    TRptRecObj(const TRptRecObj&) = delete;
    TRptRecObj& operator=(const TRptRecObj&) = delete;

    TBaseReport* RptLogic;      // borrowed
    TppBand* ObjBand = nullptr;  // set by the logic that creates the object
    bool IsDetailRptObj = true;
    bool PeriodCalcsDone = false;
    std::string STIdentStr;
    std::int32_t STCount = 0;
    std::string CurAcct;
    std::string Symbol;
    TDateTime StartDate = 0;
    TDateTime EndDate = 0;
    std::uint16_t ColNumber = 0;

    virtual void ResetVariables(bool ExcludeCumulativeVars);
    virtual void Accumulate(TRptRecObj* aRptRecObj);
    virtual Variant GetFldValue(int RptFldId, double ZeroValue);
    virtual bool ComputeRec(StringList* Params);

    // How the subtotal list treats this object. Whether it frees the object when it goes (a period
    // record that stands for a subtotal row is freed by its own family); and the cash-flow list to
    // empty once a detail record has been accumulated, nullptr for none (asked only once
    // PeriodCalcsDone is set).
    virtual bool FreedBySubTotLists(bool IsGrandTotal) const;
    virtual TCFlist* CFlistToEmptyAfterAccumulate();
};

// A string list that can stand as the object of another list's entry (the band lists of the
// totals; the subtotal list frees such entries with their own objects).
class TStrListObj : public TObject, public StringList {
public:
    using StringList::StringList;
};

// Strings are subtotal ident strings; objects the record objects registered under them. The list
// frees what it holds when it goes (see the destructor).
class TSubTotLists : public TObject, public StringList {
public:
    static constexpr const char* kGrandTotalsIdent = "grandtots_line";

    explicit TSubTotLists(TBaseReport* iRptLogic);
    ~TSubTotLists() override;
    TSubTotLists(const TSubTotLists&) = delete;
    TSubTotLists& operator=(const TSubTotLists&) = delete;

    TRptRecObj* GrTotRecObj = nullptr;  // also the entry "grandtots_line"
    TBaseReport* RptLogic;

    void AddDetailRptRecObj(TRptRecObj* DetailRecObj, bool IsClosed);
    // The idents of the current row up to the band's level (the caller owns the list).
    std::unique_ptr<StringList> GetCurSTIdentListforBand(TppBand* ObjBand, TRptRecObj* RptRecObj,
                                                         std::string& STIdentStr);
    virtual TRptRecObj* GetSubTotRptRecObjForBand(TppBand* ObjBand, std::string& STIdentStr);
    TRptRecObj* GetSubTotRptRecObjForSTIdentStr(const std::string& STIdentStr);
    // A new record object for a group band, always the list's: registered under the row's outermost
    // ident when that one is free and under the band level's ident. nullptr for the summary band,
    // whose copy CreateGrandTotalCopy makes.
    TRptRecObj* CreateSubTotRptRecObjForBand(TppBand* ObjBand);
    // A new record object of the summary band holding the grand total; the caller's.
    std::unique_ptr<TRptRecObj> CreateGrandTotalCopy();

private:
    TRptRecObj* Register(const std::string& ident, std::unique_ptr<TRptRecObj> obj);
};

// Strings are band names (group footers in group order, then the summary band); objects the
// running totals of that band (a TStrListObj), one text per entry of TotNamesList.
class TTotalsList : public StringList {
public:
    TTotalsList(TppReport* ippMainRpt, const StringList* CustFldsList);
    ~TTotalsList();
    TTotalsList(const TTotalsList&) = delete;
    TTotalsList& operator=(const TTotalsList&) = delete;

    StringList TotNamesList;  // RptFldId=DBFieldIdStr of each numeric field

    void ClearData(int GroupId);
    void CumulateField(int ListIdx, const Variant& Value);
    Variant GetTotalValue(TppBand* Band, int RptFldId);
};

}  // namespace qv
