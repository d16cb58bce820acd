/*
 * Pins the schema registry to literal expected values: field lists, look-ups by name and id, key
 * lists, generated SQL conditions and the constant tables. Most tests walk rows of data, so a
 * change in the catalogue fails with the record type or column it touched. The registry is shared
 * by the whole process, and two tests change the match-key list of type 23; both set its third
 * slot back to 0, so that other tests find {2, 3} in whatever order they run. One of the two uses
 * threads to check that a read during the change gets a whole list.
 */
#include "schema/fs_TabDefs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs_catalogue.h"

namespace qv {
namespace {

using enum TFieldType;

// Field counts of every record type that has a field list.
const std::map<int, int> kFieldCounts = {
    {1, 65},  {2, 10},  {3, 123}, {4, 59},  {5, 39},  {6, 48},   {7, 42},   {8, 14},   {9, 10},   {10, 9},
    {11, 33}, {12, 55}, {13, 46}, {14, 46}, {15, 25}, {16, 59},  {17, 36},  {18, 55},  {19, 88},  {20, 83},
    {21, 25}, {22, 9},  {23, 14}, {24, 14}, {25, 22}, {26, 120}, {27, 51},  {28, 47},  {29, 25},  {30, 26},
    {53, 45}, {100, 32}, {101, 39}, {102, 47}, {103, 57}, {105, 51}, {106, 47}};

// Walks past both ends of the valid types, where the list must be empty. The upper end of 300 lies
// beyond a byte on purpose of the check: 257 narrowed to 8 bits would turn into type 1 and report
// 65 fields instead of 0.
TEST(TabDefsCatalogue, FieldCountsPerRecordTypeAddUp) {
    int total = 0;
    for (int rt = -1; rt <= 300; ++rt) {
        const auto it = kFieldCounts.find(rt);
        const int expected = it == kFieldCounts.end() ? 0 : it->second;
        EXPECT_EQ(static_cast<int>(FieldDefTableForRecType(rt).size()), expected) << "record type " << rt;
        total += static_cast<int>(FieldDefTableForRecType(rt).size());
    }
    // The sum counts the list shared by 102 and 106 twice: 1569 fields without type 106, and 47
    // more for it.
    EXPECT_EQ(total, 1616);
    // Type 106 reports the very list of 102.
    EXPECT_EQ(FieldDefTableForRecType(106).data(), FieldDefTableForRecType(102).data());
}

// Holds the catalogue to limits that other code builds on: the type's own prefix, a known data
// type, names of up to 40 and captions of up to 80 characters.
TEST(TabDefsCatalogue, EveryListIsWellFormed) {
    for (const auto& [rt, count] : kFieldCounts) {
        const std::string prefix(RecTypeFieldPrefix(rt));
        std::set<std::string> seen;
        for (const TFieldRec& f : FieldDefTableForRecType(rt)) {
            EXPECT_TRUE(StartsText(prefix, f.FieldIdStr)) << f.FieldIdStr;
            EXPECT_LE(f.FieldIdStr.size(), 40u) << f.FieldIdStr;
            EXPECT_FALSE(f.FieldLbl.empty()) << f.FieldIdStr;
            EXPECT_LE(f.FieldLbl.size(), 80u) << f.FieldIdStr;
            EXPECT_NE(f.FieldType, ftUnknown) << f.FieldIdStr;
            // Names are folded to lower case because FieldIdByName ignores case; two names that
            // differ in case alone would leave one of the fields unreachable by name.
            EXPECT_TRUE(seen.insert(LowerCase(f.FieldIdStr)).second) << "duplicate " << f.FieldIdStr;
        }
        // Field ids are positions counted from 1, so the number of fields is also the highest id
        // of the type.
        EXPECT_LE(count, kMaxFieldId);
    }
}

TEST(TabDefsCatalogue, SampleEntries) {
    // The id is the position of the field in its list, from 1. A field inserted in the middle of a
    // list moves the ids behind it and fails the rows that follow.
    struct Row {
        int rt, id;
        const char* name;
        TFieldType type;
        const char* caption;  // nullptr: not checked
    };
    const Row rows[] = {
        {1, 1, "CDT_TaxIdentifier", ftString, "Client ID#"},
        {1, 37, "CDT_UseAddressType", ftSmallint, nullptr},
        {1, 65, "CDT_CliAltMsgSvc", ftSmallint, "Alt Msg Service"},
        {2, 2, "CBF_BenefTaxID", ftString, "Relation's ID#"},
        {3, 95, "ADT_AllocMergeBy", ftWord, nullptr},
        {3, 120, "ADT_IntraDayDate", ftDateTime, nullptr},
        {3, 123, "ADT_EstIncPerYr", ftCurrency, nullptr},
        {4, 6, "ATB_ExecTime", ftTime, nullptr},
        {11, 22, "ATX_OrdIncTacSet", ftBytes, nullptr},
        {11, 26, "ATX_ZeroTaxTacSet", ftBytes, nullptr},
        {12, 2, "PTR_ClientAccountNumber", ftString, nullptr},
        {12, 11, "PTR_Quantity", ftFloat, nullptr},
        {12, 16, "PTR_AccruedInt", ftCurrency, "Interest /(Accrued)"},
        {12, 36, "PTR_IsShort", ftBoolean, "Force Short"},
        {12, 48, "PTR_TempRecord", ftBoolean, nullptr},
        {12, 50, "PTR_TradeId", ftWord, nullptr},
        {12, 55, "PTR_ImportSource", ftString, "Src File"},
        {14, 4, "PPO_Symbol", ftString, nullptr},
        {14, 20, "PPO_Value", ftCurrency, nullptr},
        {16, 4, "PFA_FAccountNum", ftString, nullptr},
        {19, 1, "SLF_Symbol", ftString, nullptr},
        {23, 5, "SPH_DataSource", ftString, nullptr},
        {23, 14, "SPH_Close8", ftFloat, nullptr},
        {26, 89, "SMF_HoldingA", ftString, "Hldg #10"},
        {30, 26, "PFS_PFA_AcctName", ftString, nullptr},
        {53, 38, "RSR_LastRunDateTime", ftDateTime, nullptr},
        {53, 45, "RSR_PdfInsertPathFname", ftString, nullptr},
        {100, 7, "PTL_Lot", ftString, nullptr},
        {103, 57, "ATD_AccrPerUnit", ftCurrency, "Currency"},
        {105, 51, "MFE_IsFrozen", ftBoolean, nullptr},
        {106, 7, "ABP_Symbol", ftString, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(FieldNameById(r.rt, r.id), r.name);
        EXPECT_EQ(FieldTypeById(r.rt, r.id), r.type);
        const TFieldRec rec = GetFieldDefRecord(r.rt, r.id);
        EXPECT_EQ(rec.FieldIdStr, r.name);
        if (r.caption != nullptr) {
            EXPECT_EQ(rec.FieldLbl, r.caption);
        }
        // The way back from name to id must end at the same id, which ties both look-ups to one
        // list.
        EXPECT_EQ(FieldIdByName(r.rt, r.name), r.id);
    }
}

TEST(TabDefsLookups, FieldIdByName) {
    // Id 0 stands for "no such field", whatever the cause: a blank name, None, an unknown column,
    // or a type without a field list.
    struct Row {
        int rt;
        const char* name;
        int id;
    };
    const Row rows[] = {
        {12, "ptr_symbol", 4},            // case-insensitive
        {12, "None", 0},
        {0, "PTR_Symbol", 0},             // record type 0
        {12, "   ", 0},
        {12, "", 0},
        {12, "LkpDesc_PTR_Symbol", 4},    // prefix after the first position
        {12, "PTR_NoSuchColumn", 0},
        {1, "PFA_CDT_Citizenship", 11},   // joined name resolves to the type's own column
        {3, "ADT_TaxIdentifier", 2},
        {50, "CUC_LoginName", 0},         // no field list
        {107, "PTR_Symbol", 0},
        {-1, "PTR_Symbol", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(FieldIdByName(r.rt, r.name), r.id) << r.rt << " " << r.name;
    // A type's own joined column is found directly, before any prefix stripping.
    EXPECT_EQ(FieldNameById(16, FieldIdByName(16, "pfa_cdt_citizenship")), "PFA_CDT_Citizenship");
}

// Type 12 has 55 fields, so 55 is the last id with a name and 56 the first past the end. These
// look-ups answer a bad id with an empty name or ftUnknown and do not throw.
TEST(TabDefsLookups, NamesAndTypesFailSoft) {
    EXPECT_EQ(FieldNameById(12, 0), "");
    EXPECT_EQ(FieldNameById(12, -3), "");
    EXPECT_EQ(FieldNameById(12, 56), "");
    EXPECT_EQ(FieldNameById(12, 55), "PTR_ImportSource");
    EXPECT_EQ(FieldTypeById(12, 0), ftUnknown);
    EXPECT_EQ(FieldTypeById(12, 56), ftUnknown);
    EXPECT_EQ(FieldTypeById(31, 1), ftUnknown);
    EXPECT_TRUE(FieldIdsOfType(50, ftString).IsEmpty());
    EXPECT_EQ(FieldIdsOfType(11, ftBytes), ByteSet({22, 23, 24, 25, 26}));
    EXPECT_EQ(FieldIdsOfType(12, ftWord), ByteSet({50}));
}

TEST(TabDefsLookups, GeneralTablesHaveNoFieldList) {
    // Type 104 behaves like the four General tables: it has a prefix (POL_) but no fields. Type 53
    // is the General table that does have a list, hence the opposite check at the end.
    for (int rt : {50, 51, 52, 54, 104}) {
        SCOPED_TRACE(rt);
        EXPECT_TRUE(FieldDefTableForRecType(rt).empty());
        EXPECT_EQ(FieldNameById(rt, 1), "");
        EXPECT_EQ(FieldTypeById(rt, 1), ftUnknown);
        EXPECT_EQ(FieldNameList(rt), nullptr);
        EXPECT_EQ(PrimaryKeyFieldName(rt), "");
        EXPECT_THROW(GetFieldDefRecord(rt, 1), Exception);
    }
    EXPECT_EQ(FieldIdByName(52, "CUP_ParamName"), 0);
    EXPECT_NE(FieldNameList(53), nullptr);
}

// Unlike the name and type look-ups, this one throws for an id outside 1 to 126 and for a type
// without a list. The message carries both numbers, and the test fixes its exact wording.
TEST(TabDefsLookups, GetFieldDefRecordRejectsBadIds) {
    try {
        GetFieldDefRecord(12, 127);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid FieldId!!, Rectype=12 FieldId=127");
    }
    EXPECT_THROW(GetFieldDefRecord(12, 0), Exception);
    EXPECT_THROW(GetFieldDefRecord(31, 1), Exception);
    EXPECT_EQ(GetFieldDefRecord(12, 126).FieldIdStr, "");  // inside 1..126 but past the list
}

TEST(TabDefsLookups, Prefixes) {
    const std::map<int, std::string> expected = {
        {1, "CDT_"},  {2, "CBF_"},  {12, "PTR_"}, {30, "PFS_"}, {50, "CUC_"}, {51, "CUA_"}, {52, "CUP_"},
        {53, "RSR_"}, {54, "SRA_"}, {100, "PTL_"}, {101, "ABV_"}, {102, "ABP_"}, {103, "ATD_"},
        {104, "POL_"}, {105, "MFE_"}, {106, "ABP_"}, {0, ""},    {31, ""},     {49, ""},     {55, ""},
        {99, ""},     {107, ""},    {255, ""}};
    for (const auto& [rt, prefix] : expected) EXPECT_EQ(RecTypeFieldPrefix(rt), prefix) << rt;
    // The prefix table and the look-up function are two ways to the same text and must agree for
    // types 1 to 30.
    for (int rt = 1; rt <= 30; ++rt) EXPECT_EQ(RecTypeFieldPrefix(rt), TableFieldPrefixes[rt]);
}

// A key text held in memory is cut exactly where its column cuts it, so a value read back from a
// record set compares equal to the one the caller passed.
TEST(TabDefsLookups, KeyTextTypesAreAsWideAsTheirColumns) {
    const std::pair<std::size_t, const char*> rows[] = {
        {AcctNumStr::MaxChars, "PTR_ClientAccountNumber"}, {RepIdStr::MaxChars, "CDT_RepId"},
        {SymbolStr::MaxChars, "PTR_Symbol"},               {AcctIDStr::MaxChars, "PTR_AcctID"},
        {GroupStr::MaxChars, "SLF_SecClass"},              {CurrencyStr::MaxChars, "SLF_Currency"}};
    for (const auto& [width, column] : rows)
        EXPECT_EQ(width, static_cast<std::size_t>(TextColumnWidth(column))) << column;
    // Thirty digits go in and 22 stay: a text that is too long is cut at the end without an error.
    EXPECT_EQ(AcctNumStr(std::string(30, '7')).str(), std::string(22, '7'));
}

// Key name and key list are separate answers. For type 2 the list is {1, 2} while the name belongs
// to id 2, and type 50 has the key list {1} although it has no field list to take a name from.
TEST(TabDefsKeys, PrimaryKeyNamesAndLists) {
    EXPECT_EQ(PrimaryKeyFieldName(2), "CBF_BenefTaxID");
    EXPECT_EQ(PrimaryKeyFieldName(16), "PFA_FAccountNum");
    EXPECT_EQ(PrimaryKeyFieldName(1), "CDT_TaxIdentifier");
    EXPECT_EQ(PrimaryKeyFieldName(12), "PTR_Sequence");
    EXPECT_EQ(PrimaryKeyFieldName(53), "RSR_Sequence");
    EXPECT_EQ(PrimaryKeyFieldName(106), "ABP_Sequence");
    EXPECT_EQ(PrimaryKeyFieldName(0), "");

    EXPECT_EQ(PrimaryKeyFieldList(2), TFieldIdList({1, 2}));
    EXPECT_EQ(PrimaryKeyFieldList(16), TFieldIdList({4}));
    EXPECT_EQ(PrimaryKeyFieldList(50), TFieldIdList({1}));
    for (int rt : {0, 31, 49, 55, 99, 104, 107}) {
        EXPECT_TRUE(PrimaryKeyFieldList(rt).IsEmpty()) << rt;
        EXPECT_TRUE(MatchKeyFieldList(rt).IsEmpty()) << rt;
        EXPECT_TRUE(PrimaryKeyFieldSet(rt).IsEmpty()) << rt;
    }
    EXPECT_TRUE(MatchKeyFieldList(2).IsEmpty());

    // Ids 2 to 20 fill the indexes 0 to 18, followed by 24, 27 and 50 at 19 to 21, which makes 22
    // entries.
    const TFieldIdList ptr = MatchKeyFieldList(12);
    ASSERT_EQ(ptr.Count(), 22);
    EXPECT_EQ(ptr[0], 2);
    EXPECT_EQ(ptr[18], 20);
    EXPECT_EQ(ptr[21], 50);
    EXPECT_EQ(ptr.Data()[22], 0);  // stored zero-terminated
    EXPECT_EQ(MatchKeyFieldList(5), TFieldIdList({2, 3, 4, 6, 5, 7, 30, 31}));  // list order kept
    EXPECT_EQ(MatchKeyFieldSet(10), ByteSet({2, 3, 4}));
    EXPECT_EQ(MatchKeyFieldList(4).Count(), 27);
    EXPECT_EQ(MatchKeyFieldList(106), MatchKeyFieldList(102));

    EXPECT_EQ(UniqueFieldSet(12), ByteSet({2, 3, 8}));
    EXPECT_EQ(UniqueFieldSet(7), ByteSet::Range(2, 9));
    EXPECT_EQ(UniqueFieldSet(50), ByteSet::Range(1, 6));
    EXPECT_TRUE(UniqueFieldSet(100).IsEmpty());
    EXPECT_TRUE(UniqueFieldSet(31).IsEmpty());
}

// Type 12 has 22 match fields, and its three unique fields 2, 3 and 8 are among them. That leaves
// 19 ids, which must move up without gaps and keep their order.
TEST(TabDefsKeys, FilteredMatchKeyListDropsUniqueFieldsAndStaysPacked) {
    std::array<std::uint8_t, 255> buf;
    // The fill value is neither 0 nor an expected id, so a byte that the function leaves untouched
    // fails the checks below.
    buf.fill(0xEE);
    FilteredMatchKeyList(12, buf);
    const std::vector<int> expected = {4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24, 27, 50};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(buf[i], expected[i]) << i;
    for (std::size_t i = expected.size(); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0) << i;

    // The buffer still holds the ids of type 12, so the 0 at index 3 shows that the shorter list
    // is closed off and does not run on into old ids.
    FilteredMatchKeyList(102, buf);  // no unique fields: the whole match list
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[1], 4);
    EXPECT_EQ(buf[2], 7);
    EXPECT_EQ(buf[3], 0);

    FilteredMatchKeyList(6, buf);  // every match field is unique
    EXPECT_EQ(buf[0], 0);
    FilteredMatchKeyList(0, buf);
    EXPECT_EQ(buf[0], 0);
}

// Slots count from 0, so slot 2 is the first free one behind {2, 3}. A zero ends the list: storing
// an id there makes it longer, and storing 0 shortens it again.
TEST(TabDefsKeys, MatchKeyListIsWritable) {
    ASSERT_EQ(MatchKeyFieldList(23), TFieldIdList({2, 3}));
    SetMatchKeyFieldListEntry(23, 2, 5);  // the price source joins the price-history key
    EXPECT_EQ(MatchKeyFieldList(23), TFieldIdList({2, 3, 5}));
    EXPECT_TRUE(MatchKeyFieldSet(23).Has(5));
    SetMatchKeyFieldListEntry(23, 2, 0);
    EXPECT_EQ(MatchKeyFieldList(23), TFieldIdList({2, 3}));
    SetMatchKeyFieldListEntry(31, 0, 1);  // a type without lists stays without
    EXPECT_TRUE(MatchKeyFieldList(31).IsEmpty());
}

// Facades on other job threads read the price-history key while one of them adds the price source:
// every read is the list before or after that one store, never a torn or longer list. The readers
// read until the writers are done, so no thread waits on the order the others run in.
TEST(TabDefsKeys, AReaderSeesTheMatchKeyListBeforeOrAfterTheAddedEntry) {
    const TFieldIdList before({2, 3});
    const TFieldIdList after({2, 3, 5});
    ASSERT_EQ(MatchKeyFieldList(23), before);
    // Holds the threads back until readers and writers have been created, which makes it more
    // likely that reads and stores overlap.
    std::atomic<bool> start{false};
    std::atomic<bool> written{false};
    std::atomic<int> odd{0};
    std::atomic<int> sawAfter{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!start.load()) std::this_thread::yield();
            for (;;) {
                // Read after the flag: once the stores are done, the read must show them.
                const bool done = written.load();
                const TFieldIdList seen = MatchKeyFieldList(23);
                if (seen == after) {
                    sawAfter.fetch_add(1);
                    break;
                }
                // Counted here and compared after the joins, so that a reader carries on after a
                // list that is neither of the two.
                if (seen != before) odd.fetch_add(1);
                // A reader that read after the stores and still did not get the new list gives up.
                // The failure then shows as a count below 3 and not as an endless loop.
                if (done) break;
            }
        });
    std::vector<std::thread> writers;
    // Both writers store the same id in the same slot, so the second store must leave the list as
    // it is and not add another entry.
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&] {
            while (!start.load()) std::this_thread::yield();
            SetMatchKeyFieldListEntry(23, 2, 5);
        });
    start.store(true);
    // The writers are joined before the flag is raised. Raised earlier, it could send a reader
    // away with the old list and spoil the count.
    for (auto& t : writers) t.join();
    written.store(true);
    for (auto& t : readers) t.join();
    EXPECT_EQ(odd.load(), 0);
    // Each of the three readers stops at its first sight of the new list and so adds exactly 1.
    EXPECT_EQ(sawAfter.load(), 3);
    EXPECT_EQ(MatchKeyFieldList(23), after);
    SetMatchKeyFieldListEntry(23, 2, 0);
}

