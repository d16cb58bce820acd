/*
 * Copies stored rows the way a client program holds them, merges default columns, and brackets a
 * test with the real record classes. Set-up goes from the saved class makers to the database, then
 * the engine doubles and the facade; tear-down undoes these in the reverse order.
 */
#include "records/testsupport/RecordsTestDb.h"

#include <algorithm>

#include "finops/RecordOps.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/Strings.h"
#include "records/RecordsStart.h"

namespace qv::test {

std::unique_ptr<MemDataSet> ClientCopy(DataSet& stored) {
    auto ds = std::make_unique<MemDataSet>();
    for (int i = 0; i < stored.FieldCount(); ++i)
        ds->AddFieldDef(stored.Fields(i).FieldName(), stored.Fields(i).DataType(), stored.Fields(i).Size());
    ds->CreateDataSet();
    ds->Append();
    for (int i = 0; i < stored.FieldCount(); ++i) ds->Fields(i).SetAsVariant(stored.Fields(i).AsVariant());
    ds->Post();
    return ds;
}

std::unique_ptr<MemDataSet> ClientEdit(DataSet& stored, const std::function<void(MemDataSet&)>& edit) {
    auto ds = ClientCopy(stored);
    // Merging the log first turns the appended row into original data, so the edit below is logged
    // as a modification of it and not as part of an insert.
    ds->MergeChangeLog();
    ds->Edit();
    if (edit) edit(*ds);
    ds->Post();
    return ds;
}

std::vector<ColValue> WithColumns(std::vector<ColValue> defaults, const std::vector<ColValue>& more) {
    for (const ColValue& m : more) {
        const auto same =
            std::find_if(defaults.begin(), defaults.end(), [&](const ColValue& c) { return SameText(c.name, m.name); });
        if (same != defaults.end()) same->value = m.value;
        else defaults.push_back(m);
    }
    return defaults;
}

void RecordsDb::SetUp() {
    saved_ = GetRecClassMakers();
    InstallRecordClasses();
    FinOpsDb::SetUp();
}

void RecordsDb::TearDown() {
    FinOpsDb::TearDown();
    SetRecClassMakers(saved_);
    SetRecordOps(nullptr);
}

void EngineRecordsDb::SetUp() {
    RecordsDb::SetUp();
    // engine_ then stays null, and its reset in TearDown does nothing.
    if (IsSkipped() || HasFatalFailure()) return;
    engine_ = std::make_unique<FakeEngineScope>();
    ops_ = NewOps();
}

void EngineRecordsDb::TearDown() {
    ops_.reset();
    engine_.reset();
    RecordsDb::TearDown();
}

}  // namespace qv::test
