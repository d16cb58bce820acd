#pragma once
// The import benchmarks' set-up and plain baseline: securities seeded with factor 1, an engine with one
// record spec of the fields given, and one prepared insert of some columns of a record type, run once
// per row in a transaction of its own, as the work-record store writes its rows.
#include <cstdint>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "BenchFacadeDb.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "schema/io_Decl.h"

#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"

namespace qv::bench {

// Securities of the symbols Name(0) .. Name(Count - 1), each with price factor 1.
inline void SeedSecurities(Connection& db, int Count, const std::function<std::string(int)>& Name) {
    auto t = EmptyTable(db, std::string(RecTypeTableName(19)).c_str());
    for (int s = 0; s < Count; ++s) {
        t->Append();
        t->FieldByName("SLF_Symbol").SetAsString(Name(s));
        t->FieldByName("SLF_PriceFactor").SetAsFloat(1.0);
        t->Post();
    }
    t->UpdateBatch();
}

// An import engine on the benchmark database (rep "bench") with one record spec of the fields given,
// in order.
struct ImportSpec {
    ImportSpec(BenchFacadeDb& Data, std::uint8_t RecType, std::span<const char* const> Fields)
        : engine(Params(Data), Data.callback.get()), list(&engine, FieldNameListFor(RecType)) {
        for (std::size_t i = 0; i < Fields.size(); ++i) list.AddToList(RecType, Fields[i], std::to_string(i + 1), "");
        list.SetParseSpecIndexes(RecType);
        list.InitializeParseListVariables();
    }
    static TBDIParamRec Params(BenchFacadeDb& Data) {
        const std::string idi = Data.folder_.Path("bench.idi");
        std::ofstream(idi, std::ios::binary) << "[##GLOBAL_SWITCHES##]\r\n";
        TBDIParamRec params;
        params.BDIfspec = idi;
        params.RepIDStr = "bench";
        return params;
    }
    TBDimp engine;
    TparseList list;
};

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
