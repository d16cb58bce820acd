// Field values of the report logic base: data-set columns, null values, report fields in every band,
// account and client fields and address blocks.
#include "reports/framework/rpt_BaseRep.h"

#include <exception>
#include <memory>
#include <optional>

#include "finops/TFsvOps.h"
#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/db/Field.h"
#include "platform/db/FieldType.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ANTfields.h"
#include "schema/fsv_CDTfields.h"

namespace qv {

namespace rpt_BaseRep_values_detail {

// Report field ids of the columns that hold the row's account number and, below, its client id.
constexpr int kAcctNumFldId = 45;
constexpr int kClientIdFldId = 46;
constexpr int kIdLimit = 22;  // account numbers and client ids

// Ids 280 to 297, both ends included, are not read from the data set: the value look-up returns
// null for them and the name look-up an empty name.
bool IsPositionListFld(int RptFldId) { return RptFldId >= 280 && RptFldId <= 297; }

// The report field id is itself the index into the list. The result is null for an id out of
// range, and callers must also expect an entry without an object.
const TFldNameObj* EntryOf(const TQVStrObjList* list, int RptFldId) {
    if (!list || RptFldId < 0 || RptFldId >= list->Count()) return nullptr;
    return list->ObjectAs<TFldNameObj>(RptFldId);
}

// A value that is no number reads 0.
double NumberOf(const Variant& v) {
    // The conversion may throw for some contents; a sum then goes on with 0 instead of breaking
    // off the report.
    try {
        return VarAsTypeDef(v, varDouble, 0.0).AsDouble();
    } catch (const std::exception&) {
        return 0;
    }
}

// Leading characters below code 33 and trailing ones up to code 32 go.
std::string TrimControlsAndBlanks(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) < 33) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    // Text made up of nothing but blanks and controls leaves both ends at the same place and gives
    // an empty string.
    return s.substr(b, e - b);
}

// Joins street, line break, city, state and postal code. Type 0 takes the primary fields, 1 the
// work fields and 2 the other ones; any other number gives an empty block.
std::string AddressBlock(TADOrec& cdt, int type) {
    struct Parts {
        int street, city, state, postal;
    };
    // The order of the rows is the address type number, so a row inserted in between would shift
    // the types stored in the records.
    static constexpr Parts kTypes[] = {
        {cdtf::PrimaryAddress, cdtf::PrimaryCity, cdtf::PrimaryState, cdtf::PrimaryPostal},
        {cdtf::WorkAddress, cdtf::WorkCity, cdtf::WorkState, cdtf::WorkPostal},
        {cdtf::Otheraddress, cdtf::OtherCity, cdtf::OtherState, cdtf::OtherPostal},
    };
    if (type < 0 || type > 2) return {};
    const Parts& p = kTypes[type];
    return cdt.TFldText(p.street) + "\r\n" + cdt.TFldText(p.city) + " " + cdt.TFldText(p.state) + " " +
           cdt.TFldText(p.postal);
}

// The blank after the title is added only together with a title, so a name without one does not
// start with a blank.
std::string FormalName(TADOrec& cdt) {
    const std::string title = cdt.TFldText(cdtf::FormalTitle);
    return (title.empty() ? std::string() : title + " ") + cdt.TFldText(cdtf::FirstNameMI) + " " +
           cdt.TFldText(cdtf::LastName);
}

std::string FirstLastName(TADOrec& cdt) {
    return cdt.TFldText(cdtf::FirstNameMI) + " " + cdt.TFldText(cdtf::LastName);
}

std::string AcctCondition(const std::string& acct) {
    return BuildFieldCondition(adtf::kRecType, adtf::ClientAccountNumber, kSqlOpEquals, acct);
}

std::string ClientCondition(const std::string& client) {
    return BuildFieldCondition(cdtf::kRecType, cdtf::TaxIdentifier, kSqlOpEquals, client);
}

// A set past its end has rows but no current one: searching it must not move it back.
bool OnCurrentRow(const TADOrec* rec) { return rec && rec->IsOnRecord() && !rec->Eof(); }

}  // namespace rpt_BaseRep_values_detail

namespace rbv = rpt_BaseRep_values_detail;

// ---- data-set columns and null values

