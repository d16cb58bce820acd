// Group descriptions, account numbers as printed, group changes and the run dates of a group's accounts.
#include "reports/framework/rpt_BaseRep.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>

#include "finops/TFsvOps.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/rpt_Procs.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace rpt_groups_detail {

// Field-name indexes whose blank subtotals read as zero; 768-779 only for the classes below.
bool InBlankAsZeroRanges(int a) {
    // Both ends of each range count: 826 is in and 827 is out.
    return (a >= 821 && a <= 826) || (a >= 834 && a <= 837) || (a >= 852 && a <= 862) || a == 884 || a == 885 ||
           (a >= 928 && a <= 967);
}

// The year is compared too, so January 2023 and January 2024 differ. The run dates use this to
// keep a move to the nearest valuation within the month.
bool SameMonth(TDateTime a, TDateTime b) { return YearOf(a) == YearOf(b) && MonthOf(a) == MonthOf(b); }

// The date of the valuation a look-up found; 0 when none.
TDateTime PvlDate(TADOrec* rec) {
    const int dateFld = FieldIdByName(13, "PVL_Date");
    // The date column has to be among the columns the look-up selected, or the result is 0.
    // Callers read 0 as "no valuation" and test for a date above 0.
    if (!rec || !rec->IsOnRecord() || !rec->TFindField(dateFld)) return 0;
    const Variant v = rec->TFldValue(dateFld);
    return v.IsEmptyOrNull() ? 0 : DateOf(v.AsDate());
}

// A column of the current row as text; "" when the record set lacks it.
std::string RecText(TADOrec& rec, int fldId) {
    // A field name that could not be resolved arrives as an id of 0 or less and gives an empty
    // text as well.
    if (fldId <= 0 || !rec.TFindField(fldId)) return {};
    return RptVarText(rec.TFldValue(fldId));
}

void GroupsTrace(const std::string& text) {
    if (cDebugLevel > 0) DebugTrace(text);
}

}  // namespace rpt_groups_detail

std::string TBaseReport::GetProtectedAccountNumber(const std::string& FullAcctNum) {
    // "*" marks a totals line and is no account number, so it passes through unchanged.
    if (FullAcctNum.empty() || FullAcctNum == "*") return FullAcctNum;
    const auto global = ReportGlobalOptions();
    // The option of the report can lift the obscuring that the global setting asks for, but it
    // cannot switch it on by itself.
    if (!global->RptOnlyLast4AcctnumDigits || OptionBool("cb_DontObscureAccountNumbers")) return FullAcctNum;
    std::string out;
    ObscureAccountNumber(FullAcctNum, 4, 2, true, global->ObscureDigitsOnly, out);
    return out;
}

bool TBaseReport::AllowBlankAsZeroSTField(const std::string& FieldName) {
    const int a = GetFldNameIndex(FldNameList.get(), FieldName);
    // A name that is not in the list gives a negative index and is never allowed.
    if (a < 0) return false;
    if (rpt_groups_detail::InBlankAsZeroRanges(a)) return true;
    // The range 768 to 779 depends on the report: index 770 is allowed in run class 87 or 148 and
    // refused in the others.
    return (RptRunClass == 87 || RptRunClass == 148) && a >= 768 && a <= 779;
}

bool TBaseReport::ShowGroupBandDescr(TppBand* AGrpBand) {
    if (!AGrpBand) return false;
    const auto* grpBand = dynamic_cast<const TppGroupBand*>(AGrpBand);
    if (grpBand) {
        // The description label is found by name: with index 2 it is "gh_description2" in a header
        // and "gf_description2" in a footer. Its own visibility decides when it exists; otherwise,
        // and for bands that are not group bands, the band's visibility does.
        const int i = GetGroupIndexForBand(grpBand);
        const char* prefix = dynamic_cast<const TppGroupFooterBand*>(AGrpBand) ? "gf_description" : "gh_description";
        if (const TppComponent* c = AGrpBand->FindObject(prefix + std::to_string(i))) return c->Visible;
    }
    return AGrpBand->Visible;
}


