// The record-class factory with the real classes: every class is made as itself, every look-up kind
// of every record type opens its class on the real table, and the facade's look-ups return them.
#include <gtest/gtest.h>

#include <typeinfo>

#include "finops/FsvOpsWhere.h"
#include "finops/RecClassIntf.h"
#include "records/fsv_ADTrec.h"
#include "records/fsv_ARCrec.h"
#include "records/fsv_ATBrec.h"
#include "records/fsv_ATXrec.h"
#include "records/fsv_CDTADTrec.h"
#include "records/fsv_PFArec.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_ReconRecs.h"
#include "records/fsv_SLCrec.h"
#include "records/fsv_SLFrec.h"
#include "records/fsv_SPHrec.h"
#include "records/fsv_SecSideRecs.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"

namespace qv::records_start_test {
namespace {

// Expected result for one class. The type is held by pointer because std::type_info cannot be
// copied; the objects typeid refers to last until the program ends, so the pointers stay valid.
struct ClassType {
    TRecClass cls;
    int rectype;  // the table the class is for
    const std::type_info* type;
};
// Mirrors the list in InstallRecordClasses, so a new class needs a row here as well. The record
// types have gaps, such as 9 and 15, and type 2 is paired with the base class TADOrec itself.
const ClassType kClassTypes[] = {
    {TRecClass::ADOrec, 2, &typeid(TADOrec)},   {TRecClass::CDTrec, 1, &typeid(TCDTrec)},
    {TRecClass::ADTrec, 3, &typeid(TADTrec)},   {TRecClass::ATBrec, 4, &typeid(TATBrec)},
    {TRecClass::ARCrec, 5, &typeid(TARCrec)},   {TRecClass::AALrec, 6, &typeid(TAALrec)},
    {TRecClass::AFRrec, 7, &typeid(TAFRrec)},   {TRecClass::ANTrec, 8, &typeid(TANTrec)},
    {TRecClass::AIRrec, 10, &typeid(TAIRrec)},  {TRecClass::ATXrec, 11, &typeid(TATXrec)},
    {TRecClass::PTRrec, 12, &typeid(TPTRrec)},  {TRecClass::PVLrec, 13, &typeid(TPVLrec)},
    {TRecClass::PPOrec, 14, &typeid(TPPOrec)},  {TRecClass::PFArec, 16, &typeid(TPFArec)},
    {TRecClass::PFTrec, 17, &typeid(TPFTrec)},  {TRecClass::PFCrec, 18, &typeid(TPFCrec)},
    {TRecClass::SLFrec, 19, &typeid(TSLFrec)},  {TRecClass::SLCrec, 20, &typeid(TSLCrec)},
    {TRecClass::SLTrec, 21, &typeid(TSLTrec)},  {TRecClass::SPHrec, 23, &typeid(TSPHrec)},
    {TRecClass::SDHrec, 24, &typeid(TSDHrec)},  {TRecClass::SMFrec, 26, &typeid(TSMFrec)},
    {TRecClass::CRGrec, 27, &typeid(TCRGrec)},  {TRecClass::COLrec, 28, &typeid(TCOLrec)},
    {TRecClass::PFSrec, 30, &typeid(TPFSrec)},
};
// Stops the build when the number of rows and the number of classes part ways.
static_assert(std::size(kClassTypes) == kRecClassCount);

// Throws for a class without a row, so a look-up that picks an unlisted class fails the test
// instead of being compared with a wrong type.
const std::type_info& TypeOf(TRecClass cls) {
    for (const ClassType& c : kClassTypes)
        if (c.cls == cls) return *c.type;
    throw Exception("no type for the class");
}

// A fixture class of its own gives these tests a separate suite name, which the instantiation at
// the end refers to.
class RecordsStartDb : public test::RecordsDb {};

TEST_P(RecordsStartDb, EveryClassIsMadeAsItselfOverItsTable) {
    for (const ClassType& c : kClassTypes) {
        SCOPED_TRACE(std::string(RecClassName(c.cls)));
        // No condition is added to the where object, so the set is opened on the table as a whole.
        TFsvWhere where(static_cast<std::uint8_t>(c.rectype));
        auto rec = where.Open(&Ops(), c.cls, "*");
        ASSERT_NE(rec, nullptr);
        // On a polymorphic object typeid reports the dynamic type, so this base reference still
        // reveals which class the maker built.
        const TADOrec& made = *rec;
        EXPECT_EQ(typeid(made), *c.type);
        EXPECT_EQ(rec->Rectype, c.rectype);
        EXPECT_EQ(rec->FsvOps, &Ops());
        // Open but not on a record: the query ran, and the table simply has no rows at this point.
        EXPECT_TRUE(rec->Active());
        EXPECT_FALSE(rec->IsOnRecord());
    }
}

TEST_P(RecordsStartDb, EveryLookUpKindOfEveryTableOpensItsClass) {
    const TRecLookupKind kinds[] = {TRecLookupKind::UniqueForBookMark, TRecLookupKind::ForValue,
                                    TRecLookupKind::PrimeKeysList, TRecLookupKind::WithSeqNum,
                                    TRecLookupKind::WithSeqNums};
    // 30 is the highest record type in kClassTypes; numbers without a table name are skipped.
    for (int rt = 1; rt <= 30; ++rt) {
        if (RecTypeTableName(rt).empty()) continue;
        for (TRecLookupKind kind : kinds) {
            SCOPED_TRACE("record type " + std::to_string(rt) + ", kind " + std::to_string(static_cast<int>(kind)));
            // The expected type follows from the class RecClassFor picks, not from the table. If a
            // kind maps to TRecClass::ADOrec, for instance, a plain TADOrec is the right answer.
            const TRecClass cls = RecClassFor(rt, kind);
            TFsvWhere where(static_cast<std::uint8_t>(rt));
            auto rec = where.Open(&Ops(), cls, "*");
            const TADOrec& made = *rec;
            EXPECT_EQ(typeid(made), TypeOf(cls));
        }
    }
}

TEST_P(RecordsStartDb, FacadeLookUpsReturnTheirClassesAndKeepNoneApartFromEmpty) {
    // The account and the client share tax identifier T1, and the only trade is in ACME; the
    // counts below rest on these rows.
    Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "T1"}});
    Insert(1, {{"CDT_TaxIdentifier", "T1"}});
    Insert(12, {{"PTR_ClientAccountNumber", "A-1"}, {"PTR_Date", Variant::FromDate(test::kFinOpsToday)},
                {"PTR_Symbol", "ACME"}, {"PTR_TAC", "BUY"}});
    const int ptrSymbol = FieldIdByName(12, "PTR_Symbol");

    auto trades = Ops().GetADORecForValue(12, ptrSymbol, "ACME", "*");
    ASSERT_NE(trades, nullptr);
    const TADOrec& tradesRec = *trades;
    EXPECT_EQ(typeid(tradesRec), typeid(TPTRrec));
    EXPECT_EQ(trades->RecordCount(), 1);
    // RecAs takes over the pointer, so this comes after the other checks on trades.
    EXPECT_NE(RecAs<TPTRrec>(std::move(trades)), nullptr);

    // A single client or account row is a plain record set.
    auto account = Ops().GetADTrec("A-1", "*");
    ASSERT_NE(account, nullptr);
    const TADOrec& accountRec = *account;
    EXPECT_EQ(typeid(accountRec), typeid(TADOrec));
    EXPECT_TRUE(account->IsOnRecord());
    auto client = Ops().GetCDTrec("T1", "*");
    ASSERT_NE(client, nullptr);
    const TADOrec& clientRec = *client;
    EXPECT_EQ(typeid(clientRec), typeid(TADOrec));
    // The row comes from the client table, but the set was made as a TADOrec. RecAs goes by the
    // object's class and throws rather than returning null.
    EXPECT_THROW(RecAs<TCDTrec>(std::move(client)), Exception);

    // Several accounts are a set of the account class; a list of one is a single-key look-up.
    Insert(3, {{"ADT_ClientAccountNumber", "A-2"}, {"ADT_TaxIdentifier", "T1"}});
    // A-2 now exists under the same tax identifier, so a count of 1 shows that the match is on the
    // account number.
    auto one = Ops().GetADTrecs("A-1", "*");
    ASSERT_NE(one, nullptr);
    const TADOrec& oneRec = *one;
    EXPECT_EQ(typeid(oneRec), typeid(TADOrec));
    EXPECT_EQ(one->RecordCount(), 1);
    auto two = Ops().GetADTrecs("A-1,A-2", "*");
    ASSERT_NE(two, nullptr);
    const TADOrec& twoRec = *two;
    // The second key changes the class as well as the count, so code that needs TADTrec methods
    // cannot count on them for a one-account list.
    EXPECT_EQ(typeid(twoRec), typeid(TADTrec));
    EXPECT_EQ(two->RecordCount(), 2);

    // No value asked is none; a value without rows is an empty set of the class.
    EXPECT_EQ(Ops().GetADORecForValue(12, ptrSymbol, "", "*"), nullptr);
    // No trade in BOLT was inserted. Callers have to tell both outcomes apart: test the pointer
    // first, then ask whether the set is on a record.
    auto none = Ops().GetADORecForValue(12, ptrSymbol, "BOLT", "*");
    ASSERT_NE(none, nullptr);
    const TADOrec& noneRec = *none;
    EXPECT_EQ(typeid(noneRec), typeid(TPTRrec));
    EXPECT_FALSE(none->IsOnRecord());
}

// TEST_P only defines a pattern; the tests run once the suite is instantiated, here for both
// database engines.
QV_BOTH_BACKENDS(RecordsStartDb);

}  // namespace
}  // namespace qv::records_start_test
