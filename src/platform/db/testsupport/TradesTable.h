#pragma once
// A small table of every value kind, and the field catalogue entries that describe it, for the
// data-set tests of both engines.
#include <map>
#include <string>

#include "platform/db/Connection.h"

namespace qv::testdb {

// Looks columns up by name without regard to case, as the field catalogue does.
class TestCatalog : public FieldInfoSource {
public:
    void Add(FieldInfo f) { fields_[Lower(f.Name)] = std::move(f); }
    bool LookupField(const std::string& column_name, FieldInfo& out) const override;

private:
    static std::string Lower(std::string s);
    std::map<std::string, FieldInfo> fields_;
};

// Trades: T_Seq (generated key), T_Acct text(20) required, T_Qty integer, T_Price float,
// T_Amount currency, T_Date date, T_Stamp date-time, T_Flag Boolean, T_Note memo, T_Blob blob.
void CreateTrades(Connection& db);
const TestCatalog& TradesCatalog();

}  // namespace qv::testdb
