#pragma once
// The facade's benchmark database: a user-data installation under a temporary folder, the settings
// holder and TGlobalBL, an SQLite file with the named product tables, the record classes registered,
// and a TFsvOps (user "bench") bound to a callback on the file. Fill() runs before the facade binds.
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "finops/FinOpsStart.h"
#include "finops/TFsvOps.h"
#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "records/RecordsStart.h"
#include "schema/TGlobalBL.h"
#include "schema/TableScripts.h"
#include "schema/io_ClBk.h"

namespace qv::bench {

// A table opened on no rows for appending seed rows; UpdateBatch() writes them in one batch.
inline std::unique_ptr<Query> EmptyTable(Connection& db, const char* name) {
    auto q = std::make_unique<Query>(&db);
    q->SetSQL(std::string("SELECT * FROM ") + name + " WHERE 1 = 0");
    q->SetLockType(ltBatchOptimistic);
    q->Open();
    return q;
}

// One seed row of a table, its columns by name.
inline void SeedRow(Connection& db, const char* table, std::initializer_list<std::pair<const char*, Variant>> cols) {
    auto t = EmptyTable(db, table);
    t->Append();
    for (const auto& [name, value] : cols) t->FieldByName(name).SetAsVariant(value);
    t->Post();
    t->UpdateBatch();
}

// One unmarked transaction without control bits appended to a table of seed rows (see EmptyTable).
inline void AppendTrade(Query& ptr, const std::string& acct, TDateTime day, const char* tac, const char* symbol,
                        double qty, Currency amount) {
    ptr.Append();
    ptr.FieldByName("PTR_ClientAccountNumber").SetAsString(acct);
    ptr.FieldByName("PTR_Date").SetAsDateTime(day);
    ptr.FieldByName("PTR_TAC").SetAsString(tac);
    ptr.FieldByName("PTR_Symbol").SetAsString(symbol);
    ptr.FieldByName("PTR_Quantity").SetAsFloat(qty);
    ptr.FieldByName("PTR_Amount").SetAsCurrency(amount);
    ptr.FieldByName("PTR_ProgCtrlBits").SetAsInteger(0);
    ptr.FieldByName("PTR_Perturbed").SetAsBoolean(false);
    ptr.Post();
}

// Client C-1 (representative "rep") with the account, five securities, and the account's
// transactions: twenty a day from 3 January 2000, buys and sells by turns. For the extract benchmarks.
inline void SeedTradedAccount(Connection& db, const char* account, int transactions) {
    static const char* const symbols[] = {"IBM", "MSFT", "AAPL", "XOM", "KO"};
    SeedRow(db, "Client_Details", {{"CDT_TaxIdentifier", Variant("C-1")}, {"CDT_RepId", Variant("rep")}});
    SeedRow(db, "Account_Details", {{"ADT_ClientAccountNumber", Variant(account)},
                                    {"ADT_TaxIdentifier", Variant("C-1")},
                                    {"ADT_BaseCurrency", Variant("$")}});
    for (const char* s : symbols) SeedRow(db, "SecList_FixedData", {{"SLF_Symbol", Variant(s)}, {"SLF_Currency", Variant("$")}});
    auto ptr = EmptyTable(db, "Portfolio_Transactions");
    const TDateTime first = EncodeDate(2000, 1, 3);
    for (int i = 0; i < transactions; ++i)
        AppendTrade(*ptr, account, first + i / 20, i % 2 ? "SLL" : "BUY", symbols[i % 5], 10 + i % 7,
                    Currency::FromDouble(100.0 + i % 1000));
    ptr->UpdateBatch();
}

// The process start-up of a benchmark on its own installation (BenchInstallation): the settings
// holder loaded, TGlobalBL, the facade and the record classes; freed again at the end.
class BenchProcessStart {
public:
    BenchProcessStart() {
        CreateServerSettings();
        TheServerSettings().LoadSettings();
        CreateGlobalBL();
        InstallFinOps();
        InstallRecordClasses();
    }
    ~BenchProcessStart() {
        FreeGlobalBL();
        FreeServerSettings();
    }
    BenchProcessStart(const BenchProcessStart&) = delete;
    BenchProcessStart& operator=(const BenchProcessStart&) = delete;
};

class BenchFacadeDb {
public:
    BenchFacadeDb(const char* folderName, std::initializer_list<const char*> tables,
                  const std::function<void(Connection&)>& fill)
        : folder_(folderName) {
        cDebugLevel = 0;
        SetRegistryFileName(folder_.Path("registry.ini"));
        CreateServerSettings();
        WriteInstallationRoots(folder_.Path("install"), folder_.Path("data"));
        TheServerSettings().LoadSettings();
        std::filesystem::create_directories(GetQVUserScriptsPath());
        CreateGlobalBL();
        InstallFinOps();
        InstallRecordClasses();
        ConnectionParams p;
        p.Path = folder_.Path("bench.db");
        p.CreateIfMissing = true;
        db.Open(p);
        db.SetFieldInfoSource(&CatalogueFieldInfo());
        for (const char* table : tables) db.ExecuteScript(TableScriptText(table, DbBackend::SQLite));
        fill(db);
        callback = std::make_unique<TIOCallBackType>(nullptr, nullptr, nullptr, &db);
        ops = std::make_unique<TFsvOps>("bench");
        ops->SetCallback(callback.get());
    }
    ~BenchFacadeDb() {
        ops.reset();
        callback.reset();
        db.Close();
        FreeGlobalBL();
        FreeServerSettings();
        SetRegistryFileName("");
    }
    BenchFacadeDb(const BenchFacadeDb&) = delete;
    BenchFacadeDb& operator=(const BenchFacadeDb&) = delete;

    test::TempFolder folder_;
    Connection db;
    std::unique_ptr<TIOCallBackType> callback;
    std::unique_ptr<TFsvOps> ops;
};

}  // namespace qv::bench
