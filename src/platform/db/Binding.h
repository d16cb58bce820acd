#pragma once
// Turning SQL text with :name parameters into a backend statement with its values bound.
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Backend.h"
#include "platform/db/RowStore.h"
#include "platform/rtl/Variant.h"

namespace qv {
class Params;
}

namespace qv::dbi {

struct PreparedSql {
    std::unique_ptr<Statement> statement;
    std::vector<std::string> names;  // the parameters in placeholder order
};

PreparedSql PrepareNamed(Backend& be, const std::string& sql, bool reuse);

// Binds every name from params; a name params lacks raises. cells keeps the converted values
// alive until the statement has run.
void BindParams(Statement& st, const std::vector<std::string>& names, const Params& params, std::vector<Cell>& cells);

// A statement from PrepareNamed (not reused) with BindParams done; cells lives as long as it.
struct BoundSql {
    std::unique_ptr<Statement> statement;
    std::vector<Cell> cells;
};

BoundSql PrepareBound(Backend& be, const std::string& sql, const Params& params);

// The type a parameter binds as: its DataType, or the kind of its value when that is ftUnknown.
TFieldType EffectiveType(TFieldType declared, const Variant& value);

}  // namespace qv::dbi
