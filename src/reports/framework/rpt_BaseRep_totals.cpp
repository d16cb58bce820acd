/*
 * Keeps the subtotals of a report while its rows go by. The subtotal list turns the break values
 * of the current row into ident strings, finds or creates a record object for each ident, and adds
 * the detail record to those objects and to the grand total. Bands look up their object through
 * the same idents, so the data set must still stand on a row of the group when they ask. The
 * totals list works apart from this and keeps a sum per band and numeric field as text. The
 * subtotal list calls the report logic even while it is destroyed, so the logic must outlive it.
 */
#include "reports/framework/rpt_BaseRep_totals.h"

#include <memory>
#include <unordered_set>
#include <utility>

#include "finops/CalcsIntf.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Format.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/fs_Types.h"

namespace qv {

// ---- TRptRecObj

TRptRecObj::TRptRecObj(TBaseReport* iRptLogic) : RptLogic(iRptLogic) {}

// Only the borrowed pointers are dropped here; neither the logic nor the band is freed.
TRptRecObj::~TRptRecObj() {
    RptLogic = nullptr;
    ObjBand = nullptr;
}

// The base object has no totals to clear, so the argument is ignored and just the period flag goes
// back to false.
void TRptRecObj::ResetVariables(bool) { PeriodCalcsDone = false; }

void TRptRecObj::Accumulate(TRptRecObj*) {}

// Reads the column from the current row of the logic's data set, not from anything stored here, so
// the answer changes as the data set moves.
Variant TRptRecObj::GetFldValue(int RptFldId, double) {
    return RptLogic ? RptLogic->GetRptDataSetDBFldValue(RptFldId) : Variant::Null();
}

bool TRptRecObj::ComputeRec(StringList*) { return true; }

// By default the list owns what is registered in it; an override that returns false must see to
// the object's deletion elsewhere.
bool TRptRecObj::FreedBySubTotLists(bool) const { return true; }

TCFlist* TRptRecObj::CFlistToEmptyAfterAccumulate() { return nullptr; }

// ---- TSubTotLists

TSubTotLists::TSubTotLists(TBaseReport* iRptLogic) : RptLogic(iRptLogic) {
    TppBand* summary = RptLogic->ppMainRpt ? RptLogic->ppMainRpt->SummaryBand() : nullptr;
    // The grand total is the first entry, at index 0. Without a main report it is created with a
    // null band.
    GrTotRecObj = Register(kGrandTotalsIdent, RptLogic->CreateNewRptRecObj(summary, 0, 0));
}

namespace rpt_BaseRep_totals_detail {

// Frees a list's objects from the last entry: record objects as they ask, string lists with their
// own objects first; anything else is left and logged.
// An object registered under two idents is handled once.
void FreeEntries(StringList& list, TBaseReport* logic, const TRptRecObj* grandTotal,
                 std::unordered_set<const TObject*>& done) {
    // Runs backwards because each pass takes an entry out, which would shift the indexes still to
    // come in a forward loop.
    for (int i = list.Count() - 1; i >= 0; --i) {
        TObject* obj = list.Objects(i);
        // The insert fails for a pointer already seen. An object registered under both an outer
        // and an inner ident is therefore deleted once, and its second entry is merely removed.
        if (!obj || !done.insert(obj).second) {
            list.Extract(i);
            continue;
        }
        if (auto* rec = dynamic_cast<TRptRecObj*>(obj)) {
            list.Extract(i);
            // The temporary unique_ptr deletes the object at the end of this statement. The entry
            // was extracted first, so the list does not hold a dangling pointer.
            if (rec->FreedBySubTotLists(rec == grandTotal)) std::unique_ptr<TRptRecObj>{rec};
        } else if (auto* sub = dynamic_cast<TStrListObj*>(obj)) {
            // The nested list shares the same set, so an object that appears in both lists is
            // still handled once.
            FreeEntries(*sub, logic, grandTotal, done);
            list.Extract(i);
            std::unique_ptr<TStrListObj>{sub};
        } else {
            if (logic) logic->WriteToReportLog("Unknown Obj. in TSubTotLists");
            list.Extract(i);
        }
    }
}

}  // namespace rpt_BaseRep_totals_detail

TSubTotLists::~TSubTotLists() {
    if (RptLogic) RptLogic->WriteToReportLog("TSubTotLists.Destroy");
    std::unordered_set<const TObject*> done;
    rpt_BaseRep_totals_detail::FreeEntries(*this, RptLogic, GrTotRecObj, done);
    GrTotRecObj = nullptr;
    if (RptLogic) RptLogic->WriteToReportLog("TSubTotLists.Destroy done");
}

// Ownership passes from the unique_ptr to the list entry; the returned pointer is borrowed. A null
// object adds no entry.
TRptRecObj* TSubTotLists::Register(const std::string& ident, std::unique_ptr<TRptRecObj> obj) {
    if (!obj) return nullptr;
    TRptRecObj* raw = obj.release();
    AddObject(ident, raw);
    return raw;
}

// Builds one ident per usable break level, each containing the ones before it. With rf_a=X and
// rf_b=Y the list holds "Grp#0:rf_a=X" and "Grp#0:rf_a=X_Grp#1:rf_b=Y", and STIdentStr ends as the
// longer one.
std::unique_ptr<StringList> TSubTotLists::GetCurSTIdentListforBand(TppBand* ObjBand, TRptRecObj* RptRecObj,
                                                                   std::string& STIdentStr) {
    auto result = std::make_unique<StringList>();
    STIdentStr.clear();
    // Without a band all break levels count; with one, the walk stops at the level of that band's
    // group.
    const int last = ObjBand ? GetGroupIndexForBand(dynamic_cast<TppGroupBand*>(ObjBand))
                             : RptLogic->BreakList.Count() - 1;
    DataSet* ds = RptLogic->GetRptDataSet();
    if (!ds || !ds->Active() || ds->IsEmpty()) return result;
    for (int level = 0; level <= last && level < RptLogic->BreakList.Count(); ++level) {
        const auto* brk = RptLogic->BreakList.ObjectAs<TBreakObj>(level);
        if (!brk) continue;
        std::string value;
        if (Field* f = ds->FindField(brk->SubTotFldName)) value = f->AsString();
        // An empty column falls back to the record object's own value, if there is one, and then
        // to the logic's computed value.
        if (value.empty()) {
            const int id = GetFldNameIndex(RptLogic->FldNameList.get(), brk->SubTotFldName);
            if (RptRecObj) {
                value = RptRecObj->GetFldValue(id, 0).AsString();
                if (value.empty()) value = RptLogic->GetValueForFldId(id, false, ObjBand).AsString();
            } else {
                value = RptLogic->GetValueForFldId(id, false, ObjBand).AsString();
            }
        }
        // A level without a value, or with "*", adds nothing to the ident, but deeper levels keep
        // their own number: "*" and Y give just "Grp#1:rf_b=Y".
        if (value.empty() || value == "*") continue;
        if (!STIdentStr.empty()) STIdentStr += "_";
        STIdentStr += "Grp#" + IntToStr(level) + ":" + brk->SubTotFldName + "=" + value;
        if (result->IndexOf(STIdentStr) < 0) result->Add(STIdentStr);
    }
    return result;
}

// Adds one detail row to its subtotals. Subtotal objects passed in are refused, since their sums
// would be counted twice.
void TSubTotLists::AddDetailRptRecObj(TRptRecObj* DetailRecObj, bool IsClosed) {
    if (!DetailRecObj || !DetailRecObj->IsDetailRptObj) return;
    std::string ident;
    const auto idents = GetCurSTIdentListforBand(nullptr, DetailRecObj, ident);
    bool grandDone = false;
    for (int i = 0; i < idents->Count(); ++i) {
        TRptRecObj* st = GetSubTotRptRecObjForSTIdentStr((*idents)[i]);
        if (!st) continue;
        st->Accumulate(DetailRecObj);
        if (IsClosed) RptLogic->AccumulateClosedRecSTObj((*idents)[i], st->ObjBand, DetailRecObj);
        if (st == GrTotRecObj) grandDone = true;
    }
    // The flag keeps the grand total from receiving the same row twice when one of the idents
    // already led to it.
    if (GrTotRecObj && !grandDone) {
        GrTotRecObj->Accumulate(DetailRecObj);
        if (IsClosed) RptLogic->AccumulateClosedRecSTObj(kGrandTotalsIdent, GrTotRecObj->ObjBand, DetailRecObj);
    }
    // The cash flows are emptied last, after the subtotals and the grand total have read them.
    if (idents->Count() > 0 && DetailRecObj->PeriodCalcsDone)
        if (TCFlist* cf = DetailRecObj->CFlistToEmptyAfterAccumulate()) cf->ClearList();
}

TRptRecObj* TSubTotLists::GetSubTotRptRecObjForSTIdentStr(const std::string& STIdentStr) {
    if (STIdentStr.empty()) return nullptr;
    if (const int i = IndexOf(STIdentStr); i >= 0) return ObjectAs<TRptRecObj>(i);
    TppReport* rpt = RptLogic->ppMainRpt;
    if (!rpt || rpt->GroupCount() == 0) return nullptr;
    // A missing ident gets an object on the footer of the innermost group, whatever level the
    // ident names.
    TppBand* footer = rpt->Groups(rpt->GroupCount() - 1)->FooterBand();
    return Register(STIdentStr, RptLogic->CreateNewRptRecObj(footer, 0, 0));
}

TRptRecObj* TSubTotLists::GetSubTotRptRecObjForBand(TppBand* ObjBand, std::string& STIdentStr) {
    STIdentStr.clear();
    if (!ObjBand) return nullptr;
    if (dynamic_cast<TppSummaryBand*>(ObjBand)) {
        STIdentStr = "GrTotRecObj";
        return GrTotRecObj;
    }
    GetCurSTIdentListforBand(ObjBand, nullptr, STIdentStr);
    // An empty ident, as when there is no current row, is not accepted as a match; a new object is
    // made instead.
    if (const int i = IndexOf(STIdentStr); !STIdentStr.empty() && i >= 0) return ObjectAs<TRptRecObj>(i);
    return CreateSubTotRptRecObjForBand(ObjBand);
}

TRptRecObj* TSubTotLists::CreateSubTotRptRecObjForBand(TppBand* ObjBand) {
    if (!ObjBand || dynamic_cast<TppSummaryBand*>(ObjBand)) return nullptr;
    std::unique_ptr<TRptRecObj> obj = RptLogic->CreateNewRptRecObj(ObjBand, 0, 0);
    if (!obj) return nullptr;
    std::string level;
    const auto idents = GetCurSTIdentListforBand(ObjBand, nullptr, level);
    // Under the row's outermost ident when that one is still free, and under the band level's
    // ident; when both are taken, under the level's ident all the same, so the list owns it.
    const std::string first = idents->Count() > 0 ? (*idents)[0] : std::string();
    // The raw pointer is kept because obj becomes null once the first registration has taken it
    // over, and the same object may then need a second entry.
    TRptRecObj* raw = obj.get();
    if (!first.empty() && IndexOf(first) < 0) Register(first, std::move(obj));
    if ((!level.empty() && IndexOf(level) < 0) || IndexOfObject(raw) < 0) {
        if (obj) Register(level, std::move(obj));
        else AddObject(level, raw);
    }
    return raw;
}

// Starts from a fresh object and accumulates the grand total into it, so the caller can change the
// copy without touching the running sums.
std::unique_ptr<TRptRecObj> TSubTotLists::CreateGrandTotalCopy() {
    TppBand* summary = RptLogic->ppMainRpt ? RptLogic->ppMainRpt->SummaryBand() : nullptr;
    std::unique_ptr<TRptRecObj> obj = RptLogic->CreateNewRptRecObj(summary, 0, 0);
    if (obj) obj->Accumulate(GrTotRecObj);
    return obj;
}

// ---- TTotalsList

TTotalsList::TTotalsList(TppReport* ippMainRpt, const StringList* CustFldsList) : StringList(true) {
    if (CustFldsList)
        for (int i = 0; i < CustFldsList->Count(); ++i)
            if (const auto* f = CustFldsList->ObjectAs<TRptFldObj>(i);
                f && IsDecimalFieldType(f->FieldType))
                TotNamesList.Add(IntToStr(f->RptFldId) + "=" + f->DBFieldIdStr);
    // A band name already in the list is skipped, so each name keeps a single set of totals.
    auto addBand = [this](const TppBand* band) {
        if (band && IndexOf(band->Name()) < 0) AddObject(band->Name(), std::make_unique<TStrListObj>().release());
    };
    if (ippMainRpt) {
        for (int g = 0; g < ippMainRpt->GroupCount(); ++g) addBand(ippMainRpt->Groups(g)->FooterBand());
        addBand(ippMainRpt->SummaryBand());
    }
    for (int i = 0; i < Count(); ++i) ClearData(i);
}

TTotalsList::~TTotalsList() = default;

// Refills the band with one "0" per numeric field, keeping its positions in step with
// TotNamesList. An index outside the list does nothing.
void TTotalsList::ClearData(int GroupId) {
    if (GroupId < 0 || GroupId >= Count()) return;
    auto* band = ObjectAs<TStrListObj>(GroupId);
    if (!band) return;
    band->Clear();
    for (int i = 0; i < TotNamesList.Count(); ++i) band->Add("0");
}

// Adds the value to the same position in each band's list: 12.5 and then the text "7.25" leave
// 19.75 everywhere. Empty values are skipped, and text that is no number adds 0.
void TTotalsList::CumulateField(int ListIdx, const Variant& Value) {
    if (Value.IsEmptyOrNull()) return;
    Variant num;
    const double add = Value.TryAsType(varDouble, num) ? num.AsDouble() : 0.0;
    for (int i = 0; i < Count(); ++i) {
        auto* band = ObjectAs<TStrListObj>(i);
        if (!band || ListIdx < 0 || ListIdx >= band->Count()) continue;
        band->Put(ListIdx, FloatToStr(StrToFloatDef((*band)[ListIdx], 0) + add));
    }
}

// An unknown band or a field that is not totalled reads as 0.0, the same as a sum that is really
// zero.
Variant TTotalsList::GetTotalValue(TppBand* Band, int RptFldId) {
    if (!Band) return 0.0;
    const int b = IndexOf(Band->Name());
    const int f = TotNamesList.IndexOfName(IntToStr(RptFldId));
    if (b < 0 || f < 0) return 0.0;
    const auto* band = ObjectAs<TStrListObj>(b);
    if (!band || f >= band->Count()) return 0.0;
    return StrToFloatDef((*band)[f], 0);
}

}  // namespace qv
