#pragma once
// The plain baseline of the import benchmarks: one prepared insert of some columns of a record type,
// run once per row in a transaction of its own, as the work-record store writes its rows.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"

namespace qv::bench {

class PreparedInsert {
public:
    PreparedInsert(Connection& db, std::uint8_t rectype, std::vector<int> fieldIds)
        : db_(db), insert_(&db), rectype_(rectype), ids_(std::move(fieldIds)) {
        std::string names, marks;
        for (std::size_t c = 0; c < ids_.size(); ++c) {
            names += (c ? ", " : "") + std::string(FieldNameById(rectype_, ids_[c]));
            marks += (c ? ", :C" : ":C") + std::to_string(c);
        }
        insert_.SetSQL("INSERT INTO " + std::string(RecTypeTableName(rectype_)) + " (" + names + ") VALUES (" +
                       marks + ")");
    }
    // One row, its values in the order of the field ids.
    void Row(std::span<const Variant> values) {
        for (std::size_t c = 0; c < ids_.size(); ++c) {
            Param& p = insert_.Parameters().ParamByName("C" + std::to_string(c));
            p.SetDataType(FieldTypeById(rectype_, ids_[c]));
            p.SetValue(values[c]);
        }
        db_.Atomically([&] { insert_.ExecSQL(); });
    }

private:
    Connection& db_;
    Query insert_;
    std::uint8_t rectype_;
    std::vector<int> ids_;
};

}  // namespace qv::bench