// The account is read from the current row of the report's data, at a field index that depends on
// the prime table. The group itself is only checked for null, so the row must already stand inside
// the group when this is called.
std::string TBaseReport::GetAcctNumForBrkGroup(TppGroup* BrkGroup) {
    if (!BrkGroup) return {};
    int fld = -1;
    switch (PrimeTableType) {
        case 3: fld = 45; break;
        case 12: fld = 301; break;
        case 13: fld = 351; break;
        case 14: fld = 401; break;
        case 16: fld = 1510; break;
        case 17: fld = 1560; break;
        // Tables without an account column give an empty text, which callers take as "no account".
        // The tables handled here are the same ones as in kAcctPrimeTables below; a new one has to
        // be added in both places.
        default: return {};
    }
    return RptVarText(GetRptDataSetDBFldValue(fld));
}

// Looks for a stored description of the given type and category first, then falls back on a
// look-up by category name. Words starting with "adt_" in the text found are then replaced by data
// of the group's account.
std::string TBaseReport::GetRptSLTdescrip(TppGroup* BrkGrp, const std::string& TypeGrpEtc, int Categ) {
    using namespace rpt_groups_detail;
    std::string descr;
    bool found = false;
    if (FsvOps && Categ >= 0 && Categ < 23) {
        auto row = FsvOps->GetSLTrec("", TypeGrpEtc, static_cast<std::uint8_t>(Categ), "SLT_Description");
        if (row && row->IsOnRecord()) {
            descr = RecText(*row, FieldIdByName(21, "SLT_Description"));
            // A row that exists settles the matter even when its description is blank; the
            // fallback runs for a missing row.
            found = true;
        }
    }
    if (!found && FsvOps) {
        StringList names;
        names.SetCommaText(SLTCategoryNames);
        // A category outside the list gives an empty name instead of reading past the end.
        const std::string categName = Categ >= 0 && Categ < names.Count() ? names[Categ] : std::string();
        // The fallback looks up the group's break value and not TypeGrpEtc, so without a group it
        // asks for an empty value.
        descr = FsvOps->GetSLTdescrip(categName, BrkGrp ? BrkGrp->BreakValue : std::string());
    }

    // Account fields named inside a description are filled from the group's account.
    static constexpr std::uint8_t kAcctPrimeTables[] = {3, 12, 13, 14, 16, 17};
    const bool acctPrime = std::find(std::begin(kAcctPrimeTables), std::end(kAcctPrimeTables), PrimeTableType) !=
                           std::end(kAcctPrimeTables);
    if (!ContainsText(descr, "adt_") || !acctPrime || !BrkGrp || !FsvOps) return descr;
    // The break field must belong to the prime table, or the account of the current row would say
    // nothing about this group.
    if (!StartsText(RecTypeFieldPrefix(PrimeTableType), BrkGrp->BreakName)) return descr;
    const std::string acct = GetAcctNumForBrkGroup(BrkGrp);
    if (acct.empty()) return descr;
    // Each round fills one field word wherever it occurs. The limit of five also ends the loop
    // when a word cannot be resolved, since the next round finds the same word again, or when an
    // inserted value itself contains "adt_".
    for (int round = 0; round < 5; ++round) {
        const int p = PosText("adt_", descr);
        if (p == 0) break;
        // PosText counts from 1 and gives 0 for no match, so the position is shifted by one for
        // use with std::string.
        const std::size_t from = static_cast<std::size_t>(p - 1);
        const std::size_t blank = descr.find(' ', from);
        const std::string word = descr.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
        const int id = FieldIdByName(3, word);
        // The account look-up takes the field id as one byte; a larger id would be cut down to a
        // different field.
        if (id <= 0 || id > 255) continue;
        std::string value = RptVarText(FsvOps->GetADTData(acct, static_cast<std::uint8_t>(id)));
        // Account numbers inside a description follow the same obscuring rule as those printed on
        // their own.
        if (IsAccountIdField(3, id)) value = GetProtectedAccountNumber(value);
        descr = StringReplace(descr, word, value, rfReplaceAll | rfIgnoreCase);
    }
    return descr;
}

