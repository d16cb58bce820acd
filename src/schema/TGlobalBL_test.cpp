// The metadata cache: the program's short date format it fixes, one view per record type shared by
// every thread, client datasets shaped by table infos, sort texts, master-detail links and colours.
#include "schema/TGlobalBL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/QVUtils.h"
#include "foundation/ShortDateFormat.h"
#include "platform/db/MemDataSet.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/fs_Views.h"

namespace qv {
namespace {

// Day 5 and month 3 differ and are both below 13, so a format that swaps day and month still gives
// a valid text, but a visibly different one: 05/03/2024 against 03/05/2024.
const TDateTime k5Mar2024 = EncodeDate(2024, 3, 5);

// A settings store of its own; the process format, the program's date format and the cache are put
// back as they were after each test.
class GlobalBLTest : public ::testing::Test {
protected:
    // The process format is saved first, since creating the process cache rewrites its date part.
    // The settings store is moved into the temporary folder before a test can create a cache,
    // because the cache reads its date setting from there.
    void SetUp() override {
        saved_ = ProcessFormatSettings();
        SetRegistryFileName(folder_.Path("registry.ini"));
        cDebugLevel = 1;
        // The sink runs on whichever thread writes the trace. In the threaded test several shapers
        // trace at once, so the counter and the last line change together under the lock.
        SetDebugTraceSink([this](const std::string& line) {
            std::lock_guard lock(traces_mu_);
            ++traces_;
            last_trace_ = line;
        });
    }
    // The sink holds a pointer to this fixture, so it is taken out before anything else is undone.
    // FreeGlobalBL runs here even when the test has already released the cache or never made one,
    // so it has to accept a call with nothing to free.
    void TearDown() override {
        SetDebugTraceSink(nullptr);
        cDebugLevel = saved_level_;
        FreeGlobalBL();
        MutableProcessFormatSettings() = saved_;
        SetQVShortDateFmt("");
        SetRegistryFileName("");
    }
    // Stores the value under the key from which the cache takes its date setting, so call it
    // before CreateGlobalBL. A failed ASSERT_TRUE returns from this helper only; the test that
    // called it carries on with its failure recorded.
    void SetShortDateFmt(std::string_view value) {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel\\SrvConfig", true));
        reg.WriteString("ShortDateFmt", value);
    }
    // Sets the record type alone and leaves every other member at its default. The cast keeps one
    // byte, so pass 0 to 255; 256 would turn into 0.
    static tTableInfoObj InfoFor(int recType) {
        tTableInfoObj info;
        info.TableType = static_cast<std::uint8_t>(recType);
        return info;
    }

    // Reads under the same lock the sink writes with, so the count is sound even while another
    // thread is tracing.
    int Traces() {
        std::lock_guard lock(traces_mu_);
        return traces_;
    }
    std::string LastTrace() {
        std::lock_guard lock(traces_mu_);
        return last_trace_;
    }