Variant TBaseReport::GetRptDataSetDBFldValue(int RptFldId) {
    // This null is returned as it is, without the conversion at the end, so callers can tell an id
    // without a column from an empty column.
    if (!FldNameList || RptFldId < 0 || RptFldId >= FldNameList->Count() || rbv::IsPositionListFld(RptFldId))
        return Variant::Null();
    Variant value = Variant::Null();
    TFieldType type = TFieldType::ftUnknown;
    const TFldNameObj* entry = rbv::EntryOf(FldNameList.get(), RptFldId);
    TADODataSet* ds = GetRptDataSet();
    Field* f = nullptr;
    // The field is looked up only while the data set is active and has rows; otherwise the value
    // stays null and is converted at the end.
    if (entry && !entry->DBFldName.empty() && ds && ds->Active() && !ds->IsEmpty()) f = ds->FindField(entry->DBFldName);
    if (f) {
        type = f->DataType();
        try {
            // Null when the report does not contain this field; decimals are then passed on
            // unrounded.
            const TRptFldObj* fmt = GetRptFldObjById(&RptFldsList, RptFldId);
            switch (type) {
                case ftDate:
                case ftDateTime:
                    // A null date leaves the switch with a null value and goes through the null
                    // conversion, while a stored day 0 or 1 returns empty text at once.
                    if (f->IsNull()) break;
                    // Day 1 and before are no dates: the column was never filled.
                    if (f->AsDateTime() <= 1.0) return Variant(std::string());
                    value = Variant::FromDate(f->AsDateTime());
                    break;
                case ftString: value = f->AsString(); break;
                case ftSmallint:
                case ftInteger: value = f->IsNull() ? Variant(0) : Variant(f->AsInteger()); break;
                case ftLargeint:
                    value = f->IsNull() ? Variant(0) : Variant(static_cast<long long>(f->AsLargeInt()));
                    break;
                case ftFloat:
                    if (f->IsNull()) value = 0;
                    else value = fmt ? RoundVariantTo(f->AsFloat(), fmt->DecimalMax) : f->AsFloat();
                    break;
                // A null flag stays null here, so that the null conversion can decide by the
                // catalogue type.
                case ftBoolean: value = f->IsNull() ? Variant::Null() : Variant(f->AsBoolean()); break;
                case ftCurrency:
                case ftBCD:
                case ftFMTBcd:
                    if (f->IsNull()) value = 0;
                    else if (RndCurrencyFldsBefSumming && fmt)
                        value = RoundVariantTo(f->AsCurrency().ToDouble(), fmt->DecimalMax);
                    else value = f->AsCurrency();
                    break;
                default: value = f->AsVariant();
            }
        } catch (const std::exception&) {
            // What was read stands; the null conversion below still applies.
        }
    }
    // Values that were read pass through unchanged; a missing column or a null gets the default of
    // its type.
    return GetNullValue(RptFldId, type, value);
}

// Replaces a null by a default that suits the type: empty text, 0 or false. A value that is not
// null comes back as it is.
Variant TBaseReport::GetNullValue(int RptFldId, TFieldType FldType, const Variant& Value) {
    if (!Value.IsNull()) return Value;
    TFieldType type = FldType;
    if (FldNameList && RptFldId >= 0 && RptFldId < FldNameList->Count()) {
        // The catalogue type wins over the type passed in. An id in range without an entry and
        // without a known type is treated as a number and gives 0, not empty text.
        if (const TFldNameObj* entry = rbv::EntryOf(FldNameList.get(), RptFldId)) type = entry->FldType;
        else if (type == ftUnknown) type = ftFloat;
    }
    switch (type) {
        case ftUnknown:
        case ftString:
        case ftWideString:
        case ftVariant: return Variant(std::string());
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDate:
        case ftDateTime:
        case ftLargeint:
        case ftFMTBcd: return Variant(0);
        case ftBoolean: return Variant(false);
        // Types not named above keep their null.
        default: return Value;
    }
}

// Writes one column of the current row. It does nothing when there is no row or no such column.
void TBaseReport::SetRptDataSetFldToValue(TADODataSet* RptDataSet, int RptFldId, const Variant& Value) {
    if (!RptDataSet || !RptDataSet->Active() || RptDataSet->IsEmpty()) return;
    const std::string name = GetFldNameFromRptFldId(RptFldId);
    Field* f = name.empty() ? nullptr : RptDataSet->FindField(name);
    if (!f) return;
    // Edit, Post and Cancel are done here only if the row was just being browsed. When the caller
    // has already begun an edit, posting or cancelling is left to the caller.
    const bool opened = RptDataSet->State() == dsBrowse;
    if (opened) RptDataSet->Edit();
    try {
        f->SetAsVariant(Value);
    } catch (const std::exception& e) {
        // The column keeps what it held; the run goes on.
        if (opened) RptDataSet->Cancel();
        WriteToReportLog("SetRptDataSetFldToValue: column " + name + " cannot take '" + RptVarText(Value) +
                         "': " + e.what());
        return;
    }
    if (opened) RptDataSet->Post();
}