// Turns a break value into the text of a group line. The field the group breaks on decides which
// table or category is searched, a missing description falls back on the value, and account
// numbers are obscured before value and description are joined.
std::string TBaseReport::GetDescriptionForBreakFld(TppGroup* BrkGrp, const Variant& BreakFldValue) {
    using namespace rpt_groups_detail;
    std::string t = RptVarText(BreakFldValue);
    // The index is -1 without a group, so the branches below that need an index of 0 or more can
    // use BrkGrp without checking it again.
    const int a = BrkGrp ? GetFldNameIndex(FldNameList.get(), BrkGrp->BreakName) : -1;
    // An empty break value is replaced by the current row's value for the same field before the
    // group is called unavailable.
    if (t.empty() && a >= 0) t = RptVarText(GetRptDataSetDBFldValue(a));
    if (t.empty()) {
        TADODataSet* ds = GetRptDataSet();
        Field* hide = ds && ds->Active() && !ds->IsEmpty() ? ds->FindField("rf_Hide") : nullptr;
        // A first row or current row with rf_Hide equal to 2 is told apart from a value that is
        // merely missing.
        if (hide && !hide->IsNull() && VarAsTypeDef(hide->AsVariant(), varInteger, 0).AsInteger() == 2)
            return "No_Data";
        return "(Group Value Unavailable)";
    }

    // The entry gives the table number k and the field number n within it. Both stay 0 when the
    // field is not in the list, which matches none of the tables tested below.
    const auto* entry = a >= 0 ? FldNameList->ObjectAs<TFldNameObj>(a) : nullptr;
    const int k = entry ? entry->dbTtype : 0;
    const int n = entry ? entry->dbFldId : 0;
    // A look-up in table R by key field K: description D, plus the text of E when E is set.
    const auto lookup = [&](int R, const char* K, const char* D, int E, const char* D2 = nullptr) -> std::string {
        // In a look-up, "*" without a row means the totals line; other values give an empty text,
        // and the caller then shows the value itself.
        if (!FsvOps) return t == "*" ? "Totals" : "";
        const int keyId = FieldIdByName(R, K);
        const int descrId = FieldIdByName(R, D);
        const int descr2Id = D2 ? FieldIdByName(R, D2) : 0;
        const std::string_view extraName = E > 0 ? FieldNameById(R, E) : std::string_view();
        std::string select = std::string(K) + "," + D;
        if (D2) select += std::string(",") + D2;
        if (!extraName.empty()) select += "," + std::string(extraName);
        std::unique_ptr<TADOrec> rec;
        try {
            rec = FsvOps->GetADORecForValue(static_cast<std::uint8_t>(R), keyId, t, select);
        } catch (const std::exception& e) {
            // A failed look-up must not stop the report: it is logged and then treated like a
            // missing row.
            WriteToReportLog(std::string("Group description look-up failed: ") + e.what());
        }
        // The row is used only if its key equals the value asked for, case aside, so a near match
        // cannot lend its description to this group.
        if (rec && rec->IsOnRecord() && SameText(RecText(*rec, keyId), t)) {
            std::string d = RecText(*rec, descrId);
            if (D2) d += " " + RecText(*rec, descr2Id);
            if (!extraName.empty()) d += " " + RecText(*rec, E);
            if (IsAccountIdField(R, descrId) || a == 1147) d = GetProtectedAccountNumber(d);
            return d;
        }
        return t == "*" ? "Totals" : "";
    };
    const auto acctTitle = [&] { return lookup(3, "ADT_ClientAccountNumber", "ADT_AccountTitle", AcctSubDescrFld); };
    const auto secDescr = [&] { return lookup(19, "SLF_Symbol", "SLF_Description", 0); };

    std::string result = t;
    // These three indexes are handled before the general rules by table and field, because their
    // descriptions do not follow from the table number.
    if (a == 102) {
        result = GetRptSLTdescrip(BrkGrp, t, 11);
        if (result.empty()) result = t;
    } else if (a == 530) {
        result = BrkGrp->BreakValue;
        // This branch also changes the layout: the group's header band is made visible when there
        // is one.
        if (BrkGrp->HeaderBand()) BrkGrp->HeaderBand()->Visible = true;
    } else if (a == 712) {
        const std::string d = GetRptSLTdescrip(BrkGrp, t, 9);
        result = Trim(d).empty() ? t : d;
    } else if (a >= 0) {
        // From here on -1 stands for "no extra column", and the look-up adds one only for a number
        // above 0. The member keeps the new value for later calls.
        if (AcctSubDescrFld == 0) AcctSubDescrFld = -1;
        std::string d;
        if (k == 3) {
            switch (n) {
                case 1: d = acctTitle(); break;
                case 2: d = lookup(1, "CDT_TaxIdentifier", "CDT_FirstNameMI", 0, "CDT_LastName"); break;
                case 3: d = GetRptSLTdescrip(BrkGrp, t, 14); break;
                case 16: d = GetRptSLTdescrip(BrkGrp, t, 11); break;
                case 22: d = GetRptSLTdescrip(BrkGrp, t, 13); break;
                case 23: d = GetRptSLTdescrip(BrkGrp, t, 12); break;
                case 24:
                    d = SameText(t, "True") ? "Tax Deferred Accounts" : "Taxable Accounts";
                    // The value takes the description as well, so the join at the end finds both
                    // equal and does not print "True - Tax Deferred Accounts".
                    t = d;
                    break;
                default: break;
            }
        } else if (k == 9 && n == 1) {
            d = lookup(9, "ASA_CustodianAcctNum", "ASA_Description", AcctSubDescrFld);
        } else if (k == 12 || k == 14) {
            // Tables 12 and 14 share their rules, but some fields have other numbers: the one
            // described by category 16 is 5 in table 12 and 7 in table 14.
            const bool trn = k == 12;
            if (n == 2) d = acctTitle();
            else if (n == 4) d = secDescr();
            else if (n == (trn ? 5 : 7)) d = GetRptSLTdescrip(BrkGrp, t, 16);
            else if (n == (trn ? 7 : 10)) d = GetRptSLTdescrip(BrkGrp, t, 8);
            else if (trn && n == 8) {
                const TacNum tac = TacFromCode(Trim(t));
                // The code is turned into a number and back, and described only when the same code
                // returns. An unknown code, or one that maps to another, keeps its own text.
                if (tac >= 1 && tac <= kTacLastCode && SameText(TacToCode(tac), Trim(t)))
                    d = TacDescription(tac, false);
            }
        } else if (k == 17) {
            if (n == 2) d = acctTitle();
            else if (n == 4) d = lookup(16, "PFA_FAccountNum", "PFA_AcctName", 0);
        } else if (k == 19) {
            if (n == 1) d = secDescr();
            else if (((n >= 3 && n <= 6) || n == 8) && FsvOps) d = FsvOps->GetSLTdescrip(FieldNameById(19, n), t);
        }
        result = Trim(d).empty() ? t : d;
    }

    if (a >= 0 && (IsAccountIdField(k, n) || a == 1147)) {
        // A value without a description shows obscured too, never in full beside its obscured form.
        const std::string full = t;
        t = GetProtectedAccountNumber(t);
        if (result == full) result = t;
    }
    // A total still without a description gets its fixed word here. A value starting with "~Clo"
    // gets a fixed text too, which replaces whatever was looked up.
    if (t == "*" && (result.empty() || result == "*")) result = "Totals";
    else if (StartsText("~Clo", t)) result = "(Closed Positions)";

    // The totals line reads "Totals" alone, whatever the option.
    const bool totals = t == "*" && result == "Totals";
    // Value and description are joined unless they are equal or GroupDescription is 1. For value
    // "EQ" and description "Equities" the line reads "EQ - Equities", or "Equities" alone with
    // option 1.
    if (!SameText(result, t) && result != "(Closed Positions)" && !totals && GroupDescription != 1)
        result = t + " - " + result;
    return result;
}