TEST(TabDefsConditions, BuildFieldCondition) {
    EXPECT_EQ(BuildFieldCondition(12, 2, 3, "1234"), "PTR_ClientAccountNumber = '1234'");
    EXPECT_EQ(BuildFieldCondition(12, 4, 8, "O'Neil"), "PTR_Symbol <> 'O''Neil'");
    // Operator 9 is a lone quote in SqlOperatorTexts, so the result is the column name, that
    // quote, and then the quoted value.
    EXPECT_EQ(BuildFieldCondition(12, 4, 9, "x"), "PTR_Symbol'" "'x'");
    EXPECT_EQ(BuildFieldCondition(12, 3, 7, ""), "PTR_Date >= ''");

    const std::string longValue(300, 'a');
    // Column, operator and opening quote take 27 characters, so 228 of the 300 fit within the
    // limit of 255. The closing quote is cut off with the rest.
    const std::string cut = BuildFieldCondition(12, 2, 3, longValue);
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut, ("PTR_ClientAccountNumber = '" + longValue).substr(0, 255));

    // A cut that would fall between the two quotes of a doubled pair must not close the literal.
    const std::string head = "PTR_ClientAccountNumber = '";
    // The 227 letters bring the text to 254 characters, so the doubled quote would take places 255
    // and 256. The pair is dropped whole, and the result stays one character under the limit.
    const std::string quoted = std::string(255 - head.size() - 1, 'b') + "'x";
    const std::string c2 = BuildFieldCondition(12, 2, 3, quoted);
    EXPECT_EQ(c2, head + std::string(255 - head.size() - 1, 'b'));

    // Multi-byte characters count as one and are never split.
    std::string umlauts;
    for (int i = 0; i < 300; ++i) umlauts += "\xC3\xA4";
    const std::string c3 = BuildFieldCondition(12, 2, 3, umlauts);
    // The 228 characters that fit take two bytes each, which gives 27 + 456 = 483 bytes for 255
    // characters.
    EXPECT_EQ(c3.size(), head.size() + 2 * (255 - head.size()));
}