// The column name of the entry comes first, then the list's own text for that id. Invalid ids give
// an empty name.
std::string TBaseReport::GetFldNameFromRptFldId(int RptFldId) {
    if (!FldNameList || RptFldId < 0 || RptFldId >= FldNameList->Count() || rbv::IsPositionListFld(RptFldId))
        return {};
    if (const TFldNameObj* entry = rbv::EntryOf(FldNameList.get(), RptFldId); entry && !entry->DBFldName.empty())
        return entry->DBFldName;
    return (*FldNameList)[RptFldId];
}

std::string TBaseReport::GetCacheFolderPath() {
    return RunTimeParams ? GetSessionQVCachePath(RunTimeParams->SessionIDStr) : std::string();
}

// ---- report fields

Variant TBaseReport::GetValueForSpCalcSTField(int, int, TppBand*, const Variant&) { return Variant::Null(); }

// Works in stages: the row's own column, then account and client fields recognised by the column's
// name, then client names and addresses by field id. The stages by name return at once and so
// override the column value; the last stage keeps a value that is already filled.
Variant TBaseReport::GetValueForFldId(int RptFldId, bool ComputeTmpFlds, TppBand* Band) {
    Variant result = std::string();
    if (!ComputeTmpFlds) {
        const TFldNameObj* entry = rbv::EntryOf(FldNameList.get(), RptFldId);
        // The column is read directly for a detail band, for no band, or for entries of type 251.
        // In other bands the result starts as empty text.
        if (!Band || dynamic_cast<TppDetailBand*>(Band) || (entry && entry->dbTtype == 251))
            result = GetRptDataSetDBFldValue(RptFldId);
    }

    // The client of the row, when the row belongs to an account.
    std::string clientId;
    // Only with these prime tables is the client taken from the row; with others the client id
    // stays empty and no extra search is made.
    if (PrimeTableType == 3 || PrimeTableType == 12 || PrimeTableType == 13 || PrimeTableType == 14 ||
        PrimeTableType == 16) {
        const int acctFld = GetPrimeAcctRptFldId();
        const std::string acct = acctFld >= 0 ? RptVarText(GetRptDataSetDBFldValue(acctFld)) : std::string();
        // An account of "0" counts as none, just like an empty one.
        if (!acct.empty() && acct != "0")
            clientId = Utf8Truncate(RptVarText(GetRptDataSetDBFldValue(rbv::kClientIdFldId)), rbv::kIdLimit);
    }
    // The group's client rows are never replaced: without a current row they are searched through a
    // second cursor, and a client they lack is read for this call alone.
    TADOrec* cli = rbv::OnCurrentRow(CDTrecs.get()) ? CDTrecs.get() : nullptr;
    // Declared before the filter that is built on it, so that the filter is destroyed first, while
    // the cursor still exists.
    std::unique_ptr<TADOrec> cliCursor;
    std::optional<TPushedFilter> cliOnly;
    if (!cli && !clientId.empty()) {
        if (CDTrecs && CDTrecs->Active()) {
            cliCursor = std::make_unique<TAssignedADOrec>(CDTrecs->FsvOps, cdtf::kRecType, *CDTrecs);
            cliOnly.emplace(*cliCursor, rbv::ClientCondition(clientId));
            // A cursor without a record after filtering means the group's rows lack this client,
            // and the single-client read below takes over.
            if (cliCursor->IsOnRecord()) cli = cliCursor.get();
        }
        if (!cli) cli = ReadOneKeyRows(CDTrecsOneClient, cdtf::kRecType, clientId);
    }

    // Both are read before the name tests, since account fields need the row's account number
    // whatever the band is.
    const std::string colName = GetFldNameFromRptFldId(RptFldId);
    const std::string acctNum = RptVarText(GetRptDataSetDBFldValue(rbv::kAcctNumFldId));
    // The longer prefix has to be tested first, because these names start with "adt_" too.
    // Dropping four characters turns "adt_cdt_..." into "cdt_...", the name looked up among the
    // client fields.
    if (StartsText("adt_cdt_", colName))
        return GetCliAcctFldValue(cdtf::kRecType, FieldIdByName(cdtf::kRecType, colName.substr(4)), acctNum);
    if (StartsText("adt_", colName))
        return GetCliAcctFldValue(adtf::kRecType, FieldIdByName(adtf::kRecType, colName), acctNum);

    // Client fields have the ids 1 to 37 and 501 to 522; other ids keep what the first stage
    // found.
    if (cli && cli->IsOnRecord() && ((RptFldId >= 1 && RptFldId <= 37) || (RptFldId >= 501 && RptFldId <= 522))) {
        if (!result.IsNull() && !RptVarText(result).empty()) return result;
        const std::string rowClient =
            Utf8Truncate(RptVarText(GetRptDataSetDBFldValue(rbv::kClientIdFldId)), rbv::kIdLimit);
        // The row's client id is the answer that remains when no client record is found or when
        // the id has no case in the switch below.
        result = rowClient;
        std::string client = rowClient;
        // With a single client record its own id is used, whatever the row says. With several, a
        // report run uses its master client if one is set, and otherwise the row's client stays.
        if (cli->RecordCount() == 1)
            client = cli->TFldText(cdtf::TaxIdentifier);
        else if (!RptMstrClientId.empty() && RptRunType == tReportTypes::pfReport)
            client = RptMstrClientId;
        TPushedFilter only(*cli, rbv::ClientCondition(client));
        if (cli->IsOnRecord()) {
            TADOrec& cdt = *cli;
            switch (RptFldId) {
                // The separator meant for this join is left out: last name, blank, first name.
                case 501: result = cdt.TFldText(cdtf::LastName) + " " + cdt.TFldText(cdtf::FirstNameMI); break;
                case 502: result = rbv::FirstLastName(cdt); break;
                case 503: result = rbv::FormalName(cdt); break;
                // These three ids ask for a fixed address type, 0, 1 or 2, and pass no account
                // rows.
                case 510: result = GetRelevAddr(&cdt, nullptr, false, 0); break;
                case 511: result = GetRelevAddr(&cdt, nullptr, false, 1); break;
                case 512: result = GetRelevAddr(&cdt, nullptr, false, 2); break;
                case 513:
                    result = cdt.TFldText(cdtf::HomePhone) + " " + cdt.TFldText(cdtf::WorkPhone) + " " +
                             cdt.TFldText(cdtf::CellPhone);
                    break;
                case 515: result = cdt.TFldText(cdtf::EMailA) + " " + cdt.TFldText(cdtf::EMailB); break;
                // A type of -1 leaves the choice to the client's record; the ids that also pass
                // account rows let an account override come first.
                case 520: result = GetRelevAddr(&cdt, nullptr, false, -1); break;
                case 521: result = rbv::FormalName(cdt) + "\r\n" + GetRelevAddr(&cdt, ADTrecs.get(), false, -1); break;
                case 522: {
                    std::string title;
                    // With exactly one account its own title is used, with several the title of
                    // the master account. That one is empty outside a report run, so the client's
                    // name steps in below.
                    if (ADTrecs && ADTrecs->IsOnRecord() && ADTrecs->RecordCount() == 1)
                        title = ADTrecs->TFldText(adtf::AccountTitle);
                    else if (ADTrecs)
                        title = RptVarText(GetMstrAcctFldValue(adtf::kRecType, adtf::AccountTitle));
                    if (title.empty()) title = rbv::FirstLastName(cdt);
                    result = title + "\r\n" + GetRelevAddr(&cdt, ADTrecs.get(), false, -1);
                    break;
                }
                default: break;
            }
        }
    }
    if (cDebugLevel > 0)
        DebugTrace("  Done TBaseReport.GetValueForFldId RptFldId = " + IntToStr(RptFldId) +
                   " , Result-Value = " + RptVarText(result));
    return result;
}