    // TearDown points the registry away from this folder before the fixture's members are
    // destroyed, so the store is no longer in use when the folder object goes.
    test::TempFolder folder_{"qv_globalbl"};
    FormatSettings saved_;
    // Taken when the fixture is constructed, which comes before SetUp sets the level to 1, so it
    // holds the level from outside the test.
    const int saved_level_ = cDebugLevel;
    std::mutex traces_mu_;
    int traces_ = 0;
    std::string last_trace_;
};

// Tries each value a one-byte record type can hold and returns those with a view class in
// ascending order. It asks the class registry and not a cache, so the tests have an independent
// list to compare cached views with.
std::vector<int> TypesWithAView() {
    std::vector<int> types;
    for (int t = 0; t < 256; ++t)
        if (HasViewClass(t)) types.push_back(t);
    return types;
}

// ---- the program's short date format

TEST_F(GlobalBLTest, TheShortDateSettingBecomesTheProcessDateFormat) {
    // One row gives the stored setting and all that must follow from it. For example "d.M.yyyy" is
    // kept as "dd.MM.yyyy": single day and month letters are widened to two digits, which gives
    // the separator '.', the mask 99.99.9999 and the text 05.03.2024.
    struct Case {
        const char* stored;  // nullptr: no value
        const char* format;  // as the holder keeps it
        char separator;
        const char* mask;
        const char* shown;  // 5 March 2024
    };
    const Case cases[] = {
        {"dd/MM/yyyy", "dd/mm/yyyy", '/', "99/99/9999", "05/03/2024"},
        {"d.M.yyyy", "dd.MM.yyyy", '.', "99.99.9999", "05.03.2024"},
        {"yyyy-MM-dd", "yyyy-mm-dd", '-', "9999-99-99", "2024-03-05"},
        {"System", "mm/dd/yyyy", '/', "99/99/9999", "03/05/2024"},
        {nullptr, "mm/dd/yyyy", '/', "99/99/9999", "03/05/2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        if (c.stored) SetShortDateFmt(c.stored);
        // Each case starts from the saved process format; otherwise the date format left by the
        // case before could make a cache that sets nothing look right.
        MutableProcessFormatSettings() = saved_;
        CreateGlobalBL();
        const TGlobalBL& cache = TheGlobalBL();
        // Day, month and year letters read alike in either case.
        EXPECT_TRUE(SameText(ProcessFormatSettings().ShortDateFormat, c.format)) << ProcessFormatSettings().ShortDateFormat;
        EXPECT_EQ(ProcessFormatSettings().DateSeparator, c.separator);
        // This call formats with the process settings, while the later one passes the cache's own
        // copy. Both are checked because code may use either and must get the same text.
        EXPECT_EQ(DateToStr(k5Mar2024), c.shown);
        // The cache, the free function, the cache's format settings and ProgramShortDateFormat are
        // separate ways to ask for one format. They are compared exactly, letter case included,
        // unlike the process format above.
        EXPECT_EQ(cache.QVShortDateFmt(), c.format);
        EXPECT_EQ(QVShortDateFmt(), c.format);
        EXPECT_EQ(cache.QVGlbFormatSettings().ShortDateFormat, c.format);
        EXPECT_EQ(cache.QVGlbFormatSettings().DateSeparator, c.separator);
        EXPECT_EQ(DateToStr(k5Mar2024, cache.QVGlbFormatSettings()), c.shown);
        EXPECT_EQ(cache.QVGlbDateEditMask(), c.mask);
        EXPECT_EQ(ProgramShortDateFormat(), c.format);
        // Without this release the next round would not start from a state without a process
        // cache, and its setting is meant to be read by a newly created one.
        FreeGlobalBL();
    }
}

// German settings use ',' for decimals and '.' in dates. After creation the comma must still be
// there while the date separator has become '/', which shows that only the date part is replaced,
// both in the process format and in the cache's copy.
TEST_F(GlobalBLTest, TheCacheKeepsTheRestOfTheProcessFormat) {
    SetShortDateFmt("dd/MM/yyyy");
    MutableProcessFormatSettings() = GetLocaleFormatSettings("de-DE");
    CreateGlobalBL();
    EXPECT_EQ(TheGlobalBL().QVGlbFormatSettings().DecimalSeparator, ',');
    EXPECT_EQ(ProcessFormatSettings().DecimalSeparator, ',');
    EXPECT_EQ(ProcessFormatSettings().DateSeparator, '/');
    EXPECT_EQ(DateToStr(k5Mar2024), "05/03/2024");
}

// TheGlobalBL does not create the cache on demand: it throws both before CreateGlobalBL and after
// FreeGlobalBL. A reference taken in between, such as first, must not be used once the cache is
// released.
TEST_F(GlobalBLTest, TheProcessCacheExistsBetweenItsCreationAndItsRelease) {
    EXPECT_FALSE(GlobalBLExists());
    EXPECT_THROW(TheGlobalBL(), Exception);
    CreateGlobalBL();
    EXPECT_TRUE(GlobalBLExists());
    TGlobalBL& first = TheGlobalBL();
    EXPECT_NE(first.GetTabBaseFromView(12), nullptr);
    FreeGlobalBL();
    EXPECT_FALSE(GlobalBLExists());
    EXPECT_THROW(TheGlobalBL(), Exception);
}

// ---- cached views

TEST_F(GlobalBLTest, EachTypeWithAViewGetsOneCachedViewWithoutATableInfo) {
    TGlobalBL cache;
    for (int t : TypesWithAView()) {
        SCOPED_TRACE(t);
        // The cache keeps ownership and hands out a plain pointer. Comparing addresses on the
        // later calls proves that both getters return the same object and not an equal copy.
        const TTabBase* view = cache.GetTabBaseFromView(t);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->RecType, t);
        EXPECT_EQ(view->TableInfoRec, nullptr);
        EXPECT_EQ(cache.GetTabBaseFromView(t), view);
        EXPECT_EQ(cache.GetTabBaseFromRecType(t), view);
    }
    // Pins the number of record types that have a view class, so adding or removing one means
    // changing this number as well.
    EXPECT_EQ(TypesWithAView().size(), 36u);
}

TEST_F(GlobalBLTest, TypesWithoutAViewGiveNoneEveryTime) {
    TGlobalBL cache;
    // The list includes the ends and the outside of the byte range: 0 and 255, then -1 and 256,
    // which must be refused and not wrapped to 255 and 0. Each type is asked for twice, so that a
    // first miss cannot leave something behind that the second call returns as a view.
    for (int t : {104, 0, 31, 50, 53, 99, 107, 255, -1, 256}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(cache.GetTabBaseFromView(t), nullptr);
        EXPECT_EQ(cache.GetTabBaseFromView(t), nullptr);
    }
}

TEST_F(GlobalBLTest, AViewForATableInfoBelongsToItsCallerAndLeavesTheCachedOne) {
    TGlobalBL cache;
    const TTabBase* cached = cache.GetTabBaseFromView(12);
    tTableInfoObj info = InfoFor(12);
    // The view points back at info, so info has to outlive it. Here info is declared first and the
    // view is released explicitly, after which the cached view for the same type must still be the
    // same object.
    std::unique_ptr<TTabBase> own = cache.GetInitInfoforView(info);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own.get(), cached);
    EXPECT_EQ(own->TableInfoRec, &info);
    own.reset();
    EXPECT_EQ(cache.GetTabBaseFromView(12), cached);

