/*
 * Creates the Trades table with the column types of the connection's dialect and describes the
 * same columns in a field catalogue, which it attaches to the connection. The column names are
 * written out in both places, so a change to one needs the same change in the other.
 */
#include "platform/db/testsupport/TradesTable.h"

#include <cctype>

#include "platform/db/Dialect.h"

namespace qv::testdb {

std::string TestCatalog::Lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool TestCatalog::LookupField(const std::string& column_name, FieldInfo& out) const {
    // Add lower-cases its keys as well, so "T_ACCT" and "t_acct" find the same entry. On a miss,
    // out keeps its old value.
    auto it = fields_.find(Lower(column_name));
    if (it == fields_.end()) return false;
    out = it->second;
    return true;
}

void CreateTrades(Connection& db) {
    const Dialect& d = db.GetDialect();
    db.ExecuteScript(d.SchemaPreamble() + "CREATE TABLE Trades (T_Seq " + d.ColumnType(ftAutoInc, 0) +
                     ", T_Acct " + d.ColumnType(ftString, 20) + " NOT NULL, T_Qty " + d.ColumnType(ftInteger, 0) +
                     ", T_Price " + d.ColumnType(ftFloat, 0) + ", T_Amount " + d.ColumnType(ftCurrency, 0) +
                     ", T_Date " + d.ColumnType(ftDate, 0) + ", T_Stamp " + d.ColumnType(ftDateTime, 0) +
                     ", T_Flag " + d.ColumnType(ftBoolean, 0) + ", T_Note " + d.ColumnType(ftMemo, 0) +
                     ", T_Blob " + d.ColumnType(ftBlob, 0) + ");");
    // The connection receives a pointer, which stays valid because the catalogue is a static
    // object.
    db.SetFieldInfoSource(&TradesCatalog());
}

const TestCatalog& TradesCatalog() {
    static const TestCatalog catalog = [] {
        TestCatalog c;
        // Catalogued as a plain large integer, although the table declares the column as
        // ftAutoInc.
        c.Add({"T_Seq", ftLargeint, 0, false, "Seq. #"});
        c.Add({"T_Acct", ftString, 20, true, "Account"});
        c.Add({"T_Qty", ftInteger, 0, false, ""});
        c.Add({"T_Price", ftFloat, 0, false, ""});
        c.Add({"T_Amount", ftCurrency, 0, false, ""});
        c.Add({"T_Date", ftDate, 0, false, ""});
        c.Add({"T_Stamp", ftDateTime, 0, false, ""});
        c.Add({"T_Flag", ftBoolean, 0, false, ""});
        c.Add({"T_Note", ftMemo, 0, false, ""});
        c.Add({"T_Blob", ftBlob, 0, false, ""});
        return c;
    }();
    return catalog;
}

}  // namespace qv::testdb
