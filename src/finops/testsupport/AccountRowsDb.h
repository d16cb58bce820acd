/*
 * Seeds account, trade, valuation, position and sub-account rows for a test and turns query
 * results into strings that can be compared. The row writers add their fixed columns to the extra
 * ones the caller passes and hand the whole set to the base's Insert together with a table number.
 * Rows runs its own query on the base's database, so a test can write rows, run the code under
 * test and then compare text. No state is kept here: everything lives in the base and its
 * database.
 */
#pragma once
// A facade test database (FinOpsDb or one derived from it) with writers for the account rows the
// account maintenance tests start from, and a reader of stored rows as compact texts.
#include <string>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/db/Query.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Variant.h"

namespace qv::test {

// Base must supply Insert, db and GetParam. They are reached through this-> because a template
// does not find names of a dependent base by plain lookup.
template <class Base>
class AccountRowsDb : public Base {
protected:
    using Cols = std::vector<ColValue>;
    static Variant Day(TDateTime d) { return Variant::FromDate(d); }
    static Variant Money(double v) { return Variant(Currency::FromDouble(v)); }

    // The extra columns come by value, so adding to them never changes the caller's vector. The
    // fixed columns are added without looking for the same name in more, so more should only name
    // other columns.
    void Account(const char* acct, const char* taxId, const char* shortName = "", Cols more = {}) {
        more.push_back({"ADT_ClientAccountNumber", acct});
        more.push_back({"ADT_TaxIdentifier", taxId});
        more.push_back({"ADT_ShortAccountName", shortName});
        this->Insert(3, more);
    }
    void Trade(const char* acct, TDateTime date, const char* symbol, const char* tac, double qty,
               const char* acctId = "", Cols more = {}) {
        more.push_back({"PTR_ClientAccountNumber", acct});
        more.push_back({"PTR_Date", Day(date)});
        more.push_back({"PTR_Symbol", symbol});
        more.push_back({"PTR_TAC", tac});
        more.push_back({"PTR_Quantity", qty});
        more.push_back({"PTR_AcctID", acctId});
        // Written as an explicit false, so a test that later reads true knows that something after
        // this insert set it.
        more.push_back({"PTR_Perturbed", false});
        this->Insert(12, more);
    }
    void Valuation(const char* acct, TDateTime day, Cols more = {}) {
        more.push_back({"PVL_ClientAccountNumber", acct});
        more.push_back({"PVL_Date", Day(day)});
        more.push_back({"PVL_Perturbed", false});
        more.push_back({"PVL_ProgCtrlBits", 0});
        this->Insert(13, more);
    }
    void Position(const char* acct, TDateTime day, const char* symbol, double qty, double value,
                  const char* acctId = "", Cols more = {}) {
        more.push_back({"PPO_ClientAccountNumber", acct});
        more.push_back({"PPO_Date", Day(day)});
        more.push_back({"PPO_Symbol", symbol});
        more.push_back({"PPO_RType", 20});
        more.push_back({"PPO_AcctID", acctId});
        more.push_back({"PPO_Position", qty});
        // The amount goes in as currency while the quantity above stays a double.
        more.push_back({"PPO_Value", Money(value)});
        more.push_back({"PPO_ProgCtrlBits", 0});
        this->Insert(14, more);
    }
    void SubAccount(const char* custodianNum, const char* acct, const char* acctId = "*", Cols more = {}) {
        more.push_back({"ASA_CustodianAcctNum", custodianNum});
        more.push_back({"ASA_ClientAccountNumber", acct});
        more.push_back({"ASA_AcctID", acctId});
        this->Insert(9, more);
    }

    // Makes the database refuse one kind of write (INSERT, UPDATE or DELETE) to a table.
    void Refuse(const std::string& table, const std::string& event) {
        // The name passed along is built from the table alone, so it is the same whichever event
        // is refused.
        testdb::RefuseWrites(this->db, this->GetParam(), "am_refuse_" + table, table, event);
    }

    // Each row of the select as its columns joined by "|": NULL as "NULL", numbers in their shortest
    // form (4 decimals at most), dates as yyyy-mm-dd, Booleans as 0 and 1.
    std::vector<std::string> Rows(const std::string& sql) {
        Query q(&this->db);
        q.SetSQL(sql);
        q.Open();
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            for (int i = 0; i < q.FieldCount(); ++i) {
                Field& f = q.Fields(i);
                std::string text;
                // Null is tested before the type, which keeps it apart from an empty string: the
                // one gives NULL, the other no text at all.
                if (f.IsNull()) {
                    text = "NULL";
                } else {
                    // Integer, float and decimal columns share one format, so the text does not
                    // depend on which numeric type the database reports: 5 and 5.0 both read "5",
                    // 12.50 reads "12.5" and 1.23456 reads "1.2346".
                    switch (f.DataType()) {
                        case ftDate:
                        case ftDateTime:
                        case ftTimeStamp: text = FormatDateTime("yyyy-mm-dd", f.AsDateTime()); break;
                        case ftBoolean: text = f.AsBoolean() ? "1" : "0"; break;
                        case ftFloat:
                        case ftCurrency:
                        case ftBCD:
                        case ftFMTBcd:
                        case ftInteger:
                        case ftSmallint:
                        case ftLargeint:
                        case ftWord: text = FormatFloat("0.####", f.AsFloat()); break;
                        default: text = f.AsString();
                    }
                }
                // The separator goes before each column but the first, so the values 1, null and x
                // give "1|NULL|x".
                row += (i ? "|" : "") + text;
            }
            out.push_back(row);
        }
        return out;
    }
};

}  // namespace qv::test
