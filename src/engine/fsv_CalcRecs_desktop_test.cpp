// The desktop program's queries on both engines: the byte records of the NAV, missing-prices,
// account-count, user-parameter and quantity queries answered in place (and refused when short), the
// intraday check's window at UTC-5 with the job it sends to a recording job server, and the record
// fetch's checks of its where items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_CalcRecs.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/net/testsupport/ClosedPort.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::desktop_test {
namespace {

// Record type numbers as Insert takes them. The prefix of a row's columns goes with its type: ADT_
// columns with 3, the same type DesktopCalcRequest counts for the account count.
constexpr int kCDT = 1, kADT = 3, kPVL = 13, kPPO = 14;
const TDateTime kMonday = test::kFinOpsToday;  // 20 May 2024
using Bytes = std::vector<std::uint8_t>;

// Writes the length byte and then the characters, and leaves the rest of the field as it was, so
// stale pattern bytes follow a short text. A lengthByte of 0 or more replaces the true length,
// which lets a test send a length that disagrees with the text. The caller must leave room for
// s.size() + 1 bytes from at.
void PutShortStr(Bytes& b, std::size_t at, const std::string& s, int lengthByte = -1) {
    b[at] = static_cast<std::uint8_t>(lengthByte < 0 ? s.size() : static_cast<std::size_t>(lengthByte));
    std::memcpy(b.data() + at + 1, s.data(), s.size());
}
// Copies the number in the host's byte order, which matches the record's little-endian layout on a
// little-endian machine.
void PutDouble(Bytes& b, std::size_t at, double v) { std::memcpy(b.data() + at, &v, sizeof v); }
// The UTF-16 units from at up to the first 0 unit (at most limit units).
std::u16string GetWide(const Bytes& b, std::size_t at, std::size_t limit) {
    std::u16string s;
    // Callers pass one unit more than the field's text capacity (1025 for 1024, 2049 for 2048), so
    // a missing closing 0 unit shows up as a text one unit too long. For the user parameter, 72 +
    // 2 * 1025 = 2122 is exactly the record's size.
    for (std::size_t i = 0; i < limit; ++i) {
        const auto u = static_cast<char16_t>(b[at + 2 * i] | (b[at + 2 * i + 1] << 8));
        if (u == 0) break;
        s += u;
    }
    return s;
}
Variant AsArray(const Bytes& b) { return Variant::FromBytes(b.data(), b.size()); }
Bytes FromArray(const Variant& v) { return v.ArrayBytes(); }
// A record whose every byte says where it is, so that a byte the answer should leave shows.
Bytes Patterned(std::size_t size) {
    Bytes b(size);
    // The values run from 0x40 to 0x5E and are never 0, so a byte that the answer has cleared can
    // be told from one it left alone. Read as a length byte, any of them exceeds the capacity of
    // the short string fields, which then read as full.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(0x40 + i % 31);
    return b;
}

// Fixture for the queries: a test inserts its rows first, then calls Calc() for a service on that
// database, then Ask() to send a request. The time is fixed by a fake clock that tests may move.
class DesktopDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        // Noon of the test day; the fraction of a TDateTime is the time of day.
        clock_ = std::make_shared<FakeClock>(kMonday + 0.5);
        SetClock(clock_);
    }
    void TearDown() override {
        // The service holds a pointer to db and a log callback into this fixture, so it has to go
        // before the base class tears the database down.
        calc_.reset();
        EngineTestDb::TearDown();
    }

    // A new service of the user on the test connection, initialised, as the account records make it.
    TEngineCalcRecs& Calc() {
        // Drops the old service before the new one is built; the assignment alone would have both
        // alive for a moment. References from an earlier Calc() are dead after this.
        calc_.reset();
        calc_ = std::make_unique<TEngineCalcRecs>(TCalcRecsArgs{
            .LogInUser = "tester",
            .DBConnection = &db,
            .Terminated = nullptr,
            .Log = [this](TObject*, const std::string& line) { log.push_back(line); }});
        calc_->InitializeCalcRecs();
        return *calc_;
    }
    // Uses calc_ as it stands, so Calc() must have run first in the test.
    std::uint8_t Ask(TCalcReqs kind, Variant& param) { return calc_->DesktopCalcRequest(kind, param); }

    // Accounts are tied to the rep only through the tax id: the client row carries rep and tax id,
    // the account rows carry the tax id alone.
    void ClientOf(const char* rep, const char* taxId, std::initializer_list<const char*> accounts) {
        Insert(kCDT, {{"CDT_TaxIdentifier", taxId}, {"CDT_RepId", rep}});
        for (const char* acct : accounts)
            Insert(kADT, {{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", taxId}});
    }

    std::shared_ptr<FakeClock> clock_;
    std::unique_ptr<TEngineCalcRecs> calc_;
};

// ---- byte-record queries

TEST_P(DesktopDb, AFundsNavPriceAndFlagAreWrittenIntoTheRecordTheRestAsReceived) {
    Insert(kADT, {{"ADT_ClientAccountNumber", "FUND-1"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_FundAccounting", true}});
    Insert(kADT, {{"ADT_ClientAccountNumber", "PLAIN"}, {"ADT_TaxIdentifier", "T1"}});
    const TDateTime asked = EncodeDate(2024, 3, 28);
    // Gives 12.5 only when portfolio, date and transaction code all arrive as sent, so reading one
    // from a wrong offset yields -1. PLAIN, which is not a fund-accounting account, must not get
    // here at all: its record would come back with a price and a flag.
    script_.FANAVprice = [asked](const std::string& id, TDateTime date, TacNum tac, double& shares,
                                 std::uint8_t& flag) {
        shares = 1234;  // not part of the answer
        flag = 1;
        return id == "FUND-1" && date == asked && tac == TacFromCode("BUY") ? 12.5 : -1.0;
    };
    Calc();
    for (const char* portfolio : {"FUND-1", "PLAIN"}) {
        SCOPED_TRACE(portfolio);
        Bytes rec = Patterned(88);
        PutShortStr(rec, 0, portfolio);
        PutDouble(rec, 48, asked);
        rec[56] = TacFromCode("BUY");
        Variant param = AsArray(rec);
        EXPECT_EQ(Ask(TCalcReqs::req_GetFANav, param), 0);
        // The expectation starts from the record as sent, so comparing all 88 bytes also shows
        // that the share count of 1234 was written nowhere.
        Bytes expected = rec;
        if (std::string(portfolio) == "FUND-1") {
            PutDouble(expected, 64, 12.5);
            expected[72] = 1;
        }
        EXPECT_EQ(FromArray(param), expected);
    }
}

TEST_P(DesktopDb, TheAccountCountUserParameterAndCloseQuantityAreAnswered) {
    for (const char* acct : {"A-1", "A-2", "A-3"}) Insert(kADT, {{"ADT_ClientAccountNumber", acct}});
    SetUserPref("Theme", "Dark \xC3\xA9t\xC3\xA9", "rep2");  // "Dark été"
    // These rows are dated 29 March while the query asks for 2 April, so the answer has to come
    // from an earlier day. The expected quantity of 2500 equals the accrued 5000 divided by the
    // price of 2.0, not the position of 1.
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A-1"},
                  {"PVL_Date", Variant::FromDate(EncodeDate(2024, 3, 29))},
                  {"PVL_Perturbed", false}});
    Insert(kPPO, {{"PPO_ClientAccountNumber", "A-1"},
                  {"PPO_Date", Variant::FromDate(EncodeDate(2024, 3, 29))},
                  {"PPO_Symbol", "CAPC"},
                  {"PPO_Position", 1.0},
                  {"PPO_MktPrice", 2.0},
                  {"PPO_LocalAccrued", Currency::FromDouble(5000)}});
    Calc();

    Bytes count = Patterned(4);
    Variant param = AsArray(count);
    EXPECT_EQ(Ask(TCalcReqs::req_GetTotalAccountCount, param), 0);
    // The count 3 goes into the first two bytes, low byte first; the last two keep what was sent.
    EXPECT_EQ(FromArray(param), (Bytes{3, 0, count[2], count[3]}));

    Bytes pref = Patterned(2122);
    // A length byte above the field's capacity reads the capacity: the rep id ends before the name.
    PutShortStr(pref, 0, "rep2                ", 200);
    PutShortStr(pref, 21, "Theme");
    param = AsArray(pref);
    EXPECT_EQ(Ask(TCalcReqs::req_GetUserParam, param), 0);
    Bytes answer = FromArray(param);
    EXPECT_EQ(GetWide(answer, 72, 1025), u"Dark \u00e9t\u00e9");
    // The first 72 bytes hold the rep id and the parameter name, and the answer must not disturb
    // them.
    EXPECT_TRUE(std::equal(answer.begin(), answer.begin() + 72, pref.begin()));

    Bytes qty = Patterned(72);
    PutShortStr(qty, 0, "A-1");
    PutDouble(qty, 24, EncodeDate(2024, 4, 2));
    qty[32] = TacFromCode("CCC");
    PutShortStr(qty, 33, "CAPC");
    param = AsArray(qty);
    // Answered, yet the query gives 1, as the desktop program expects.
    EXPECT_EQ(Ask(TCalcReqs::req_GetPTRQty, param), 1);
    Bytes expected = qty;
    PutDouble(expected, 56, 2500);
    PutDouble(expected, 64, 2.0);
    EXPECT_EQ(FromArray(param), expected);
}

TEST_P(DesktopDb, AnAccountsMissingPricesComeAsWholeLinesThatFitTheirField) {
    // A row with a position but a price of 0, which is what the list reports as unpriced.
    const auto unpriced = [this](const char* acct, TDateTime day, const std::string& symbol) {
        Insert(kPPO, {{"PPO_ClientAccountNumber", acct},
                      {"PPO_Date", Variant::FromDate(day)},
                      {"PPO_Symbol", symbol},
                      {"PPO_Position", 5.0},
                      {"PPO_MktPrice", 0.0}});
    };
    const TDateTime first = EncodeDate(2023, 1, 2);
    // a short list; A-2: 200 days, longer than the field; A-3: one day of 400 symbols.
    unpriced("A-1", first, "ACME");
    unpriced("A-1", first, "BOLT");
    unpriced("A-1", first + 1, "ACME");
    for (int i = 0; i < 200; ++i) unpriced("A-2", first + i, "SYM" + std::to_string(i));
    // The symbols alone take 400 * 5 = 2000 characters on a single line, so one separator
    // character between them already carries that line past the 2048 units of the field.
    for (int i = 0; i < 400; ++i) unpriced("A-3", first, "S" + std::to_string(1000 + i));
    Calc();
    for (const char* acct : {"A-1", "A-2", "A-3", "NONE"}) {
        SCOPED_TRACE(acct);
        // The engine's own list is the reference, so the test checks how the text is cut and not
        // how it is worded.
        const std::string full = Engine().GetMissingPricesList(acct)->Text();
        Bytes rec = Patterned(4122);
        PutShortStr(rec, 0, acct);
        Variant param = AsArray(rec);
        EXPECT_EQ(Ask(TCalcReqs::req_GetADTmissingPrices, param), 0);
        const Bytes answer = FromArray(param);
        ASSERT_EQ(answer.size(), 4122u);
        // Everything before the text field at offset 24, the account number included, comes back
        // as sent.
        EXPECT_TRUE(std::equal(answer.begin(), answer.begin() + 24, rec.begin()));
        const std::u16string got = GetWide(answer, 24, 2049);
        const std::string text(got.begin(), got.end());  // ASCII
        EXPECT_EQ(full.compare(0, text.size(), text), 0) << "a prefix of the list's text";
        // The field is cleared before it is written, and it reaches the record's end (24 + 2 *
        // 2049 = 4122), so each byte after the text must be 0.
        EXPECT_TRUE(std::all_of(answer.begin() + 24 + 2 * static_cast<std::ptrdiff_t>(got.size()), answer.end(),
                                [](std::uint8_t b) { return b == 0; }));
        // The three branches follow the three outcomes of WholeLinesThatFit: the whole text fits,
        // the cut falls after the last line break inside the field, or there is no break to cut
        // at.
        if (full.size() <= 2048) {
            EXPECT_EQ(text, full);
        } else if (full.find('\n') < 2048) {
            EXPECT_EQ(text.back(), '\n');
            EXPECT_GT(full.find('\n', text.size()), 2048u) << "the next line would not have fitted";
        } else {
            EXPECT_EQ(text.size(), 2048u) << "a first line longer than the field is cut at its end";
        }
    }
    // Makes sure A-2 really overflows the field; with a shorter list the loop would pass without
    // ever cutting between lines.
    EXPECT_GT(Engine().GetMissingPricesList("A-2")->Text().size(), 2048u);
}

TEST_P(DesktopDb, TheAccountCountIsASixteenBitField) {
    // The database generates the rows itself: i runs from 1 to 65538, and 65538 modulo 65536
    // leaves the 2 expected below.
    db.Execute("INSERT INTO " + std::string(RecTypeTableName(kADT)) +
               " (ADT_ClientAccountNumber) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
               "65538) SELECT 'X' || i FROM n");
    Calc();
    Variant param = AsArray(Bytes(4, 0));
    EXPECT_EQ(Ask(TCalcReqs::req_GetTotalAccountCount, param), 0);
    EXPECT_EQ(FromArray(param), (Bytes{2, 0, 0, 0}));
}

TEST_P(DesktopDb, AParameterValueTooLongForItsFieldIsCutWithoutSplittingASurrogatePair) {
    const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
    // The field takes 1024 units. After 1023 letters one unit is free, but the pair needs two, so
    // it is dropped whole and 1023 remain. After 1022 letters the pair takes the last two units
    // and all 1024 are used.
    struct Case {
        const char* name;
        std::string value;
        std::size_t units;  // kept
    } cases[] = {
        {"fits exactly", std::string(1024, 'v'), 1024},
        {"cut at the field's end", std::string(1500, 'v'), 1024},
        {"a pair across the end goes whole", std::string(1023, 'v') + smile + "tail", 1023},
        {"a pair just inside stays", std::string(1022, 'v') + smile + "tail", 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUserPref("Long", c.value);
        Calc();
        Bytes pref = Patterned(2122);
        // Sets the length byte to 0 explicitly. The pattern's 0x40 there would read as a length
        // above the capacity and so as a 20-character rep id.
        PutShortStr(pref, 0, "");
        PutShortStr(pref, 21, "Long");
        Variant param = AsArray(pref);
        EXPECT_EQ(Ask(TCalcReqs::req_GetUserParam, param), 0);
        const Bytes answer = FromArray(param);
        ASSERT_EQ(answer.size(), 2122u);
        const std::u16string got = GetWide(answer, 72, 1025);
        EXPECT_EQ(got.size(), c.units);
        // The closing 0 unit comes right after the kept text. With 1024 units kept, it is the last
        // two bytes of the record, 2120 and 2121.
        EXPECT_EQ(answer[72 + 2 * c.units], 0);
        EXPECT_EQ(answer[72 + 2 * c.units + 1], 0);
    }
}

TEST_P(DesktopDb, ShortOrForeignParametersAreLeftAsTheyCameWithOne) {
    Calc();
    const struct {
        TCalcReqs kind;
        std::size_t size;
    } kinds[] = {
        {TCalcReqs::req_GetFANav, 88},          {TCalcReqs::req_GetADTmissingPrices, 4122},
        {TCalcReqs::req_GetTotalAccountCount, 4}, {TCalcReqs::req_GetUserParam, 2122},
        {TCalcReqs::req_GetPTRQty, 72},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(static_cast<int>(k.kind));
        // ReadRecord has to refuse each of these: an array one byte too short, an empty variant, a
        // string, and an array of the right length whose elements are not bytes.
        for (Variant param : {AsArray(Patterned(k.size - 1)), Variant(), Variant("A-1"),
                              Variant::CreateArray(0, static_cast<int>(k.size), varVariant)}) {
            const Variant before = param;
            EXPECT_EQ(Ask(k.kind, param), 1);
            EXPECT_EQ(param.VarType(), before.VarType());
            // Only byte arrays are compared by content; for the others the unchanged type has to
            // do.
            if (param.IsArray() && (param.VarType() & varTypeMask) == varByte) {
                EXPECT_EQ(FromArray(param), FromArray(before));
            }
        }
    }
    // The kinds without handling here, whatever they carry.
    for (TCalcReqs kind : {TCalcReqs::req_GenericGetMultiRecFldValues, TCalcReqs::req_ChkCurDnLoadsActive}) {
        Variant param = AsArray(Patterned(88));
        EXPECT_EQ(Ask(kind, param), 1);
        EXPECT_EQ(FromArray(param), Patterned(88));
    }
    // A longer record is read for its layout and answered in it.
    Variant param = AsArray(Patterned(10));
    EXPECT_EQ(Ask(TCalcReqs::req_GetTotalAccountCount, param), 0);
    // Only the first 4 of the 10 bytes are read, and the variant is replaced by an array of just
    // those, so the other 6 do not come back.
    EXPECT_EQ(FromArray(param).size(), 4u);
}

// ---- the intraday check

TEST_P(DesktopDb, TheIntradayCheckSubmitsForTheUsersAccountsInsideTheWindowAndForAGivenListAlways) {
    EnableIntradayService();
    ClientOf("tester", "T1", {"A-1", "A-2"});
    // An account of another rep; it must not turn up in any job sent for tester.
    ClientOf("other", "T9", {"Z-9"});
    RecordingJobServer server;
    SetJobServerPort(server.Port());
    const TDateTime saturday = EncodeDate(2024, 5, 18), tuesday = EncodeDate(2024, 5, 21);
    // A Monday, so it is the holiday calendar and not the weekend that refuses it.
    const TDateTime memorialDay = EncodeDate(2024, 5, 27);
    const auto at = [](TDateTime day, int h, int m) { return day + EncodeTime(h, m, 0, 0); };
    // Times are given on the server's clock and the window is judged at UTC-5: 13:01 at offset 0
    // and 15:01 at offset 2 are both 08:01 there. The business day is taken from the server's own
    // date, so 02:59 on Tuesday counts as Tuesday although it is 21:59 on Monday at UTC-5.
    struct Case {
        const char* name;
        TDateTime now;
        int utcOffsetHours;  // of the server clock
        const char* list;
        int result;
        const char* sent;  // accounts of the job; nullptr: none sent
    } cases[] = {
        {"08:01 at UTC-5 on a business day", at(kMonday, 13, 1), 0, "", 0, "A-1,A-2"},
        {"08:00 exactly", at(kMonday, 13, 0), 0, "", 5, nullptr},
        {"21:59", at(tuesday, 2, 59), 0, "", 0, "A-1,A-2"},
        {"22:00 exactly", at(tuesday, 3, 0), 0, "", 5, nullptr},
        {"a Saturday", at(saturday, 15, 0), 0, "", 5, nullptr},
        {"an exchange holiday", at(memorialDay, 15, 0), 0, "", 5, nullptr},
        {"a server at UTC-5 reads its own hour", at(kMonday, 8, 1), -5, "", 0, "A-1,A-2"},
        {"a server at UTC-5 at 08:00", at(kMonday, 8, 0), -5, "", 5, nullptr},
        {"a server at UTC+2", at(kMonday, 15, 1), 2, "", 0, "A-1,A-2"},
        {"a given list on a Saturday night", at(saturday, 23, 30), 0, "B-1, B-2", 0, "B-1,B-2"},
        {"a given list before the window", at(kMonday, 1, 0), 0, "B-1", 0, "B-1"},
    };
    // Jobs received so far, which is also the index of the next one. It moves on only when a case
    // sends something.
    std::size_t connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Offset and time are set before Calc() because the window check takes the offset from the
        // service's QVServerTZOffset and does not ask the clock for it.
        clock_->SetUtcOffsetSeconds(c.utcOffsetHours * 3600);
        clock_->Set(c.now);
        Calc();
        Variant param(c.list);
        EXPECT_EQ(Ask(TCalcReqs::req_CheckRunIntraDayPrices, param), c.result);
        // The query works on its own copy of the list, so the parameter stays as given even when
        // the user's accounts were looked up.
        EXPECT_EQ(param.AsString(), c.list);
        if (!c.sent) {
            EXPECT_EQ(server.ConnectionCount(), connection);
            continue;
        }
        // The list "B-1, B-2" arrives as "B-1,B-2" because each item is trimmed, and the time sent
        // is the server's own, not the one shifted to UTC-5.
        const std::vector<std::string> expected{"49", "tester", c.sent, DateTimeToFloatStr(c.now),
                                                "Orvandel_Status_100"};
        EXPECT_EQ(server.Received(connection++), expected);
    }
}

TEST_P(DesktopDb, TheIntradayCheckNeedsAnIntradayServiceAndAccountsAndIgnoresALostSubmission) {
    // Inside the window on a business day. Otherwise the empty list below would be answered with 5
    // before the accounts are looked at.
    clock_->Set(kMonday + EncodeTime(15, 0, 0, 0));
    RecordingJobServer server;
    SetJobServerPort(server.Port());
    // No intraday download set up: nothing, whatever the list.
    for (const char* list : {"", "A-1"}) {
        Calc();
        Variant param(list);
        EXPECT_EQ(Ask(TCalcReqs::req_CheckRunIntraDayPrices, param), 1);
    }
    EnableIntradayService();
    // Switches downloads off on this service alone; the next Calc() starts from a new one.
    Calc().Ops().DownloadsActive = false;
    Variant off("A-1");
    EXPECT_EQ(Ask(TCalcReqs::req_CheckRunIntraDayPrices, off), 1);

    // A user without clients, or a list of nothing.
    ClientOf("other", "T9", {"Z-9"});
    // The two lists reach the answer 3 by different ways. The empty one looks up the clients of
    // tester, who has none here; " , ," counts as a given list, skips the window and the lookup,
    // and loses all its items as blanks.
    for (const char* list : {"", " , ,"}) {
        SCOPED_TRACE(list);
        Calc();
        Variant param(list);
        EXPECT_EQ(Ask(TCalcReqs::req_CheckRunIntraDayPrices, param), 3);
    }
    // Covers every case so far: none of the refusals may have reached the job server.
    EXPECT_EQ(server.ConnectionCount(), 0u);

    // Nobody listening: still 0, and the job log says what was lost.
    ClosedPort nobody;
    SetJobServerPort(nobody.Port());
    // Cleared so that the line found below can only come from this submission.
    log.clear();
    Calc();
    Variant param("A-1,A-2");
    EXPECT_EQ(Ask(TCalcReqs::req_CheckRunIntraDayPrices, param), 0);
    EXPECT_TRUE(Logged("The intraday price job for 2 accounts could not be handed to the job server: no connection"));
}

// ---- the record fetch

TEST_P(DesktopDb, TheRecordFetchTakesColumnsOfItsTypeAndKnownComparatorsOnly) {
    Insert(kADT, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "T1"}});
    Calc();
    Variant param = AsArray(Patterned(16));
    const std::string accepted[] = {
        "",
        "ADT_ClientAccountNumber,,=,A-1",
        "ADT_ClientAccountNumber,x, in ,A-1,A-2;ADT_TaxIdentifier,,<>,T9;",
        "adt_taxidentifier,, Like ,T%",
        "ADT_ClientAccountNumber,,=,x' OR '1'='1",  // a value, however it reads
    };
    // Not throwing is what acceptance means here, since the answer is false whether or not rows
    // match. An empty item is skipped, which allows both the empty text and the trailing ";". The
    // value is everything after the third comma, so the "in" list keeps both accounts.
    for (const std::string& where : accepted) {
        SCOPED_TRACE(where);
        EXPECT_FALSE(calc_->DesktopRecordsRequest(kADT, where, param));
        EXPECT_EQ(FromArray(param), Patterned(16));
    }
    const std::string refused[] = {
        "PTR_Symbol,,=,ACME",                                // a column of another type
        "ADT_Nothing,,=,1",                                  // no column at all
        "ADT_ClientAccountNumber = '' OR 1=1 --,,=,1",       // a name that is no name
        "ADT_ClientAccountNumber,,OR 1=1 OR ADT_TaxIdentifier =,T1",  // a comparator that is none
        "ADT_ClientAccountNumber,,is not,null",
        "ADT_ClientAccountNumber=A-1",
    };
    // The first three fail on the field name, the next two on the comparator, and the last for
    // having no commas to split at. The parameter must stay untouched in each case.
    for (const std::string& where : refused) {
        SCOPED_TRACE(where);
        EXPECT_THROW(calc_->DesktopRecordsRequest(kADT, where, param), Exception);
        EXPECT_EQ(FromArray(param), Patterned(16));
    }
    // The record type is checked before the where text is parsed, so an empty where does not get
    // past it.
    EXPECT_THROW(calc_->DesktopRecordsRequest(99, "", param), Exception);
}

// TEST_P bodies run only once their fixture is instantiated, so without this line none of the
// tests above would execute.
QV_BOTH_BACKENDS(DesktopDb);

}  // namespace
}  // namespace qv::desktop_test