// Remembers the result of a search by name, since this is asked for again on each row. The caller
// must test for a negative id.
int TBaseReport::GetPrimeAcctRptFldId() {
    TAcctRptFldCache& c = AcctRptFldCache;
    const int count = FldNameList ? FldNameList->Count() : 0;
    // The search is repeated when the list object, its length or the prime table differs from the
    // last time. A list changed in place with the same length is not noticed;
    // ClearGroupValueCaches forces a new search.
    if (c.List != FldNameList.get() || c.Count != count || c.Prime != PrimeTableType) {
        c.List = FldNameList.get();
        c.Count = count;
        c.Prime = PrimeTableType;
        c.Id = GetFldNameIndex(FldNameList.get(), FieldNameById(PrimeTableType, AccountFieldId(PrimeTableType)));
    }
    return c.Id;
}

// Decides what a footer or summary line shows for a field. Special entries go first; after that
// text is shown or suppressed, dates are taken from the current row, and numbers are added to the
// total passed in.
Variant TBaseReport::GetValueForTotalField(int RptFldId, int BrkFldId, TppBand* Band, const Variant& Value) {
    const TFldNameObj* entry = rbv::EntryOf(FldNameList.get(), RptFldId);
    if (entry && entry->stType == 250) return GetValueForSpCalcSTField(RptFldId, BrkFldId, Band, Value);
    auto* footer = dynamic_cast<TppGroupFooterBand*>(Band);
    // A band that is not a group footer counts as group 0 here.
    const int g = footer ? GetGroupIndexForBand(footer) : 0;
    if (entry && entry->stType == 251 && Band) {
        const TppReport* rpt = Band->Report();
        const int last = rpt ? rpt->GroupCount() - 1 : -1;
        // Entries of type 251 are computed in the footer of the innermost group and left null in
        // outer ones: with two groups, group 1 shows a value and group 0 does not.
        return g == last ? GetValueForFldId(RptFldId, true, Band) : Variant::Null();
    }
    Variant v = GetRptDataSetDBFldValue(RptFldId);
    // A column that is null or empty is replaced by the computed value; the flag keeps the call
    // from reading the same column again.
    if (v.IsNull() || RptVarText(v).empty()) v = GetValueForFldId(RptFldId, true, Band);
    Variant result = v;
    // While details are breaking, the row's value is shown as it is, without adding or
    // suppressing.
    if (v.IsNull() || DetailBreaking) return result;

    const TFieldType type = entry ? entry->FldType : ftUnknown;
    if (type == ftString) {
        // Text is shown in a total line only where it is the same for the whole group.
        result = std::string();
        bool show = false;
        // The summary band passes -1 as break field, so text stays empty there.
        if (BrkFldId >= 0) {
            // The entry cannot be null here, because the text type was itself taken from it.
            const int d = entry->dbTtype;
            const TFldNameObj* brk = rbv::EntryOf(FldNameList.get(), BrkFldId);
            const int f = brk ? brk->dbTtype : 0;
            const bool clientOrAcct = d == 1 || d == 3;
            int i = -1;
            const std::string fldName = (*FldNameList)[RptFldId];
            // Finds the first group whose break name contains this field's name; i stays -1 if
            // there is none.
            if (const TppReport* rpt = Band ? Band->Report() : nullptr; rpt && !fldName.empty()) {
                for (int k = 0; k < rpt->GroupCount() && i < 0; ++k)
                    if (const TppGroup* grp = rpt->Groups(k); grp && ContainsText(grp->BreakName, fldName)) i = k;
            }
            // Text is shown for the break field itself, for the listed pairs of field and break,
            // and for a field that breaks an outer group. In the footer of group 2, a field that
            // breaks group 0 has i = 0, less than 2, and is shown.
            show = RptFldId == BrkFldId ||
                   (f == 3 && clientOrAcct && (BrkFldId == 45 || BrkFldId == 50 || BrkFldId == 53)) ||
                   (d == 1 && (f == 1 || BrkFldId == 46)) || (d == 19 && f == 14 && BrkFldId == 403) ||
                   (d == 19 && f == 12 && BrkFldId == 303) || (clientOrAcct && f == 14 && BrkFldId == 401) ||
                   (clientOrAcct && f == 12 && BrkFldId == 301) ||
                   (BrkFldId == 1078 && (RptFldId == 1081 || RptFldId == 140)) ||
                   (RptFldId >= 501 && RptFldId <= 522 && (f == 1 || f == 3 || BrkFldId == 401 || BrkFldId == 301)) ||
                   ((RptFldId == 401 || RptFldId == 301) && (BrkFldId == 50 || BrkFldId == 53)) || (i >= 0 && i < g);
        }
        if (show) {
            result = v;
        } else if ((RptFldId == 53 || RptFldId == 140) && RptFldId != BrkFldId && footer && footer->Group()) {
            // For these two ids a suppressed text can give way to the group's description,
            // provided that no visible header of the group has carried it and the field's name
            // contains that of the report's first field.
            TppGroup* grp = footer->Group();
            const bool headerShown = grp->HeaderBand() && grp->HeaderBand()->Visible;
            if (!headerShown && !RptFirstFldName.empty() &&
                ContainsText(GetFldNameFromRptFldId(RptFldId), RptFirstFldName) && ShowGroupBandDescr(Band))
                result = GetDescriptionForBreakFld(grp, GetRptDataSetDBFldValue(BrkFldId));
        }
    } else if (type == ftDate || type == ftDateTime) {
        // Dates are not added; the current row's date stands for the group.
        result = v;
    } else if (!Value.IsNull() && (type == ftFloat || type == ftCurrency || type == ftBCD)) {
        // Value is the total so far and v the amount of the row: 100 and 25 give 125. Without a
        // total the row's amount stands alone.
        result = rbv::NumberOf(Value) + rbv::NumberOf(v);
    }
    return result;
}

