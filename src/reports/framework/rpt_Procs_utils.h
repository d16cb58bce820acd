#pragma once
// Stand-alone routines shared by report setups, designs, logic objects and the template fix-up:
// catalogue look-ups, component-name reduction, special options, number masks, join clauses and
// disguised account numbers. None raises on bad input.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/FieldType.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"

namespace qv {

class TRptFldObj;
class TRptChartObj;
class TQVStrObjList;
class TBaseRepDM;
class TDMInfoRec;
class TADOrec;

// Read-only after start-up.
const StringList& HeaderRegionOrder();
const StringList& SummaryRegionOrder();
const StringList& FooterRegionOrder();
// "key=caption" per header/footer item, in item order: a text component's caption is a key, its
// position the source number.
const StringList& HFSourceList();
// Lower-case "old=new" pairs of renamed report fields.
const StringList& FieldAliasList();
extern const std::string_view SLTCategoryNames;

// The name of a TFieldType value ("ftString"); "" outside the enumeration.
std::string_view FieldTypeName(TFieldType t);

TRptFldObj* GetRptFldObjById(const StringList* List, int RptFldId);
TRptChartObj* GetRptChartObjById(const StringList* List, int ChartId);
TRptChartObj* GetRptChartObjByName(const StringList* List, std::string_view ChartName);
// A match gets FldSerNum := its position + 1.
TRptFldObj* GetRptFldObjByName(const StringList* List, std::string_view Name, bool NoAlias = false);
int GetFldNameIndex(const TQVStrObjList* List, std::string_view Name);
std::string StripRptFldNameDecorations(std::string_view CompName);
void MakeTableFldColumnName(int RecType, int FieldId, int PrefixRecType1, std::string& ColName,
                            int PrefixRecType2 = 0);
int LookupFldIdCaptionIndex(int RptFldId, std::string& CategoryName);
void GetIndexStatsCaption(const StringList* IndexList, std::string_view FieldName, std::string_view Caption,
                          std::string& Result);

// List: TReportSpOptsDesign objects named by their option. Value in/out.
// PickedItem, when given, tells whether a "ccb_" value picked an item of the pick list.
void GetSpecialOptionFromList(TBaseRepDM* DM, const StringList* OptionList, std::string_view OptionName,
                              Variant& Value, bool ValueSwitch, bool* PickedItem = nullptr);
// A value as text; "" for Empty, Null and values that have no text.
std::string RptVarText(const Variant& v);
// True when the run's final output is Excel or CSV; false without parameters.
bool IsSpreadsheetOutput(const TDMInfoRec* Params);
void InterleaveLeadingOptions(StringList& Options, std::string_view Names);
bool ValuePassesFilterList(std::string_view FilterList, std::string_view Value);
// The first object of List of type T that passes Test; null for no list or no such object.
template <typename T, typename Test>
T* FindListObj(const StringList* List, Test test);
std::string StripTrailingComment(std::string_view Text);

int GetNumberSeparatorStyle(const FormatSettings& Fmt);
int CountMaskDecimals(std::string_view Mask, char& DecimalSep);
void MakeNumberMask(bool Zeros, int Decimals, std::string& Mask, int SepStyle);
// The display format of a number: decimal type 1 shows every place, others only the places not zero.
std::string NumberDisplayFormat(std::uint8_t DecimalType, int DecimalMax, int SepStyle);
// The catalogue field's number format from its decimals and separator style.
std::string RptFldNumberFormat(const TRptFldObj& Fld);
// Currency and BCD fields: money, shown with two fixed places.
bool IsMoneyFieldType(TFieldType T);

std::string MakeJoinCondition(int MainRT, std::string_view MainFld, int JoinRT, std::string_view JoinFld);
std::string MakeInnerJoin(int JoinRT, std::string_view Cond);
std::string MakeLeftJoin(int JoinRT, std::string_view Cond);
std::string MakeInnerJoin2(int JoinRT, std::string_view Cond1, std::string_view Cond2);
std::string MakeLeftJoin2(int JoinRT, std::string_view Cond1, std::string_view Cond2);
// The table of a record type the joins know; "" for others.
std::string_view JoinTableName(int RecType);
void AddJoinForTableTypes(int MainRT, int JoinRT, std::string& JoinText);

// Whether the account row on is the master of its merge group: merged by client (1, 3) and the client's
// master, or merged by family (2, 4) and the family's master.
bool IsMergeMaster(TADOrec& adt);

void ObscureAccountNumber(std::string_view AcctNum, int Count, int Method, bool KeepEnd, bool DigitsOnly,
                          std::string& Result);

template <typename T, typename Test>
T* FindListObj(const StringList* List, Test test) {
    if (!List) return nullptr;
    for (int i = 0; i < List->Count(); ++i)
        if (T* o = List->ObjectAs<T>(i); o && test(*o)) return o;
    return nullptr;
}

}  // namespace qv
