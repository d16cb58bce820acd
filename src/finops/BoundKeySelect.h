#pragma once
// A select of the rows of one table whose columns equal given values, every value bound: the way to
// find a stored row again by its key or to test a new row against the stored ones without any
// value becoming SQL text.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/FieldType.h"
#include "platform/rtl/Variant.h"

namespace qv {

class Query;

class TBoundKeySelect {
public:
    // SelectFldNames: "*" or column names of the table, comma separated.
    TBoundKeySelect(std::uint8_t RecType, std::string SelectFldNames);
    // The column of FldId equals Value, read as the column's type. A blank Value (unset, Null, blank
    // text, zero, false, no date) matches NULL as well, since stored rows hold either. A date column
    // compares whole days.
    void AddEqual(int FldId, const Variant& Value);
    int Count() const { return static_cast<int>(terms_.size()); }
    // Puts the statement and its parameters into q, rows in sequence order where the table has one.
    // Without a condition it selects no row.
    void Prepare(Query& q) const;

private:
    struct Term {
        std::string text;  // the condition, parameters named :K<n>
        std::vector<std::pair<TFieldType, Variant>> values;
    };
    std::uint8_t rectype_;
    std::string select_;
    std::vector<Term> terms_;
};

}  // namespace qv