// Finds the value for a component by its name and by the kind of band it sits in. Senders that are
// not report components get null.
Variant TBaseReport::GetValueForFieldObj(TObject* SenderField, const Variant& Value) {
    Variant result = Variant::Null();
    auto* comp = dynamic_cast<TppComponent*>(SenderField);
    if (!comp) return result;
    // The shortened name serves both for the look-up of the field id and for the tests of the
    // description prefixes below.
    const std::string name = Utf8Truncate(comp->Name(), 40);
    const int id = GetFldNameIndex(FldNameList.get(), name);
    TppBand* band = comp->Band();
    if (auto* header = dynamic_cast<TppGroupHeaderBand*>(band)) {
        if (StartsText("gh_descrip", name)) {
            TppGroup* grp = header->Group();
            // Only groups with tag 0 show a description in the header; footers below accept tags
            // under 2.
            if (grp && grp->Tag == 0) {
                const int brk = GetFldNameIndex(FldNameList.get(), grp->BreakName);
                result = brk >= 0 ? GetRptDataSetDBFldValue(brk) : Variant::Null();
                if (ShowGroupBandDescr(header)) result = GetDescriptionForBreakFld(grp, result);
                // The text is set on the component as well as returned, so a custom text shows it
                // without a further step.
                if (auto* text = dynamic_cast<TppCustomText*>(comp)) text->SetText(RptVarText(result));
            }
        } else if (id > 0) {
            // Other fields in a header get their empty value, and a null is turned into the
            // default for the field's type.
            Variant empty = Variant::Null();
            GetEmptyVarValue(comp, empty);
            result = GetNullValue(id, ftUnknown, empty);
        }
    } else if (auto* footer = dynamic_cast<TppGroupFooterBand*>(band)) {
        TppGroup* grp = footer->Group();
        // Stays -1 without a group or when its break name is unknown. No description is made then,
        // and totals treat the line as having no break field.
        const int brk = grp ? GetFldNameIndex(FldNameList.get(), grp->BreakName) : -1;
        if (StartsText("gf_descrip", name)) {
            if (grp && grp->Tag < 2 && brk >= 0) {
                std::string descr = GetDescriptionForBreakFld(grp, GetRptDataSetDBFldValue(brk));
                // Cut to the component's width.
                const float w = GetTextWidthInches(comp->Font, descr);
                // Shortens in proportion to the measured width: 40 characters 4 inches wide in a
                // component of 2 inches leave 20. The test for w above 0 also keeps the division
                // valid.
                if (w > 0 && comp->Width < w) {
                    const auto len = static_cast<double>(Utf8Length(descr));
                    descr = Utf8Truncate(descr, static_cast<std::size_t>(static_cast<double>(comp->Width) * len / w));
                }
                result = descr;
            }
        } else if (id >= 0) {
            result = GetValueForTotalField(id, brk, footer, Value);
        }
    } else if (dynamic_cast<TppSummaryBand*>(band)) {
        // The summary band belongs to no group, hence -1 for the break field.
        if (id >= 0) result = GetValueForTotalField(id, -1, band, Value);
    } else if (id >= 0) {
        // Detail and other remaining bands read the column of the current row directly.
        result = GetRptDataSetDBFldValue(id);
    }
    return result;
}