    // A type without a view is an ordinary answer, not an error: no view is returned, the field
    // count is 0 and the field list stays empty.
    tTableInfoObj none = InfoFor(104);
    EXPECT_EQ(cache.GetInitInfoforView(none), nullptr);
    EXPECT_EQ(cache.QVBL_GetFldOrderAndCaption(none), 0);
    EXPECT_TRUE(none.TableFldList.empty());

    // Type 12 does have a view, so it is the value of CallingProg that makes this call throw.
    tTableInfoObj desktop = InfoFor(12);
    desktop.CallingProg = 1;
    EXPECT_THROW(cache.GetInitInfoforView(desktop), Exception);
}

// ---- client datasets

TEST_F(GlobalBLTest, AClientDatasetTakesTheTableInfosFieldsSizesCaptionsAndKey) {
    TGlobalBL cache;
    tTableInfoObj info = InfoFor(12);
    // Key lists are field numbers ended by 0. This one names field 1 alone, which in type 12 is
    // PTR_Sequence, so the index has one field and takes its name from the record type:
    // CDSIndex_12.
    const std::uint8_t key[] = {1, 0};
    std::unique_ptr<MemDataSet> cds = cache.CreateCDSFromTableInfo(info, key, true);
    ASSERT_NE(cds, nullptr) << cache.QVBL_GetLastError();
    EXPECT_TRUE(cds->Active());
    ASSERT_EQ(cds->IndexDefs().size(), 1u);
    EXPECT_EQ(cds->IndexDefs()[0].Name, "CDSIndex_12");
    EXPECT_EQ(cds->IndexDefs()[0].Fields, "PTR_Sequence");
    EXPECT_EQ(cds->IndexDefs()[0].Options, static_cast<unsigned>(ixPrimary | ixUnique));
    ASSERT_FALSE(info.TableFldList.empty());
    ASSERT_EQ(cds->FieldDefs().size(), info.TableFldList.size());
    // Field definitions and the table info's field list run in parallel, so position i must
    // describe the same field in both.
    for (std::size_t i = 0; i < info.TableFldList.size(); ++i) {
        const tTableFldInfo& fi = *info.TableFldList[i];
        const FieldDef& def = cds->FieldDefs()[i];
        SCOPED_TRACE(fi.FldName);
        EXPECT_EQ(def.Name, fi.FldName);
        EXPECT_EQ(def.DataType, fi.DataType);
        // Only text fields carry a size, and a negative MaxLength counts as 0: a text field with
        // -1 gets size 0, and an integer field gets 0 whatever its MaxLength says.
        EXPECT_EQ(def.Size, fi.DataType == TFieldType::ftString ? std::max<int>(fi.MaxLength, 0) : 0);
        EXPECT_EQ(cds->FieldByName(fi.FldName).DisplayLabel(), fi.FldCaption);
    }

    EXPECT_EQ(Traces(), 1);
    EXPECT_NE(LastTrace().find(" --    Done TGlobalBL.CreateCDSFromTableInfo"), std::string::npos) << LastTrace();

    // Without a key list no index; without captions the labels are the data set's own (the names); no
    // trace at level 0.
    cDebugLevel = 0;
    tTableInfoObj plain = InfoFor(12);
    cds = cache.CreateCDSFromTableInfo(plain, nullptr, false);
    ASSERT_NE(cds, nullptr);
    EXPECT_TRUE(cds->IndexDefs().empty());
    EXPECT_EQ(cds->FieldByName("PTR_Date").DisplayLabel(), "PTR_Date");
    EXPECT_EQ(Traces(), 1);
}

TEST_F(GlobalBLTest, AClientDatasetThatCannotBeShapedIsNoneAndSaysWhy) {
    TGlobalBL cache;
    tTableInfoObj noView = InfoFor(104);
    EXPECT_EQ(cache.CreateCDSFromTableInfo(noView, nullptr, true), nullptr);
    EXPECT_NE(cache.QVBL_GetLastError().find("104"), std::string::npos) << cache.QVBL_GetLastError();

    tTableInfoObj badKey = InfoFor(12);
    // Field 1 exists and 200 does not. One unknown number is enough to refuse the whole dataset,
    // and the error text has to name it.
    const std::uint8_t key[] = {1, 200, 0};
    EXPECT_EQ(cache.CreateCDSFromTableInfo(badKey, key, true), nullptr);
    EXPECT_NE(cache.QVBL_GetLastError().find("200"), std::string::npos) << cache.QVBL_GetLastError();

    tTableInfoObj desktop = InfoFor(12);
    desktop.CallingProg = 1;
    // The same kind of table info makes GetInitInfoforView throw. This method reports the failure
    // as a null result with an error text instead, so its callers check the pointer and need not
    // catch.
    EXPECT_EQ(cache.CreateCDSFromTableInfo(desktop, nullptr, true), nullptr);
    EXPECT_FALSE(cache.QVBL_GetLastError().empty());
}

// ---- sort texts

TEST_F(GlobalBLTest, SortTextsListTheSelectedSortFieldsInSortOrder) {
    TGlobalBL cache;
    struct Case {
        int recType;
        const char* select;
        const char* sort;
    };
    // The view decides the order of the sort fields, not the select list: asking for sequence,
    // amount, date gives date, then sequence, and amount drops out as it is no sort field. A table
    // prefix, an alias and letter case do not hinder a match, so "t.ptr_date AS TradeDate" gives
    // "PTR_Date ASC" in the catalogue's spelling.
    const Case cases[] = {
        {12, "*", "PTR_ClientAccountNumber ASC, PTR_Date ASC, PTR_Sequence ASC"},
        {12, "PTR_Sequence,PTR_Amount,PTR_Date", "PTR_Date ASC, PTR_Sequence ASC"},
        {12, "t.ptr_date AS TradeDate, PTR_Amount", "PTR_Date ASC"},
        {12, "PTR_Amount,PTR_Quantity", ""},
        {12, "PTR_DateOld, XPTR_Sequence", ""},  // other names that hold a sort field's name
        {12, "", ""},
        {1, "CDT_TaxIdentifier, CDT_LastName", "CDT_LastName ASC, CDT_TaxIdentifier ASC"},
        {104, "*", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.recType) + " " + c.select);
        EXPECT_EQ(cache.QVBL_GetSortStrForRecType(c.recType, c.select), c.sort);
    }
}

