#pragma once
// The facade's test database on both engines: every product table, a user-data installation under a
// temporary folder (AutoTask.Ini in its user scripts folder), a clock at noon of kToday, the job's
// callback on the test connection writing its lines into `log`, and a TFsvOps bound to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/fsv_ADOrec.h"
// Complete here: every fixture derived in a test destroys the callback it holds.
#include "schema/io_ClBk.h"

namespace qv {
class Connection;
class RecordingJobServer;
class TIOCallBackType;
}  // namespace qv

namespace qv::test {

inline const TDateTime kFinOpsToday = EncodeDate(2024, 5, 20);

struct ColValue {
    const char* name;
    Variant value;
};

class FinOpsDb : public testdb::DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // One row; values are bound by the column's catalogue type.
    void Insert(int rectype, std::initializer_list<ColValue> cols);
    void Insert(int rectype, const std::vector<ColValue>& cols);
    // A column of every row of a fresh query (NULL as "NULL"), in the order given.
    std::vector<std::string> Stored(int rectype, const std::string& column, const std::string& orderBy);
    // A column of the stored security of the symbol, "(no row)" when there is none.
    std::string Slf(const std::string& symbol, const std::string& column);
    // The bound facade of the test (user "tester"); NewOps makes another one on the same callback.
    TFsvOps& Ops() { return *ops_; }
    std::unique_ptr<TFsvOps> NewOps(const std::string& user = "tester");
    // The user scripts folder, ending in "/": AutoTask.Ini lives there.
    std::string ScriptsDir() const;
    // Writes one AutoTask.Ini value.
    void SetAutoTask(const std::string& section, const std::string& key, const std::string& value);
    // Stores one user preference (General_UserPrefs), replacing what the login held under the name.
    void SetUserPref(const std::string& name, const std::string& value, const std::string& login = "tester");
    // Points the default job submitter at a port (SrvConfig\ListenPort in the test's settings store).
    void SetJobServerPort(std::uint16_t port);
    // A value under SrvConfig of the test's settings store.
    void SetSrvConfig(const std::string& name, const std::string& value);
    void SetSrvConfig(const std::string& name, std::int32_t value);
    // A download service with intraday support ("Intra"), enabled in AutoTask.Ini.
    void EnableIntradayService();
    // Opens another connection to the test database, as a job of its own would, with a busy time-out.
    std::function<void(Connection&)> OtherConnection(int timeout_secs = 5);
    bool Logged(const std::string& part) const;
    // The texts of one column of every row of a record set, from its first row (the set is left at
    // its end).
    static std::vector<std::string> Column(TADOrec& rec, int fldId);

    test::TempFolder folder_{"qv_finops"};
    std::unique_ptr<TIOCallBackType> callback_;
    std::unique_ptr<TFsvOps> ops_;
    std::vector<std::string> log;
};

// One row of the record type on c; values are bound by the column's catalogue type.
void InsertRow(Connection& c, int rectype, const std::vector<ColValue>& cols);
// A column (or expression) of every row of the record type on c (NULL as "NULL"), in the order given.
std::vector<std::string> StoredColumn(Connection& c, int rectype, const std::string& column,
                                      const std::string& orderBy);

// One price-history row as a test writes it; a time below 0 leaves SPH_Time NULL.
struct PriceRow {
    std::string symbol;
    TDateTime day = 0;
    double close = 0;
    std::string source = "DL";
    TDateTime time = -1;
};
// Writes the row on c; with Replace a row of the same symbol and day goes first.
void WritePriceRow(Connection& c, const PriceRow& r, bool Replace = false);

// Makes a job server's downloads write price-history rows as a download job does: on a connection
// of their own, from the end-of-data hook, before the server acknowledges. A write error happens on
// the server's thread, so it is kept for Error().
class DownloadPriceWriter {
public:
    DownloadPriceWriter(RecordingJobServer& server, std::function<void(Connection&)> openConnection);
    // The rows the next download writes; with EveryDownload each following download writes them again.
    // With Replace a row of the same symbol and day is removed first.
    void Writes(std::vector<PriceRow> rows, bool EveryDownload = false, bool Replace = false);
    std::string Error() const;

private:
    void Write();
    std::function<void(Connection&)> open_;
    mutable std::mutex mu_;
    std::vector<PriceRow> rows_;
    bool every_ = false;
    bool replace_ = false;
    std::string error_;
};

// A record set made by the tagging makers, carrying the class a query asked for.
class TaggedRec : public TADOrec {
public:
    TaggedRec(TRecClass cls, const TRecMakeArgs& a);
    TRecClass Class;
};
// The class a record set was made as; raises when it was not made by the tagging makers.
TRecClass ClassOf(const TADOrec* rec);

// Installs makers that make TaggedRec for every class while it lives, and puts the former ones back.
class TaggedRecClassesScope {
public:
    TaggedRecClassesScope();
    ~TaggedRecClassesScope();
    TaggedRecClassesScope(const TaggedRecClassesScope&) = delete;
    TaggedRecClassesScope& operator=(const TaggedRecClassesScope&) = delete;

private:
    TRecClassMakers saved_;
};

}  // namespace qv::test