// ---- account and client fields

Variant TBaseReport::GetCliAcctFldValue(std::uint8_t Rectype, int FldId, const std::string& AcctNum) {
    Variant result = std::string();
    // These two record types are answered with empty text before any rows are searched.
    if (Rectype == 252 || Rectype == 254) return result;

    // The group's account rows are searched, never replaced: without a current row through a second
    // cursor, and an account they lack is read for this call alone.
    std::unique_ptr<TADOrec> own;
    TADOrec* rows = nullptr;
    if (rbv::OnCurrentRow(ADTrecs.get())) {
        // With a current row the group's own rows are filtered directly, without a second cursor.
        rows = ADTrecs.get();
    } else if (ADTrecs && ADTrecs->Active()) {
        own = std::make_unique<TAssignedADOrec>(ADTrecs->FsvOps, adtf::kRecType, *ADTrecs);
        rows = own.get();
    }
    std::string clientId;
    // Looks up the account once and yields two things: the field asked for, unless it is a client
    // field, and the client id needed for the second search. It returns false when the rows lack
    // the account.
    auto readAccount = [&](TADOrec& acctRows) {
        // The filter lives just for this call, so it is gone before the client rows are searched.
        TPushedFilter only(acctRows, rbv::AcctCondition(AcctNum));
        if (!acctRows.IsOnRecord()) return false;
        // A client field of the account is read from the client rows below, never from the account's
        // field of the same number.
        if (Rectype != cdtf::kRecType && FldId > 0 && acctRows.TFindField(FldId)) result = acctRows.TFldText(FldId);
        if (acctRows.TFindField(adtf::TaxIdentifier))
            clientId = Utf8Truncate(acctRows.TFldText(adtf::TaxIdentifier), rbv::kIdLimit);
        return true;
    };
    bool found = rows && readAccount(*rows);
    // The separate read happens only after the group's rows failed to supply the account.
    if (!found)
        if (TADOrec* alone = ReadOneKeyRows(ADTrecsOneAcct, adtf::kRecType, AcctNum)) found = readAccount(*alone);
    if (found && Rectype != cdtf::kRecType && FldId == adtf::AccountTitle) {
        // The call must come before the test of Has, because it is what fills the cached note. A
        // note that exists replaces the title, even with empty text.
        const std::string note = GetMstrAcctNoteForTitle();
        if (MstrTitleNote.Has) result = note;
    }

    // Without client rows in the group the client is read alone; a field that is missing there
    // leaves the result empty.
    if (Rectype == cdtf::kRecType && !clientId.empty() && !CDTrecs) {
        if (TADOrec* alone = ReadOneKeyRows(CDTrecsOneClient, cdtf::kRecType, clientId);
            alone && FldId > 0 && alone->TFindField(FldId))
            result = alone->TFldText(FldId);
    } else if (Rectype == cdtf::kRecType && !clientId.empty()) {
        // Without a current row the client rows are searched through a second cursor, which leaves
        // the group's cursor where it is.
        std::unique_ptr<TADOrec> cursor;
        // The cursor is declared above and the filter after it, so the filter is destroyed while
        // its rows still exist.
        TADOrec* cli = CDTrecs.get();
        if (!rbv::OnCurrentRow(CDTrecs.get()) && CDTrecs->Active())
            cli = (cursor = std::make_unique<TAssignedADOrec>(CDTrecs->FsvOps, cdtf::kRecType, *CDTrecs)).get();
        TPushedFilter only(*cli, rbv::ClientCondition(clientId));
        if (FldId == cdtf::EMailA) WriteToReportLog("FldId=cdt_EmailA");
        if (cli->IsOnRecord() && FldId > 0 && cli->TFindField(FldId)) result = cli->TFldText(FldId);
    }
    return result;
}

