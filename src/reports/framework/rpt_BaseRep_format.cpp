// Print-time formatting of field components by their customisation records.
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/ReportTypes.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/RepTypes_header.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/rpt_Procs_styles.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/fs_TabView.h"

namespace qv {

namespace rpt_format_detail {

// A TColor keeps red in its low byte, so this value is pure red.
constexpr TColor kRed = 0x0000FF;
constexpr std::string_view kNmf = "nmf";

void FormatTrace(std::string_view text) {
    if (cDebugLevel > 0) DebugTrace(text);
}

// Joined only when tracing, so printing a cell costs no text.
void FormatTrace(std::string_view head, std::string_view name) {
    if (cDebugLevel > 0) DebugTrace(std::string(head) + std::string(name));
}

// Integer kinds are left out on purpose of the callers' tests: an integer column skips sign
// reversal, range tests, number formats and blanking of zeros, and prints the text it was given.
bool IsNumberKind(TppDataType k) { return k == dtSingle || k == dtDouble || k == dtCurrency; }

bool IsExcelOutput(const TDMInfoRec* params) {
    return params && params->FinalOutputFormat == TQVPsRBOutputFormat::ofExcel;
}

// A component without a band counts as outside the detail band, since the cast of a null band
// gives null.
bool InDetailBand(const TppComponent* c) { return c && dynamic_cast<const TppDetailBand*>(c->Band()); }

// Whether the component's right edge stays inside the page's printable width less the right margin.
bool WithinPrintableWidth(const TppComponent* c, const TppReport* report) {
    // Without a report there is no page to measure against, so the component counts as fitting.
    if (!report) return true;
    return c->Left + c->Width <= report->PrinterSetup.PrintableWidth() - ShapeInset;
}

// The prefix test ignores case: "rf_Col1" and "RF_COL12" are rotated columns, while "rf_Col0" is
// not and is typed as plain text in a rotated report.
bool IsRotatedColumn(std::string_view name) { return StartsText("rf_Col", name) && !SameText(name, "rf_Col0"); }

// The field a data-bound text reads in the current row; null when it has none.
Field* DBTextField(const TppDBText* t, const TppReport* report) {
    // The text's own pipeline wins; the report's pipeline is only the fallback.
    TppDBPipeline* pipe = t->DataPipeline ? t->DataPipeline : (report ? report->DataPipeline : nullptr);
    DataSet* ds = pipe ? pipe->CurrentDataSet() : nullptr;
    if (!ds || !ds->Active() || t->DataField.empty()) return nullptr;
    return ds->FindField(t->DataField);
}

// Date and date-time fields both become dtDate, so data-bound texts of either type take the same
// date path. The small and long integer types map to kinds that IsNumberKind rejects. A type not
// listed gives dtNotKnown, which leaves the text unformatted.
TppDataType DBFieldDataType(TFieldType t) {
    switch (t) {
        case TFieldType::ftString: return dtString;
        case TFieldType::ftSmallint:
        case TFieldType::ftWord: return dtInteger;
        case TFieldType::ftInteger: return dtLongint;
        case TFieldType::ftFloat: return dtDouble;
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd: return dtCurrency;
        case TFieldType::ftDate:
        case TFieldType::ftDateTime: return dtDate;
        case TFieldType::ftLargeint: return dtLargeInt;
        default: return dtNotKnown;
    }
}

// A number of a value; anything that does not read as one is 0.
double VariantNumber(const Variant& v, const FormatSettings& fs) {
    if (v.IsEmptyOrNull()) return 0;
    // String values are read with the caller's separators, so the same digits can give another
    // number under other settings.
    if (v.IsStr()) return StrToFloatClean(v.AsString(), fs);
    try {
        const double d = v.AsDouble();
        // NaN and infinity become 0, which keeps the later range comparisons meaningful.
        return std::isfinite(d) ? d : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Both an empty value and one that will not convert give the default; the callers here pass 0,
// which they then treat as a blank date.
TDateTime VariantDate(const Variant& v, TDateTime def) {
    if (v.IsEmptyOrNull()) return def;
    try {
        return v.AsDate();
    } catch (const std::exception&) {
        return def;
    }
}

// Any unrecognised name means no action, so a number outside its range still prints normally.
TReportActionTypes ActionOf(std::string_view name) {
    if (SameText(name, "raSubsText")) return TReportActionTypes::raSubsText;
    if (SameText(name, "raOutOfRangeMsg")) return TReportActionTypes::raOutOfRangeMsg;
    if (SameText(name, "raChangeFont")) return TReportActionTypes::raChangeFont;
    return TReportActionTypes::raNoAction;
}

// The font description applied over the component's font; a description that stops applying part
// way leaves what it had applied.
void ApplyFontText(TppFont& font, std::string_view text) {
    // The description is applied to a stored copy that starts from the component's current font.
    // The copy is written back even after an exception, which is swallowed so that one bad
    // description does not stop the printing.
    TFont stored = StoredFontOf(font);
    try {
        StringToFont(&stored, text);
    } catch (const std::exception&) {
    }
    AssignStoredFont(font, stored);
}

// The result is null for an unlisted name, so callers must test it before use.
const TOrigFontObj* SavedFont(const StringList& list, std::string_view name) {
    const int i = list.IndexOfName(LowerCase(name));
    return i >= 0 ? list.ObjectAs<TOrigFontObj>(i) : nullptr;
}

// The sentinel as the process's default number format prints it; only a text with an exponent can be.
bool IsSentinelText(const std::string& text) {
    return text.find_first_of("Ee") != std::string::npos && text == FloatToStr(NoValueRate, ProcessFormatSettings());
}

// Index 2 turns 1234.5 into 1.234,5 and index 3 into 1 234,5. Any index outside 1 to 4 keeps the
// separators already in the settings.
void SetSeparators(FormatSettings& fs, std::uint8_t index) {
    switch (index) {
        case 1: fs.ThousandSeparator = ','; fs.DecimalSeparator = '.'; break;
        case 2: fs.ThousandSeparator = '.'; fs.DecimalSeparator = ','; break;
        case 3: fs.ThousandSeparator = ' '; fs.DecimalSeparator = ','; break;
        case 4: fs.ThousandSeparator = ' '; fs.DecimalSeparator = '.'; break;
        default: break;
    }
}

// The number by the record's formats (the steps after the range tests).
std::string FormatNumber(double q, TppDataType k, const TRptFieldCustomDataRec& r, const FormatSettings& rptFs) {
    // Number texts read only these settings; a whole copy per text would cost more than the formatting.
    thread_local FormatSettings fs;
    // The settings object survives between calls on a thread, so each field changed further down
    // must be copied afresh here. Otherwise one record's separators or cleared currency string
    // would leak into the next number.
    fs.DecimalSeparator = rptFs.DecimalSeparator;
    fs.ThousandSeparator = rptFs.ThousandSeparator;
    fs.CurrencyString = rptFs.CurrencyString;
    fs.CurrencyFormat = rptFs.CurrencyFormat;
    fs.NegCurrFormat = rptFs.NegCurrFormat;
    fs.CurrencyDecimals = rptFs.CurrencyDecimals;
    // This has to follow the copy above, which would overwrite the record's choice of separators.
    SetSeparators(fs, r.CommonSepIndex);
    std::string text;
    if (k == dtCurrency || r.NegFormatIndex > 0) {
        // With the currency string empty, the currency format prints the amount without a symbol
        // and only its sign style and grouping remain.
        fs.CurrencyString.clear();
        fs.CurrencyDecimals = r.DecimalMin >= 0 ? r.DecimalMin : 0;
        // In the currency format with no symbol, style 1 prints -5.00 and style 0 prints (5.00).
        // Any other index keeps the report's own style.
        if (r.NegFormatIndex == 1) fs.NegCurrFormat = 1;
        else if (r.NegFormatIndex == 2) fs.NegCurrFormat = 0;
        // A negative minimum scales the number down instead of setting decimals: with -3, 1234567
        // becomes 1234.567 before it is formatted.
        if (r.DecimalMin < 0) q *= std::pow(10.0, r.DecimalMin);
        if (k == dtCurrency) {
            Currency c;
            // Going through Currency rounds the amount to that type's four decimals first. An
            // amount that does not fit the type is formatted from the double as it is.
            const double rounded = Currency::TryFromDouble(q, c) ? c.ToDouble() : q;
            text = FloatToStrF(rounded, ffCurrency, 15, r.DecimalMax, fs);
        } else {
            text = FloatToStrF(q, ffNumber, 15, r.DecimalMax, fs);
        }
    } else {
        text = FloatToStrF(q, ffNumber, 15, r.DecimalMax, fs);
    }
    // Numbers too large for fixed notation come back with an exponent, whose zeros are digits.
    if (r.DecimalTypeIndex != 1 && text.find_first_of("Ee") == std::string::npos) {
        // A negative format may close the number with ")" or "-": the zeros go from before it.
        const std::size_t lastDigit = text.find_last_of("0123456789");
        // For "(12.500)" the last digit is at index 6, so the cut is 7: "(12.500" is trimmed and
        // ")" is put back, giving "(12.5)" when the minimum is 1. A text without digits is passed
        // whole.
        const std::size_t cut = lastDigit == std::string::npos ? text.size() : lastDigit + 1;
        text = TrimTrailingZeros(std::string_view(text).substr(0, cut), fs.DecimalSeparator, r.DecimalMin) +
               text.substr(cut);
    }
    return text;
}

// Catalogue entries by the names printed cells ask for, so a name costs one scan of the catalogue
// rather than one per cell. A hit is checked against the list before use: a cleared or rebuilt
// catalogue never hands out a stale entry. Misses are not kept; the catalogue may still grow.
class CatalogueLookup {
public:
    // Returns the catalogue's own object, or null when the name is unknown. The pointer is not
    // owned by the caller and is good only while the list keeps the object.
    TRptFldObj* Find(const StringList& list, const std::string& name) {
        // Entries belong to one list, recognised by its address, so a call with a different list
        // drops them all.
        if (&list != list_) {
            list_ = &list;
            entries_.clear();
        }
        if (auto it = entries_.find(name); it != entries_.end()) {
            const Entry& e = it->second;
            // The order of these tests matters. The index is checked before the list is read, and
            // the pointer is compared with the list's before it is followed, so an object that has
            // left the list is never touched. The id then catches a new object that sits at the
            // same address and position.
            if (e.index < list.Count() && list.Objects(e.index) == e.obj && e.obj->FieldIDstr == e.id) {
                // The serial number is the list index plus one, the same relation used below to
                // derive the index.
                e.obj->FldSerNum = e.index + 1;
                return e.obj;
            }
            // The entry no longer matches the list, so it is dropped and the name is looked up by
            // a full scan.
            entries_.erase(it);
        }
        TRptFldObj* fld = GetRptFldObjByName(&list, name);
        // An entry whose serial number is below 1 has no usable index; it is returned but not
        // remembered.
        if (fld && fld->FldSerNum >= 1) entries_[name] = Entry{fld->FldSerNum - 1, fld, fld->FieldIDstr};
        return fld;
    }

private:
    struct Entry {
        int index;
        TRptFldObj* obj;
        std::string id;
    };
    const StringList* list_ = nullptr;
    std::unordered_map<std::string, Entry> entries_;
};

TRptFldObj* CatalogueEntry(const StringList& list, const std::string& name) {
    // Each thread has its own cache, so the map needs no lock.
    thread_local CatalogueLookup lookup;
    return lookup.Find(list, name);
}

}  // namespace rpt_format_detail

// Finds the record a component prints by, or null when it has none, in which case the callers
// leave text and font as they are. The record is shared, not copied: a change made through the
// pointer is seen by later cells.
TRptFieldCustomDataRec* TBaseReport::GetFieldCustRecord(TObject* Sender) {
    auto* comp = dynamic_cast<TppComponent*>(Sender);
    if (!comp) return nullptr;
    if (IsRotated && rpt_format_detail::IsRotatedColumn(comp->Name())) {
        // A rotated row's "Tag" is the non-zero Tag number of the detail component whose record its
        // cells print by; records live on detail components only. The rotation that fills the rows
        // must number those components. A row without a matching tag falls back to the detail
        // component named by its "RptFldName".
        TADODataSet* ds = GetRptDataSet();
        TppDetailBand* detail = ppMainRpt ? ppMainRpt->DetailBand() : nullptr;
        if (!ds || !detail) return nullptr;
        Field* tagField = ds->FindField("Tag");
        // A tag of 0, or a missing "Tag" field, skips the search. A component that matches the tag
        // but has no record does not end it; the loop goes on to the next match.
        if (const std::int64_t tag = tagField ? tagField->AsInteger() : 0; tag != 0)
            for (TppComponent* c : detail->Objects())
                if (c->Tag == tag)
                    if (TRptFieldCustomDataRec* rec = GetFieldCustomDataRec(c)) return rec;
        Field* nameField = ds->FindField("RptFldName");
        return nameField ? GetFieldCustomDataRec(detail->FindObject(nameField->AsString())) : nullptr;
    }
    if (TRptFieldCustomDataRec* rec = GetFieldCustomDataRec(comp)) return rec;
    // A detail component must have its own record. One in another band, such as a total, borrows
    // the record of the detail component whose name is left after its decorations are stripped.
    if (rpt_format_detail::InDetailBand(comp) || !ppMainRpt || !ppMainRpt->DetailBand()) return nullptr;
    return GetFieldCustomDataRec(ppMainRpt->DetailBand()->FindObject(StripRptFldNameDecorations(comp->Name())));
}

// In a rotated report the type comes from the current row, because one column holds a different
// field on each row. If the dataset has no "RptFldName" field, the component is typed as in an
// ordinary report.
TppDataType TBaseReport::GetPrintComponentDataType(TppComponent* Component) {
    if (!Component) return dtNotKnown;
    if (IsRotated) {
        TADODataSet* ds = GetRptDataSet();
        if (Field* nameField = ds ? ds->FindField("RptFldName") : nullptr) {
            if (!rpt_format_detail::IsRotatedColumn(Component->Name())) return dtString;
            TRptFldObj* fld = rpt_format_detail::CatalogueEntry(RptFldsList, nameField->AsString());
            return fld ? FieldTypeToPPDataType(fld->FieldType) : dtString;
        }
    }
    if (auto* var = dynamic_cast<TppVariable*>(Component)) return var->DataType;
    if (auto* text = dynamic_cast<TppDBText*>(Component)) {
        Field* f = rpt_format_detail::DBTextField(text, ppMainRpt);
        return f ? rpt_format_detail::DBFieldDataType(f->DataType()) : dtNotKnown;
    }
    return dtNotKnown;
}

// Turns a raw cell text into the printed one, choosing the path by data type. For numbers the
// order is: read, reverse the sign, test for "nmf", test the ranges, format, add prefix and
// suffix, then shorten to the width. Without a record the text comes back unchanged.
std::string TBaseReport::GetTextForFieldVar(TObject* Sender, const std::string& Value) {
    using namespace rpt_format_detail;
    std::string text = Value;
    auto* comp = dynamic_cast<TppComponent*>(Sender);
    if (!comp) return text;
    const TppDataType k = GetPrintComponentDataType(comp);
    TRptFieldCustomDataRec* r = GetFieldCustRecord(Sender);
    if (!r || (IsRotated && Value.empty())) return text;

    if (k == dtDate) {
        if (auto* dbText = dynamic_cast<TppDBText*>(comp)) {
            // The text is read by the component's display format first and by the report's short
            // date format if that fails. Text that neither can read ends as 0, so it prints blank
            // like an empty date.
            TDateTime d = QVStrToFmtDateDef(Value, dbText->DisplayFormat, 0);
            if (d <= 0) d = QVStrToFmtDateDef(Value, RptFormatSettings.ShortDateFormat, 0);
            if (d <= 1) return {};
        }
        return text;
    }

    if (k == dtString) {
        // The catalogue is searched by the field name in the record, not by the component's name,
        // so a component that borrows a record is treated as that field.
        if (TRptFldObj* fld = CatalogueEntry(RptFldsList, r->RepFieldName.str())) {
            if (IsAccountIdField(fld->TType, fld->FieldID) || fld->RptFldId == 99 || fld->RptFldId == 280 ||
                fld->RptFldId == 1147)
                text = GetProtectedAccountNumber(text);
            if (fld->NormalCase) text = CapitalizeWords(text, false, true);
        }
        // For Excel output a text with a double space, a comma or a back-quote is put in quotes;
        // other texts go out bare.
        if (IsExcelOutput(RunTimeParams) &&
            (text.find("  ") != std::string::npos || text.find_first_of(",`") != std::string::npos))
            text = QuotedStr(text);
        return text;
    }

    if (!IsNumberKind(k) || text.empty()) return text;

    double q = StrToFloatClean(text, RptFormatSettings);
    // The sign is turned before the range tests below, so they compare the number as it will
    // print: a stored 5 is tested as -5.
    if (r->ReverseSign) q = -q;
    // A low bound of exactly -100 is moved up slightly so that a value of -100 itself falls below
    // it and triggers the low action. The change is written to the record and stays there.
    if (r->RangeLow == -100.0f) r->RangeLow = -99.9999f;
    // A text that already says "not meaningful" keeps saying so, whatever it reads as.
    if (SameText(Trim(text), kNmf)) return std::string(kNmf);
    // Currency amounts are exempt from the sentinel test and are always treated as real numbers
    // here.
    if (q != 0 && k != dtCurrency && (q == NoValueRate || IsSentinelText(text))) return std::string(kNmf);

    // Substitutes end here; the other actions print the number, the font being set on print.
    if (r->RangeLow != 0 && q < r->RangeLow) {
        // A bound of 0 means no bound. The same record field holds the substitute text for
        // raSubsText and the font description for raChangeFont, so it must be read by its action.
        switch (ActionOf(r->LowRangeAction.str())) {
            case TReportActionTypes::raSubsText: return r->LowRangeTextFontStr.str();
            case TReportActionTypes::raOutOfRangeMsg: return std::string(kNmf);
            default: break;
        }
    } else if (r->RangeHigh != 0 && q > r->RangeHigh) {
        switch (ActionOf(r->HiRangeAction.str())) {
            case TReportActionTypes::raSubsText: return r->HiRangeTextFontStr.str();
            case TReportActionTypes::raOutOfRangeMsg: return std::string(kNmf);
            default: break;
        }
    }

    text = FormatNumber(q, k, *r, RptFormatSettings);

    if (!text.empty() && (!r->PrefixStr.empty() || !r->SufixStr.empty())) {
        // For Excel percentages whose incoming text contains a comma, the number is taken from
        // that text again instead of from the formatted result; prefix and suffix are still added.
        if (IsExcelOutput(RunTimeParams) && r->SufixStr == "%" && Value.find(',') != std::string::npos)
            text = ExtractNumberText(Value, RptFormatSettings);
        text = r->PrefixStr.str() + text + r->SufixStr.str();
    }

    // Comma-separated output has no column width, so its texts are never shortened.
    if (ppMainRpt && ppMainRpt->TextFileType != ftComma && !text.empty()) {
        const float w = GetTextWidthInches(comp->Font, text);
        if (w > comp->Width && w > 0) {
            const double chars = static_cast<double>(Utf8Length(text));
            // One character is given up for the "~" mark. Ten characters measuring 2 inches in a 1
            // inch component give trunc(0.5 * 10) - 1 = 4, so four characters and "~" print.
            // Counting characters instead of bytes keeps a multi-byte character whole.
            const double keep = std::trunc(static_cast<double>(comp->Width) / w * chars) - 1;
            text = Utf8Truncate(text, keep > 0 ? static_cast<std::size_t>(keep) : 0) + '~';
        }
    }
    return text;
}

// Sets font and visibility for one cell just before it prints. Visibility is only taken away here,
// never given back; RestoreOrigPropsForBand does that, so a hidden cell stays hidden until its
// band is restored.
void TBaseReport::SetCustomFontVisProperties(TppCustomText* Sender) {
    using namespace rpt_format_detail;
    FormatTrace("SetCustomFontVisProperties Start");
    if (!Sender) return;
    const TppDataType k = GetPrintComponentDataType(Sender);
    TRptFieldCustomDataRec* r = GetFieldCustRecord(Sender);
    if (!r) {
        FormatTrace("SetCustomFontVisProperties Exit1");
        return;
    }
    FormatTrace("SetCustomFontVisProperties GenericGetText");
    // The handler keeps a plain pointer to the data module, which must therefore live as long as
    // the handler can be called.
    if (TBaseRepDM* dm = RptDM)
        Sender->OnGetText.Set("GenericGetText", [dm](TObject* s, std::string& t) { dm->GenericGetText(s, t); });

    const bool spreadsheet = IsSpreadsheetOutput(RunTimeParams);
    if (IsNumberKind(k)) {
        double v = 0;
        if (!InDetailBand(Sender)) {
            // Outside the detail band the value is recovered from the text the component shows,
            // after prefix, suffix and other non-numeric parts are removed.
            v = StrToFloatClean(ExtractNumberText(Sender->Text(), RptFormatSettings), RptFormatSettings);
        } else if (auto* var = dynamic_cast<TppVariable*>(Sender)) {
            v = VariantNumber(var->Value, RptFormatSettings);
        } else if (auto* dbText = dynamic_cast<TppDBText*>(Sender)) {
            Field* f = DBTextField(dbText, ppMainRpt);
            v = f ? VariantNumber(f->AsVariant(), RptFormatSettings) : 0;
        }
        // Zero, the sentinel and anything nearer to zero than the sentinel count as blank. Outside
        // the detail band this applies only to names that AllowBlankAsZeroSTField accepts, and
        // never in spreadsheet output.
        if (std::fabs(v) <= std::fabs(NoValueRate) && r->ZeroFmtIndex == 1 && !spreadsheet &&
            (InDetailBand(Sender) || AllowBlankAsZeroSTField(Sender->Name()))) {
            Sender->Visible = false;
            return;
        }
        // A spreadsheet has no page edge, so the width test is skipped there.
        Sender->Visible = Sender->Visible && (spreadsheet || WithinPrintableWidth(Sender, ppMainRpt));
        // A value outside its range does not get the negative styling, even when its action is not
        // a font change: with a low bound of -50, -60 skips the red colour but -40 gets it.
        if (r->RangeLow != 0 && v < r->RangeLow) {
            if (ActionOf(r->LowRangeAction.str()) == TReportActionTypes::raChangeFont)
                ApplyFontText(Sender->Font, r->LowRangeTextFontStr.str());
        } else if (r->RangeHigh != 0 && v > r->RangeHigh) {
            if (ActionOf(r->HiRangeAction.str()) == TReportActionTypes::raChangeFont)
                ApplyFontText(Sender->Font, r->HiRangeTextFontStr.str());
        } else if (v < 0) {
            if (r->NegColorRed) Sender->Font.Color = kRed;
            if (r->NegBold) Sender->Font.Style.Include(fsBold);
            if (r->NegItalics) Sender->Font.Style.Include(fsItalic);
        } else if (const TOrigFontObj* saved = SavedFont(OrigVisibleList, Sender->Name())) {
            // The same component prints row after row, so the red, bold or italics of an earlier
            // negative value must be undone here. Only the attributes that the record's negative
            // flags can change are put back.
            if (r->NegBold || r->NegItalics) Sender->Font.Style = saved->Font.Style;
            if (r->NegColorRed) Sender->Font.Color = saved->Font.Color;
        }
        return;
    }
    if ((k == dtDate || k == dtDateTime) && r->ZeroFmtIndex == 1 && !spreadsheet) {
        // Starting at 1 keeps a component visible when it is neither a variable nor a data-bound
        // text; a missing field or unreadable date gives 0 and hides it.
        TDateTime d = 1;
        if (auto* var = dynamic_cast<TppVariable*>(Sender)) {
            d = VariantDate(var->Value, 0);
        } else if (auto* dbText = dynamic_cast<TppDBText*>(Sender)) {
            Field* f = DBTextField(dbText, ppMainRpt);
            d = f ? VariantDate(f->AsVariant(), 0) : 0;
        }
        if (d < 1) Sender->Visible = false;
    }
}

void TBaseReport::OnPrintRptFldObject(TObject* Sender) {
    auto* comp = dynamic_cast<TppComponent*>(Sender);
    rpt_format_detail::FormatTrace("Start TBaseReport.OnPrintRptFldObject ", comp ? comp->Name() : std::string_view());
    if (auto* text = dynamic_cast<TppCustomText*>(Sender)) SetCustomFontVisProperties(text);
}

// Puts a band's components back to the state saved in OrigVisibleList: visibility, font and
// wording. Components whose names are not in the list are left alone.
void TBaseReport::RestoreOrigPropsForBand(TppBand* ObjBand) {
    using namespace rpt_format_detail;
    if (!ObjBand) return;
    if (OrigVisibleList.IndexOfName(LowerCase(ObjBand->Name())) >= 0) ObjBand->Visible = true;
    // When the labels are in the detail band, a group band gets back only its own visibility.
    if (dynamic_cast<TppGroupBand*>(ObjBand) && LabelsInDetail) return;

    const bool spreadsheet = IsSpreadsheetOutput(RunTimeParams);
    const bool rotatedDetail = IsRotated && dynamic_cast<TppDetailBand*>(ObjBand);
    bool labelsChanged = false;
    if (!rotatedDetail) {
        for (TppComponent* c : ObjBand->Objects()) {
            const int i = OrigVisibleList.IndexOfName(LowerCase(c->Name()));
            if (i < 0) continue;
            if (dynamic_cast<TppRegion*>(c)) {
                // A region is shown again without a width test and has no font or caption to
                // restore.
                c->Visible = true;
                continue;
            }
            auto* label = dynamic_cast<TppLabel*>(c);
            auto* memo = dynamic_cast<TppMemo*>(c);
            if (!label && !memo && !dynamic_cast<TppVariable*>(c) && !dynamic_cast<TppDBText*>(c)) continue;
            // In a rotated report this branch handles only the bands other than detail, and their
            // components are shown whatever their width.
            c->Visible = IsRotated || spreadsheet || WithinPrintableWidth(c, ppMainRpt);
            if (auto* saved = OrigVisibleList.ObjectAs<TOrigFontObj>(i)) c->Font = saved->Font;
            const std::string value = OrigVisibleList.ValueFromIndex(i);
            if (label && label->Caption() != value) {
                const bool keepsNumberCaption =
                    ColLblRgn && label->Region() == ColLblRgn && value.find("####") != std::string::npos;
                // A label in the column label region whose saved caption contains "####" keeps its
                // current caption. The region is still laid out again, because the flag is set
                // either way.
                if (!keepsNumberCaption) label->SetCaption(value);
                labelsChanged = true;
            }
            if (memo) {
                memo->SetText(value);
                // A memo is shown even if the width test above has just hidden it.
                memo->Visible = true;
            }
        }
    } else if (TADODataSet* ds = GetRptDataSet()) {
        if (Field* nameField = ds->FindField("RptFldName")) {
            // In a rotated detail band the saved font is looked up by the field of the current
            // row, not by component name, and all cells of the row share it.
            const TOrigFontObj* saved = SavedFont(OrigVisibleList, nameField->AsString());
            for (TppComponent* c : ObjBand->Objects()) {
                if (!dynamic_cast<TppVariable*>(c) && !dynamic_cast<TppDBText*>(c)) continue;
                c->Visible = spreadsheet || WithinPrintableWidth(c, ppMainRpt);
                if (saved) c->Font = saved->Font;
            }
        }
    }
    // The layout runs once, after all captions are back, and only when the column label region
    // lies on this band.
    if (labelsChanged && ColLblRgn && ColLblRgn->Band() == ObjBand)
        LayoutHeaderFooterRegion(ColLblRgn, RptDM, false, 0);
}

}  // namespace qv
