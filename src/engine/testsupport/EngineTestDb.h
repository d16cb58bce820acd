#pragma once
// The engine's database fixture on both backends: the record classes and the valuation engine
// installed over the facade's test database, a recording fund calculator made for fund accounts, and
// the makers that were in place before restored afterwards.
#include <memory>
#include <string>

#include "engine/fsv_PFXcalcs.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/RecordOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Variant.h"
#include "records/RecordsStart.h"
#include "schema/fs_TabDefs.h"
#include "service/CalcRecsIntf.h"

namespace qv::test {

class EngineTestDb : public FinOpsDb {
protected:
    void SetUp() override {
        savedMakers_ = GetRecClassMakers();
        savedFactory_ = GetFinEngineFactory();
        InstallRecordClasses();
        // A maker set before the engine's must stay: InstallEngine changes only its own two.
        TFinEngineFactory f = savedFactory_;
        f.MakeFAcalcs = [this](TFsvOps&) -> std::unique_ptr<TFAcalcs> {
            ++faMade_;
            return std::make_unique<FakeFAcalcs>(script_, "");
        };
        SetFinEngineFactory(std::move(f));
        InstallEngine();
        FinOpsDb::SetUp();
    }
    void TearDown() override {
        ops_.reset();
        FinOpsDb::TearDown();
        SetFinEngineFactory(savedFactory_);
        // InstallEngine registered the engine's recalculation service too.
        SetCalcRecsFactory({});
        SetRecClassMakers(savedMakers_);
        SetRecordOps(nullptr);
    }

    TEnginePFXcalcs& Engine() {
        auto* engine = dynamic_cast<TEnginePFXcalcs*>(Ops().PFXcalcs());
        if (!engine) throw Exception("The facade's valuation object is not the engine.");
        return *engine;
    }

    void Clear(int rectype) { db.Execute("DELETE FROM " + std::string(RecTypeTableName(rectype))); }
    // A closing price of symbol on every day from first to last.
    void DailyCloses(const char* symbol, TDateTime first, TDateTime last, double close) {
        for (TDateTime d = first; d <= last; d += 1)
            Insert(23, {{"SPH_Symbol", symbol},
                        {"SPH_Date", Variant::FromDate(d)},
                        {"SPH_Close", close},
                        {"SPH_DataSource", "Y"}});
    }

    FakeEngineScript script_;
    int faMade_ = 0;  // fund calculators made so far

private:
    TRecClassMakers savedMakers_{};
    TFinEngineFactory savedFactory_;
};

}  // namespace qv::test