TEST(TabDefsConstants, ListsAndSets) {
    EXPECT_EQ(TableNames[1], "Client_Details");
    EXPECT_EQ(TableNames[12], "Portfolio_Transactions");
    EXPECT_EQ(TableNames[30], "Portfolio_FundAcctgShares");
    EXPECT_EQ(TableCaptions[17], "Portfolio FundAccounting Trans.");
    EXPECT_EQ(TableFieldPrefixes[28], "COL_");
    for (int rt = 1; rt <= 30; ++rt) {
        // This array starts with type 1 at index 0, while the name, caption and prefix tables are
        // indexed by the type itself.
        EXPECT_EQ(DatabaseRecTypes[rt - 1], rt);
        EXPECT_EQ(TableFieldPrefixes[rt], std::string(FieldNameById(rt, 1)).substr(0, 4));
    }
    for (int rt = 0; rt <= 110; ++rt) {  // the utility unit's table names are the registry's
        // Types 100 to 106 have prefixes and mostly fields, but no table name here; they get the
        // same text as an unused number. ServerTableInfo starts at type 50, so type 53 is at index
        // 3.
        const std::string expected = rt >= 1 && rt <= 30   ? std::string(TableNames[rt])
                                     : rt >= 50 && rt <= 54 ? std::string(ServerTableInfo[rt - 50].TableName)
                                                            : "Unknown TableType";
        EXPECT_EQ(TableTypeName(rt), expected) << rt;
    }
    EXPECT_EQ(ServerTableInfo[0].TableName, "General_UserInfo");
    EXPECT_EQ(ServerTableInfo[0].IdColumn, "CUC_LoginName");
    EXPECT_EQ(ServerTableInfo[1].IdColumn, "");
    EXPECT_EQ(ServerTableInfo[3].IdColumn, "RSR_AddedRepID");
    EXPECT_EQ(ServerTableInfo[4].Caption, "Scheduled Report Accounts");
    EXPECT_EQ(WorkTypeNames[3], "TradesGeneration");
    EXPECT_EQ(WorkTypeNames[6], "WhereHeldSec");
    EXPECT_EQ(WorkTypeCaptions[4], "Open Lot Generation");
    EXPECT_EQ(WorkRecTypes.front(), 100);
    EXPECT_EQ(WorkRecTypes.back(), 106);

    EXPECT_EQ(SecurityRecTypes.Count(), 8);
    EXPECT_TRUE(SecurityRecTypes.Has(19) && SecurityRecTypes.Has(26) && !SecurityRecTypes.Has(27));
    EXPECT_EQ(FundAcctgRecTypes, ByteSet({16, 17, 18, 29, 30}));
    EXPECT_TRUE(DownloadRecTypes.Has(102) && DownloadRecTypes.Has(5) && !DownloadRecTypes.Has(12));

    EXPECT_EQ(SqlOperatorTexts[1], " AND ");
    EXPECT_EQ(SqlOperatorTexts[9], "'");
    EXPECT_EQ(SqlOperatorTexts[10], " IN ");
    for (int i = 1; i <= 10; ++i) EXPECT_LE(SqlOperatorTexts[i].size(), 5u);

    // Aliases are matched without regard to case. A real column name is not an alias and gives an
    // empty text.
    EXPECT_EQ(RSRColumnForAlias("rsr_ccemailaddr"), "RSR_AdditionalEMailIDFaxNo2");
    EXPECT_EQ(RSRColumnForAlias("RSR_RptDescriptor"), "RSR_AdditionalEMailIDFaxNo3");
    EXPECT_EQ(RSRColumnForAlias("RSR_Sequence"), "");
}

TEST(TabDefsNameLists, BuiltForEveryTypeWithAList) {
    InitTabDefs();
    for (int rt = 0; rt < kFieldNameListCount; ++rt) {
        const TFldNameList* list = FieldNameList(rt);
        const auto fields = FieldDefTableForRecType(rt);
        if (fields.empty()) {
            EXPECT_EQ(list, nullptr) << rt;
            continue;
        }
        ASSERT_NE(list, nullptr) << rt;
        EXPECT_EQ(list->Rectype(), rt);
        // The extra entry is None, which has the id 0 and is sorted in among the field names.
        EXPECT_EQ(list->Count(), static_cast<int>(fields.size()) + 1);
        EXPECT_EQ(list->GetFldId("NONE"), 0);
        // Strictly ascending without regard to case, the order that a binary search by name needs.
        // An equal pair of neighbours would be a duplicate name.
        for (int i = 1; i < list->Count(); ++i) EXPECT_LT(CompareText(list->Name(i - 1), list->Name(i)), 0);
    }
}

}  // namespace
}  // namespace qv