// Returns the rows of one account or client, read at most once while the same key is asked for.
// The cache keeps ownership, and the pointer is no longer valid after a call with another key on
// the same cache or after the caches are cleared.
TADOrec* TBaseReport::ReadOneKeyRows(TOneKeyRows& Cache, std::uint8_t Rectype, const std::string& Key) {
    // "*" and lists would read whole tables on every call.
    if (!FsvOps || Key.empty() || Key == "*" || Key.find(',') != std::string::npos) return nullptr;
    if (!Cache.Read || Cache.Key != Key) {
        Cache.Rows.reset();
        // Marked as read before the query runs, so a read that fails or finds nothing is not
        // repeated for each row of the same key.
        Cache.Read = true;
        Cache.Key = Key;
        try {
            Cache.Rows = Rectype == cdtf::kRecType ? FsvOps->GetCDTrecs(Key, "*") : FsvOps->GetADTrecs(Key, "*");
        } catch (const std::exception& e) {
            WriteToReportLog("Reading " + Key + " failed: " + e.what());
        }
    }
    // Rows without a current record count as not found.
    return Cache.Rows && Cache.Rows->IsOnRecord() ? Cache.Rows.get() : nullptr;
}

// Resets the single-key rows, the title note and the remembered account field together. Pointers
// obtained from ReadOneKeyRows must not be used afterwards.
void TBaseReport::ClearGroupValueCaches() {
    ADTrecsOneAcct = {};
    CDTrecsOneClient = {};
    MstrTitleNote = {};
    AcctRptFldCache = {};
}