// ---- master-detail links

TEST_F(GlobalBLTest, AutoMaskFieldsLinkTheMasterToTheDetail) {
    TGlobalBL cache;
    // The source goes in by reference and can come back changed: type 8 with source 0 returns 3,
    // while type 14 with source 13 keeps it. The two field lists pair up by position, so PVL_Date
    // in second place links to PPO_Date in second place.
    struct Case {
        int to;
        int sourceIn;
        int action;
        int sourceOut;
        const char* from;  // comma text
        const char* toList;
    };
    // Some rows fill only the detail list, such as type 5 with ARC_RepId, and some fill neither.
    // Both still count as success, so a caller cannot take an empty list for a failure.
    const Case cases[] = {
        {8, 0, 1, 3, "ADT_ClientAccountNumber", "ANT_ClientAccountNumber"},
        {9, 12, 1, 3, "ADT_ClientAccountNumber", "ASA_ClientAccountNumber"},
        {12, 4, 1, 4, "ATB_ClientAccountNumber", "PTR_ClientAccountNumber"},
        {13, 27, 1, 27, "CRG_CustodAcctNum", "PVL_ClientAccountNumber"},
        {16, 1, 1, 3, "ADT_ClientAccountNumber", "PFA_PortfolioId"},
        {14, 13, 3, 13, "PVL_ClientAccountNumber,PVL_Date", "PPO_ClientAccountNumber,PPO_Date"},
        {14, 1, 3, 3, "ADT_ClientAccountNumber", "PPO_ClientAccountNumber"},
        {14, 5, 1, 5, "ARC_ClientAccountNumber", "PPO_ClientAccountNumber"},
        {30, 13, 3, 13, "PVL_ClientAccountNumber,PVL_Date", "PFS_PortfolioId,PFS_Date"},
        {30, 0, 3, 3, "ADT_ClientAccountNumber,ADT_ValueDate", "PFS_PortfolioId,PFS_Date"},
        {19, 23, 1, 23, "SPH_Symbol", "SLF_Symbol"},
        {20, 3, 1, 19, "", ""},
        {23, 20, 1, 20, "SLC_Symbol", "SPH_Symbol"},
        {22, 26, 1, 26, "SMF_Symbol", "SNH_Symbol"},
        {24, 5, 1, 19, "SLF_Symbol", "SDH_Symbol"},
        {5, 0, 1, 3, "", "ARC_RepId"},
        {28, 19, 1, 19, "", "COL_RepId"},
        {1, 3, 1, 3, "", ""},
        {21, 0, 1, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.to) + " from " + std::to_string(c.sourceIn));
        StringList from;
        StringList to;
        std::uint8_t action = 0;
        auto source = static_cast<std::uint8_t>(c.sourceIn);
        // The result is false on success and true when there is nothing to give, the reverse of
        // the usual reading.
        EXPECT_FALSE(cache.QVBL_GetAutoMaskFields(c.to, &from, action, source, &to));
        EXPECT_EQ(action, c.action);
        EXPECT_EQ(source, c.sourceOut);
        EXPECT_EQ(from.CommaText(), c.from);
        EXPECT_EQ(to.CommaText(), c.toList);
    }

    StringList from;
    StringList to;
    std::uint8_t action = 0;
    std::uint8_t source = 0;
    // A type without a view and a null list on either side are refused with true. Neither list may
    // be touched, yet action went in as 0 and comes out as 1, so a refusal still writes to it.
    EXPECT_TRUE(cache.QVBL_GetAutoMaskFields(104, &from, action, source, &to));
    EXPECT_TRUE(cache.QVBL_GetAutoMaskFields(8, nullptr, action, source, &to));
    EXPECT_TRUE(cache.QVBL_GetAutoMaskFields(8, &from, action, source, nullptr));
    EXPECT_EQ(from.Count() + to.Count(), 0);
    EXPECT_EQ(action, 1);
}