void TBaseReport::CheckDetailBreaking() {
    // Once the flag is set, nothing is compared or stored until it has been cleared elsewhere, so
    // the remembered values stay those of the row that caused the break.
    if (DetailBreaking) return;
    // The loop does not stop at the first change: each break field that changed must store its new
    // value, or it would report the same change again later.
    for (int i = 0; i < BreakList.Count(); ++i) {
        auto* brk = BreakList.ObjectAs<TBreakObj>(i);
        if (!brk || brk->BreakFldName.empty()) continue;
        Variant cur;
        // The field list is tried first; a name it does not know is looked up directly in the
        // current data set, provided that is open and has rows.
        if (const int idx = GetFldNameIndex(FldNameList.get(), brk->BreakFldName); idx >= 0) {
            cur = GetRptDataSetDBFldValue(idx);
        } else if (TADODataSet* ds = GetRptDataSet(); ds && ds->Active() && !ds->IsEmpty()) {
            if (Field* f = ds->FindField(brk->BreakFldName)) cur = f->AsVariant();
        }
        const std::string text = RptVarText(cur);
        // Values are compared as text and without regard to case, so "abc" after "ABC" is no
        // change of group.
        if (!SameText(text, RptVarText(brk->BreakValue))) {
            DetailBreaking = true;
            brk->BreakValue = Variant(text);
        }
    }
}