// Returns the last note of the master account, or empty text. Callers tell "no note" from an empty
// note by MstrTitleNote.Has.
std::string TBaseReport::GetMstrAcctNoteForTitle() {
    const TDateTime today = DateOf(TheClock().Now());
    // The day is part of the key because the query depends on it, so a run past midnight reads
    // again. Finding no note is remembered as well.
    if (MstrTitleNote.Read && MstrTitleNote.Acct == RptMstrAcctNum && MstrTitleNote.Day == today)
        return MstrTitleNote.Note;
    MstrTitleNote = {};
    MstrTitleNote.Read = true;
    MstrTitleNote.Acct = RptMstrAcctNum;
    MstrTitleNote.Day = today;
    if (FsvOps && !RptMstrAcctNum.empty()) {
        auto notes = FsvOps->GetANTrecs(RptMstrAcctNum, "*", "*", 0, today, 4, "*", false);
        if (notes && notes->IsOnRecord()) {
            // Several notes may match; the last one in the order of the rows is used.
            notes->FsLast();
            MstrTitleNote.Has = true;
            MstrTitleNote.Note = RptVarText(notes->TFldValue(antf::Note));
        }
    }
    return MstrTitleNote.Note;
}

// Values of the master account or client exist only for a report run; other run types get empty
// text. Record types other than account and client do too.
Variant TBaseReport::GetMstrAcctFldValue(std::uint8_t Rectype, int FldId) {
    if (RptRunType != tReportTypes::pfReport) return Variant(std::string());
    if (Rectype == adtf::kRecType) return GetCliAcctFldValue(adtf::kRecType, FldId, RptMstrAcctNum);
    if (Rectype == cdtf::kRecType && CDTrecs && CDTrecs->IsOnRecord()) {
        // The client rows may stand on another client, so they are narrowed to the master client
        // before the field is read.
        TPushedFilter only(*CDTrecs, rbv::ClientCondition(RptMstrClientId));
        if (CDTrecs->IsOnRecord() && FldId > 0 && CDTrecs->TFindField(FldId)) return CDTrecs->TFldValue(FldId);
    }
    return Variant(std::string());
}

// Picks an address type and returns the client's address as trimmed text. Account rows may be null
// and serve only to choose the type; without client rows the result is empty.
std::string TBaseReport::GetRelevAddr(TADOrec* iCDTrecs, TADOrec* iADTrecs, bool UseMstrAcct, std::int16_t iAddrType) {
    if (!iCDTrecs) return {};
    // Held outside the if block so that both filters last until the address has been read.
    std::optional<TPushedFilter> acctOnly, clientOnly;
    if (UseMstrAcct) {
        if (iADTrecs) acctOnly.emplace(*iADTrecs, rbv::AcctCondition(RptMstrAcctNum));
        clientOnly.emplace(*iCDTrecs, rbv::ClientCondition(RptMstrClientId));
    }
    int type = iAddrType;
    // A negative type is resolved in order: the account's type if its override flag is set, then
    // the client's own type, then 0. A type given by the caller skips this and is used as it is.
    if (type < 0) {
        if (iADTrecs && iADTrecs->IsOnRecord() && iADTrecs->TFindField(adtf::OverrideAddressType) &&
            VarAsTypeDef(iADTrecs->TFldValue(adtf::OverrideAddressType), varBoolean, false).AsBoolean())
            type = VarAsTypeDef(iADTrecs->TFldValue(adtf::UseAddressType), varInteger, 0).AsInteger();
        else if (iCDTrecs->IsOnRecord())
            type = VarAsTypeDef(iCDTrecs->TFldValue(cdtf::UseAddressType), varInteger, 0).AsInteger();
        else
            type = 0;
    }
    std::string block;
    if (iCDTrecs->IsOnRecord()) block = rbv::AddressBlock(*iCDTrecs, type);
    // With all parts empty the block is still a line break and two blanks; trimming turns that
    // into empty text, so callers can test for it.
    return rbv::TrimControlsAndBlanks(block);
}

}  // namespace qv