// ---- queries on a type without a view

TEST_F(GlobalBLTest, QueriesOnATypeWithoutAViewGiveTheirEmptyAnswers) {
    TGlobalBL cache;
    EXPECT_EQ(cache.QVBL_GetDecAlignGroup(104, "X"), tDecAlignGroupTypes::dtgDefault);
    EXPECT_EQ(cache.QVBL_GetDateOrTimeType(104, "X"), TFieldType::ftUnknown);
    std::string prev = "kept";
    bool prior = false;
    bool first = false;
    EXPECT_TRUE(cache.QVBL_GetFocusInfo(104, 0, prev, prior, first));
    StringList sortFields;
    SortInfoRecType sort;
    // The list stays the caller's; the record only points to it. The same record is used again at
    // the end for type 12, where the three fields can only come from that call because the list
    // was checked to be empty here.
    sort.SortFieldsList = &sortFields;
    EXPECT_TRUE(cache.QVBL_GetSortFieldsInfo(104, sort));
    EXPECT_EQ(sortFields.Count(), 0);
    TObjectList picks;
    // The list starts with one object, so a count of 0 afterwards shows that it is emptied even
    // when the answer is that there are no pick lists.
    picks.Add(std::make_unique<TObject>());
    EXPECT_TRUE(cache.QVBL_GetGroupedPickListInfo(104, &picks));
    EXPECT_EQ(picks.Count(), 0);
    EXPECT_TRUE(cache.QVBL_GetGroupedPickListInfo(12, nullptr));
    const TPickFields rule(19, 1, 1, tListSourceTypes::tlsFromOther, 0, 0, 0);
    // The pointer starts on a real rule, so that the null expected below must have been written by
    // the call and is not merely left over.
    const TPickFields* item = &rule;
    EXPECT_TRUE(cache.QVBL_GetPickListInfoForField(104, "X", item));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(cache.QVBL_GetColorManipulationFldSet(104, true), ByteSet{});
    EXPECT_EQ(cache.QVBL_GetTextManipulationFldSet(104), ByteSet{});
    EXPECT_EQ(cache.QVBL_GetNeedEditControlFldSet(104), ByteSet{});
    EXPECT_EQ(cache.QVBL_GetUserVisibleFldsList(104), nullptr);
    EXPECT_EQ(cache.QVBL_GetUpperCaseFieldSet(104), ByteSet{});
    EXPECT_FALSE(cache.QVBL_IsSrvLookupFld(104, 1));

    EXPECT_EQ(cache.QVBL_GetFieldIdForRT(12, "ptr_sequence"), 1);
    EXPECT_EQ(cache.QVBL_GetFldTypeForRT(12, 1), FieldTypeById(12, 1));
    EXPECT_EQ(cache.QVBL_GetRepIDFieldsSet(1), RepIdFieldSet(1));
    EXPECT_FALSE(cache.QVBL_GetSortFieldsInfo(12, sort));
    EXPECT_EQ(sortFields.Count(), 3);
}