// Both dates are read and written: a date of 0 or less is first filled from the run's parameters,
// then each is moved to a nearby valuation. The end date is settled before the start date, because
// the choice of the start compares against it.
void TBaseReport::SetRptStartEndDatesForAccts(const StringList* AcctNums, TDateTime& StartDate, TDateTime& EndDate) {
    using namespace rpt_groups_detail;
    // Without accounts neither the dates nor DataStartDate change.
    if (!AcctNums || AcctNums->Count() == 0) return;
    const std::string accts = AcctNums->CommaText();
    GroupsTrace("SetRptStartEndDatesForAccts " + accts + " RptFormatSettings=" + RptFormatSettings.ShortDateFormat);
    const TDateTime runStart = RunTimeParams ? RunTimeParams->StartDate : 0;
    const TDateTime runEnd = RunTimeParams ? RunTimeParams->EndDate : 0;
    WriteToReportLog(" RunTime Dates=" + DateToStr(runStart, RptFormatSettings) + " " +
                     DateToStr(runEnd, RptFormatSettings));
    if (StartDate <= 0) StartDate = runStart;
    if (EndDate <= 0) EndDate = runEnd;
    // Keeps the start date that was asked for, since StartDate itself may be moved. The inception
    // rule below can still push this one later.
    TDateTime s = StartDate;

    static constexpr std::uint8_t kValuedPrimeTables[] = {3, 13, 14, 16, 17, 30};
    // The two report kinds named here adjust their dates whatever the option says; for the others
    // the option can switch it off.
    const bool kindAdjusts = RptRunType == tReportTypes::pfReport || RptRunType == tReportTypes::FundPReport ||
                             !OptionBool("cb_DontAdjustStartEndDates");
    const bool tableAdjusts = std::find(std::begin(kValuedPrimeTables), std::end(kValuedPrimeTables),
                                        PrimeTableType) != std::end(kValuedPrimeTables);
    if (kindAdjusts && tableAdjusts && FsvOps) {
        // While a return calculation is present, both look-ups are told to skip excluded
        // valuations, so start and end follow the same rule.
        const bool skipExcluded = ROIcalc != nullptr;
        const ByteSet noFlags;
        const char* select = "PVL_ClientAccountNumber,PVL_Date";
        const auto latestBefore = [&](TDateTime d) {
            return PvlDate(FsvOps->GetLatestPVLrecPriorToDate(accts, d, noFlags, select, "LatestPrior", nullptr,
                                                              skipExcluded).get());
        };
        const auto firstAfter = [&](TDateTime d) {
            return PvlDate(FsvOps->GetNextPVLrecAfterDate(accts, d, noFlags, select, nullptr, skipExcluded).get());
        };

        WriteToReportLog(" Checking End Date vs Valuations ");
        // The look-up finds valuations before the given day, so one day is added to let a
        // valuation on the end date itself count.
        TDateTime e = latestBefore(EndDate + 1);
        if (e != EndDate) {
            const TDateTime n = firstAfter(EndDate);
            // The later valuation wins when it is at least as near and in the same month. For an
            // end of 30 March with valuations on 28 and 31 March, 2 >= 1 holds and the end becomes
            // 31 March; one on 1 April would not be taken.
            if (n > 0 && EndDate - e >= n - EndDate && SameMonth(n, EndDate)) e = n;
        }
        if (e > 0) EndDate = e;

        if (RptDateList && RptDateList->InceptionAdj >= 0 && FirstTrnDate > 0 && FirstTrnDate < EndDate) {
            // Counting starts on the day before the first transaction. With 'D' and 10, a first
            // transaction on 5 January gives 4 + 10 = 14 January.
            TDateTime h = FirstTrnDate - 1;
            const int adj = RptDateList->InceptionAdj;
            int months = 0;
            switch (RptDateList->InceptionPrdChar) {
                case 'D': h += adj; break;
                case 'W': h += 7.0 * adj; break;
                case 'M': months = adj; break;
                case 'Q': months = 3 * adj; break;
                case 'Y': months = 12 * adj; break;
                default: break;
            }
            // Quarters and years were turned into months above, so 'Q' with 2 takes six steps,
            // each starting from the date the last one reached.
            for (int m = 0; m < months; ++m) h = IncMonthsKeepMonthEnd(1, h);
            // Inception can only move the wanted start later; an earlier result leaves it alone.
            if (h > s) {
                s = h;
                WriteToReportLog(" Inception Start Date = " + FormatUserDate(h));
            }
        }

        WriteToReportLog(" Checking Start Date vs Valuations");
        // One day is taken off so that a valuation on the wanted start itself is found.
        TDateTime b = firstAfter(s - 1);
        if (DateOf(b) != DateOf(s)) {
            const TDateTime p = latestBefore(s);
            // The earlier valuation wins when it is at least as near and in the same month, or
            // when the later one is not before the end date, which would leave no period. For a
            // start of 10 March with valuations on 8 and 13 March, 3 >= 2 holds and the start
            // becomes 8 March.
            if (p > 0 && ((b - s >= s - p && SameMonth(p, s)) || b >= e)) b = p;
        }
        if (b > 0) StartDate = b;
        // Without this, transactions before the first valuation would fall outside the run. With a
        // wanted start of 1 January, a first transaction on 10 January and the first valuation on
        // 31 January, the start becomes 9 January.
        if (FirstTrnDate <= StartDate && FirstTrnDate >= s) StartDate = FirstTrnDate - 1;
    }

    // The two dates are moved separately and can cross; the start then falls back to the end,
    // which gives an empty period instead of a reversed one.
    if (EndDate > 0 && StartDate > EndDate) StartDate = EndDate;
    DataStartDate = StartDate;
    WriteToReportLog(" RunTime Dates done: " + FormatUserDate(StartDate) + " ~ " + FormatUserDate(EndDate));
}

}  // namespace qv
