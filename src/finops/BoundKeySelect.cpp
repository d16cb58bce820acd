/*
 * Builds a select from conditions gathered one at a time. AddEqual resolves the column and its
 * type from the schema and turns the value into a Term: condition text plus the typed values it
 * needs. Prepare joins the terms with "and", sets the text in the query and then binds the values.
 * Values reach the statement only as parameters, while column and table names come from the schema
 * and the select list from the caller as given.
 */
#include "finops/BoundKeySelect.h"

#include <cmath>
#include <utility>

#include "foundation/QVUtils.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"

namespace qv {

namespace {

bool BkIsDateKind(TFieldType type) { return type == ftDate || type == ftTime || type == ftDateTime; }

// The order of the tests matters: a text column is settled on its trimmed text alone, so "0" there
// is a value, whereas 0 in a numeric column is blank. Blank text counts as blank for the other
// types before a conversion is tried. For date kinds a serial of 1 or less means no date.
bool BkIsBlank(const Variant& v, TFieldType type) {
    if (v.IsEmptyOrNull()) return true;
    if (IsTextType(type)) return Trim(v.AsString()).empty();
    if (v.IsStr() && Trim(v.AsString()).empty()) return true;
    if (type == ftBoolean) return !VarAsTypeDef(v, varBoolean, Variant(false)).AsBoolean();
    if (BkIsDateKind(type)) return VarAsTypeDef(v, varDate, Variant::FromDate(0)).AsDate() <= 1;
    return VarAsTypeDef(v, varDouble, Variant(0.0)).AsDouble() == 0;
}

}  // namespace

TBoundKeySelect::TBoundKeySelect(std::uint8_t RecType, std::string SelectFldNames)
    : rectype_(RecType), select_(std::move(SelectFldNames)) {
    if (RecTypeTableName(RecType).empty())
        throw Exception("Record type " + std::to_string(RecType) + " has no database table to select from.");
}

void TBoundKeySelect::AddEqual(int FldId, const Variant& Value) {
    const std::string column(FieldNameById(rectype_, FldId));
    if (column.empty())
        throw Exception("Field " + std::to_string(FldId) + " is no field of " + std::string(RecTypeTableName(rectype_)) +
                        ".");
    const TFieldType type = FieldTypeById(rectype_, FldId);
    // The number is the term's index, and Prepare rebuilds the same name from it, so the two must
    // change together.
    const std::string p = ":K" + std::to_string(terms_.size());
    Term t;
    if (!BkIsBlank(Value, type)) {
        if (type == ftDate) {
            // A whole day: rows written with a time of day (closing trades) fall on it too.
            const TDateTime day = std::floor(VarAsTypeDef(Value, varDate, Variant::FromDate(0)).AsDate());
            // Half-open range: 45000.6 binds 45000 and 45001, so a row at 45000.99 matches and one
            // at 45001 does not.
            t.text = column + " >= " + p + "a and " + column + " < " + p + "b";
            t.values = {{ftDate, Variant::FromDate(day)}, {ftDate, Variant::FromDate(day + 1)}};
        } else {
            t.text = column + " = " + p;
            t.values = {{type, Value}};
        }
    } else if (BkIsDateKind(type)) {
        // This term has no values, so Prepare binds nothing for it, yet it still uses up its
        // number.
        t.text = column + " is null";
    } else if (IsTextType(type)) {
        t.text = "(" + column + " is null or trim(" + column + ") = '')";
    } else {
        t.text = "(" + column + " is null or " + column + " = " + p + ")";
        t.values = {{type, type == ftBoolean ? Variant(false) : Variant(0)}};
    }
    terms_.push_back(std::move(t));
}

void TBoundKeySelect::Prepare(Query& q) const {
    std::string where;
    for (const Term& t : terms_) where += (where.empty() ? "" : " and ") + t.text;
    std::string sql = "select " + select_ + " from " + std::string(RecTypeTableName(rectype_)) + " where " +
                      (where.empty() ? std::string("1 = 0") : where);
    if (const std::string_view seq = SequenceFieldName(rectype_); !seq.empty()) sql += " order by " + std::string(seq);
    q.SetSQL(sql);
    for (std::size_t i = 0; i < terms_.size(); ++i) {
        const auto& values = terms_[i].values;
        for (std::size_t j = 0; j < values.size(); ++j) {
            // A two-value term gets the suffixes of AddEqual's range: a date as third term is
            // bound as K2a and K2b.
            const std::string name = "K" + std::to_string(i) + (values.size() > 1 ? (j == 0 ? "a" : "b") : "");
            Param& param = q.Parameters().ParamByName(name);
            param.SetDataType(values[j].first);
            param.SetValue(values[j].second);
        }
    }
}

}  // namespace qv