// ---- many threads

TEST_F(GlobalBLTest, ThreadsShareOneCachedViewPerTypeWhileOthersShapeClientDatasets) {
    TGlobalBL cache;
    constexpr int kReaders = 8;
    constexpr int kShapers = 4;
    const std::vector<int> shaped = {1, 3, 4, 12, 14, 19, 103};
    // The count has to equal the number of threads that wait on it, 8 + 4 = 12. With a larger
    // count none would get past the start; the point of waiting is that first requests for a view
    // collide.
    std::barrier start(kReaders + kShapers);
    // All result vectors get their full size before any thread starts and each thread writes only
    // to its own element, so no lock is needed and nothing is reallocated under a running thread.
    std::vector<std::vector<const TTabBase*>> seen(kReaders, std::vector<const TTabBase*>(256 * 3));
    std::vector<std::map<int, ByteSet>> textSets(kShapers);
    std::vector<int> madeDatasets(kShapers, 0);
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
            start.arrive_and_wait();
            // Each reader walks the types from another place, three times round.
            for (int i = 0; i < 256 * 3; ++i) {
                // Starting places lie 37 types apart, so reader 2 begins at type 74. The 768 steps
                // take each reader through all 256 types exactly three times.
                const int t = (i + r * 37) % 256;
                seen[r][static_cast<std::size_t>(i)] = cache.GetTabBaseFromView(t);
            }
        });
    for (int s = 0; s < kShapers; ++s)
        threads.emplace_back([&, s] {
            start.arrive_and_wait();
            const std::uint8_t key[] = {1, 0};
            for (int round = 0; round < 3; ++round)
                for (int t : shaped) {
                    tTableInfoObj info = InfoFor(t);
                    if (cache.CreateCDSFromTableInfo(info, key, true)) ++madeDatasets[s];
                    for (int v : TypesWithAView()) {
                        const ByteSet set = cache.QVBL_GetTextManipulationFldSet(v);
                        // The first round stores the set for each view type and later rounds
                        // compare with it, so the answer must not change while other threads build
                        // views and datasets.
                        auto [it, fresh] = textSets[s].emplace(v, set);
                        if (!fresh) {
                            EXPECT_EQ(it->second, set) << v;
                        }
                    }
                }
        });
    // Joining comes before any result is read; it is what makes the threads' unlocked writes
    // visible here.
    for (std::thread& th : threads) th.join();

    for (int r = 0; r < kReaders; ++r)
        for (int i = 0; i < 256 * 3; ++i) {
            // The same formula as in the reader gives back the type asked for at step i, so it
            // must change together with the one there.
            const int t = (i + r * 37) % 256;
            ASSERT_EQ(seen[r][static_cast<std::size_t>(i)], cache.GetTabBaseFromView(t)) << "type " << t;
            ASSERT_EQ(seen[r][static_cast<std::size_t>(i)] != nullptr, HasViewClass(t)) << "type " << t;
        }
    for (int s = 0; s < kShapers; ++s) {
        // Three rounds over seven types make 21 datasets for each shaper, so not one creation may
        // have failed.
        EXPECT_EQ(madeDatasets[s], 3 * static_cast<int>(shaped.size()));
        EXPECT_EQ(textSets[s], textSets[0]);
    }
    // The shapers' table infos were locals that no longer exist. A cached view that had picked one
    // up would now point at a dead object.
    for (int v : TypesWithAView()) EXPECT_EQ(cache.GetTabBaseFromView(v)->TableInfoRec, nullptr);
}

