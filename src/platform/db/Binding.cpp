/*
 * Rewrites the :name parameters of an SQL text to the backend's own placeholders, prepares the
 * result and binds converted values to it. PrepareNamed keeps the names in placeholder order and
 * BindParams walks that list, so one index stands for the same parameter in names, cells and
 * statement. PrepareBound joins both steps for a single run.
 */
#include "platform/db/Binding.h"

#include <utility>

#include "platform/db/Params.h"
#include "platform/db/SqlText.h"
#include "platform/db/ValueConv.h"
#include "platform/rtl/Exception.h"

namespace qv::dbi {

PreparedSql PrepareNamed(Backend& be, const std::string& sql, bool reuse) {
    sqltext::ParamScan scan = sqltext::RewriteParams(sql, be.Placeholder());
    PreparedSql p;
    p.statement = be.Prepare(scan.sql, static_cast<int>(scan.names.size()), reuse);
    p.names = std::move(scan.names);
    return p;
}

TFieldType EffectiveType(TFieldType declared, const Variant& value) {
    if (declared != ftUnknown) return declared;
    // Tested before the switch, which sorts out the scalar kinds.
    if (value.IsArray()) return ftBlob;
    switch (value.VarType()) {
        case varBoolean: return ftBoolean;
        case varSingle:
        case varDouble: return ftFloat;
        case varCurrency: return ftCurrency;
        case varDate: return ftDateTime;
        case varEmpty:
        case varNull: return ftUnknown;
        default: return value.IsOrdinal() ? ftLargeint : ftString;
    }
}

void BindParams(Statement& st, const std::vector<std::string>& names, const Params& params, std::vector<Cell>& cells) {
    // Sized before the loop, since growing it later would move cells that earlier bindings may
    // refer to.
    cells.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Param* p = params.FindParam(names[i]);
        if (!p)
            throw Exception("The statement uses the parameter :" + names[i] + ", but no value was given for it.");
        const TFieldType t = EffectiveType(p->DataType(), p->Value());
        BindValue b;
        try {
            // An untyped empty or null value stays ftUnknown here and is bound as a default
            // BindValue.
            if (t != ftUnknown) {
                dbconv::VariantToCell(p->Value(), t, cells[i]);
                b = dbconv::CellToBind(cells[i].View(), t);
            }
            // the engine may refuse a value it cannot keep as it is (SQLite: large amounts)
            st.Bind(static_cast<int>(i), b);
        } catch (const BackendError&) {
            // Passed on unchanged so that callers can still catch it by its type.
            throw;
        } catch (const Exception& e) {
            throw Exception("Parameter " + names[i] + ": " + e.what());
        }
    }
}

BoundSql PrepareBound(Backend& be, const std::string& sql, const Params& params) {
    PreparedSql p = PrepareNamed(be, sql, false);
    BoundSql b{std::move(p.statement), {}};
    // Binds into the cells of the result itself; moving the vector out keeps its elements where
    // they are.
    BindParams(*b.statement, p.names, params, b.cells);
    return b;
}

}  // namespace qv::dbi