// ---- colour shades

TEST(ColorShadesTest, FortyTwoNamedShadesReadAsBlueGreenRed) {
    // The top byte is blue and the lowest red, so 0xAA0000 is a pure blue and 0x30CCCC has blue
    // 30, green CC and red CC. Valid indexes run from 0 to 41; one step outside on either side
    // gives clNone.
    const std::pair<int, TColor> cases[] = {
        {0, 0x30CCCC}, {7, 0x00AA00}, {14, 0xAA0000}, {19, 0xEFE0E0}, {20, 0xEFE7E7},
        {40, 0xECECEC}, {41, 0xEFEFEF}, {-1, clNone}, {42, clNone},
    };
    for (const auto& [index, colour] : cases) EXPECT_EQ(ColorShadeValue(index), colour) << index;
    EXPECT_EQ(ColorShades[0].Name, "clDarkYellow");
    EXPECT_EQ(ColorShades[19].Name, "clFaintBlue");
    EXPECT_EQ(ColorShades[kColorShadeCount - 1].Name, "clSmokeGray");
    for (const TColorShade& shade : ColorShades) {
        EXPECT_EQ(shade.Name.substr(0, 2), "cl");
        EXPECT_EQ(shade.Hex.size(), 6u) << shade.Name;
    }
}

// Plot colour numbers start at 1 while the table starts at 0, so number 8 reads entry 7, and entry
// 28 in the last check belongs to number 29.
TEST(ColorShadesTest, PlotColourNumbersSelectTheirEntry) {
    const std::pair<int, std::string_view> cases[] = {{1, "30CCCC"}, {8, "00AA00"}, {15, "AA0000"}, {22, "0000AA"}, {36, "6F6F6F"}};
    for (const auto& [number, hex] : cases) EXPECT_EQ(PlotColorTable[number - 1].Hex, hex) << number;
    EXPECT_EQ(PlotColorTable[28].Name, "clDarkBeige");
}

}  // namespace
}  // namespace qv
