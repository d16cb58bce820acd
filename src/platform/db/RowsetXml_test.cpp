// Data sets saved in the XML persistence format and read back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "platform/db/RowsetXml.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/db/testsupport/TradesTable.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FaultyFileSystem.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "qv/SourceDir.h"

namespace qv {
namespace {

// Points into the source tree, so regenerating the golden file changes the checked-in copy.
const std::string kGolden = std::string(QV_SOURCE_DIR) + "/src/platform/db/testdata/golden_rowset.xml";

// Every field type the layer stores, one column each, with a row of values, a row of limits and
// awkward texts, and a row of NULLs.
void FillAllTypes(MemDataSet& m) {
    const std::pair<TFieldType, int> types[] = {
        {ftString, 20},  {ftSmallint, 0}, {ftInteger, 0},  {ftWord, 0},         {ftBoolean, 0},  {ftFloat, 0},
        {ftCurrency, 0}, {ftBCD, 0},      {ftDate, 0},     {ftTime, 0},         {ftDateTime, 0}, {ftBytes, 4},
        {ftVarBytes, 8}, {ftAutoInc, 0},  {ftBlob, 0},     {ftMemo, 0},         {ftFixedChar, 3}, {ftWideString, 30},
        {ftLargeint, 0}, {ftGuid, 0},     {ftFMTBcd, 0},   {ftWideMemo, 0},     {ftFixedWideChar, 2}};
    int n = 0;
    // The position in the list is also the number in the name and the index used with Fields()
    // below, so a new type belongs at the end, where "Display Name" would then move up from 23.
    for (const auto& [t, size] : types) m.AddFieldDef("F" + std::to_string(n++), t, size, t == ftAutoInc);
    m.AddFieldDef("Display Name", ftString, 5);  // not an XML name
    m.CreateDataSet();
    auto set = [&](int row) {
        m.Append();
        if (row == 2) {
            m.FieldByName("F13").SetAsInteger(3);  // required
            m.Post();
            return;
        }
        const bool a = row == 0;
        // A parser turns a literal tab or line break inside an attribute into a space, so this
        // text survives only if the writer emits them as character references.
        m.Fields(0).SetAsString(a ? "plain" : "<&>\"'\t\n\r \xC3\xA9");
        m.Fields(1).SetAsInteger(a ? -32768 : 32767);
        m.Fields(2).SetAsInteger(a ? -2147483647 : 2147483647);
        m.Fields(3).SetAsInteger(a ? 0 : 65535);
        m.Fields(4).SetAsBoolean(a);
        m.Fields(5).SetAsFloat(a ? 0.1 : -1.7976931348623157e308);
        // The extremes of a 64-bit integer scaled by 10000: its lowest value, and the smallest
        // step above zero.
        m.Fields(6).SetAsCurrency(a ? Currency::FromString("-922337203685477.5808") : Currency::FromString("0.0001"));
        m.Fields(7).SetAsCurrency(Currency::FromString(a ? "12.3456" : "-0.5"));
        // The second row puts one second past midnight into a date column, to show that the time
        // part is not cut off.
        m.Fields(8).SetAsDateTime(a ? EncodeDate(2024, 3, 15) : EncodeDate(2024, 3, 15) + EncodeTime(0, 0, 1, 0));
        m.Fields(9).SetAsDateTime(EncodeTime(23, 59, 59, a ? 0 : 999));
        // The first value lies before 1899-12-30, the day zero of TDateTime, where the numbers are
        // negative.
        m.Fields(10).SetAsDateTime(a ? EncodeDateTime(1899, 12, 29, 6, 0, 0, 0) : EncodeDateTime(9999, 12, 31, 23, 59, 59, 999));
        m.Fields(11).SetAsVariant(Variant::FromBytes("\x00\x01\x02\xff", 4));
        // Zero bytes are a value, not NULL: the second row has to come back as an empty array.
        m.Fields(12).SetAsVariant(Variant::FromBytes(a ? "ab" : "", a ? 2 : 0));
        m.Fields(13).SetAsInteger(a ? 1 : 2);
        m.Fields(14).SetAsVariant(Variant::FromBytes("\x00zip\x00", 5));
        m.Fields(15).SetAsString(a ? "memo" : "line 1\r\nline 2\n\n  indented  ");
        m.Fields(16).SetAsString("abc");
        // A three-byte and a four-byte UTF-8 character, so that XmlSafe's longer sequences are
        // exercised with valid input.
        m.Fields(17).SetAsString(a ? "" : "\xE2\x82\xAC \xF0\x9F\x98\x80");
        m.Fields(18).SetAsInteger(a ? INT64_MIN : INT64_MAX);
        m.Fields(19).SetAsString("{8AC68D3D-8A09-4403-8860-D0E494BBE894}");
        m.Fields(20).SetAsCurrency(Currency::FromString("99999.9999"));
        m.Fields(21).SetAsString("wide memo");
        m.Fields(22).SetAsString("xy");
        m.Fields(23).SetAsString("v");
        m.Post();
    };
    for (int r = 0; r < 3; ++r) set(r);
}

// Compares the field definitions first and then walks both cursors in step, leaving both data sets
// at their end. The ASSERT macros return from this helper only, so a calling test carries on after
// a mismatch.
void ExpectSameRows(DataSet& a, DataSet& b) {
    ASSERT_EQ(a.FieldCount(), b.FieldCount());
    for (int i = 0; i < a.FieldCount(); ++i) {
        EXPECT_EQ(a.Fields(i).FieldName(), b.Fields(i).FieldName());
        EXPECT_EQ(a.Fields(i).DataType(), b.Fields(i).DataType()) << a.Fields(i).FieldName();
        EXPECT_EQ(a.Fields(i).Size(), b.Fields(i).Size()) << a.Fields(i).FieldName();
        EXPECT_EQ(a.Fields(i).Required(), b.Fields(i).Required()) << a.Fields(i).FieldName();
    }
    ASSERT_EQ(a.RecordCount(), b.RecordCount());
    // Testing a for Eof is enough, because the record counts were found equal above.
    for (a.First(), b.First(); !a.Eof(); a.Next(), b.Next())
        for (int i = 0; i < a.FieldCount(); ++i) {
            const Variant va = a.Fields(i).AsVariant(), vb = b.Fields(i).AsVariant();
            EXPECT_EQ(va.IsNull(), vb.IsNull()) << a.Fields(i).FieldName() << " row " << a.RecNo();
            if (va.IsArray()) EXPECT_EQ(va.ArrayBytes(), vb.ArrayBytes()) << a.Fields(i).FieldName();
            else EXPECT_TRUE(va == vb) << a.Fields(i).FieldName() << " row " << a.RecNo() << ": " << va.AsString()
                                       << " vs " << vb.AsString();
        }
}

TEST(RowsetXml, EveryFieldTypeRoundTripsExactly) {
    MemDataSet m;
    FillAllTypes(m);
    const std::string xml = m.SaveToXml();
    MemDataSet back;
    back.LoadFromXml(xml);
    ExpectSameRows(m, back);
    // Saving the loaded copy has to give the same text, which also covers what the row comparison
    // leaves out, such as attribute order and number formats.
    EXPECT_EQ(back.SaveToXml(), xml);
    EXPECT_EQ(back.Fields(23).FieldName(), "Display Name");
    // control characters cannot travel in XML 1.0; they arrive as "?"
    back.First();
    back.Edit();
    back.Fields(0).SetAsString("a\x01z");
    back.Post();
    MemDataSet again;
    again.LoadFromXml(back.SaveToXml());
    EXPECT_EQ(again.Fields(0).AsString(), "a?z");
    // so do byte sequences that are no UTF-8 characters (a surrogate, an overlong form, U+FFFE)
    again.Edit();
    // Each rejected byte gives one "?": three for the surrogate after "a", then three for the
    // overlong form and three for U+FFFE after "z", while the last two bytes are a valid character
    // and stay.
    again.Fields(0).SetAsString("a\xED\xA0\x80z\xE0\x80\x80\xEF\xBF\xBE\xC3\xA9");
    again.Post();
    back.LoadFromXml(again.SaveToXml());
    EXPECT_EQ(back.Fields(0).AsString(), "a???z??????\xC3\xA9");
}

TEST(RowsetXml, MadeUpColumnNamesNeverClash) {
    MemDataSet m;
    // The second column is at index 1 and starts as "c1", which the first column owns; "c1_"
    // belongs to the third, so it ends up as "c1__". The third column comes later in the list,
    // which checks that names further on are considered too.
    m.AddFieldDef("c1", ftString, 5);
    m.AddFieldDef("odd name", ftString, 5);
    m.AddFieldDef("c1_", ftString, 5);
    m.CreateDataSet();
    m.Append();
    m.Fields(0).SetAsString("a");
    m.Fields(1).SetAsString("b");
    m.Fields(2).SetAsString("c");
    m.Post();
    MemDataSet back;
    back.LoadFromXml(m.SaveToXml());
    ExpectSameRows(m, back);
}

// Pins the exact text of the format, which a round trip alone would not: a change made to both the
// writer and the reader would still pass there.
TEST(RowsetXml, GoldenLayout) {
    MemDataSet m;
    m.AddFieldDef("ADT_ClientAccountNumber", ftString, 22, true);
    m.AddFieldDef("ADT_Sequence", ftAutoInc, 0, true);
    m.AddFieldDef("ADT_MarketValue", ftCurrency);
    m.AddFieldDef("ADT_ValueDate", ftDate);
    m.AddFieldDef("ADT_IsFrozen", ftBoolean);
    m.AddFieldDef("ADT_Rate", ftFloat);
    m.CreateDataSet();
    m.Append();
    m.FieldByName("ADT_ClientAccountNumber").SetAsString("AC/1 'O''Neil' & <Co>");
    m.FieldByName("ADT_Sequence").SetAsInteger(1);
    m.FieldByName("ADT_MarketValue").SetAsString("1234.5");
    m.FieldByName("ADT_ValueDate").SetAsDateTime(EncodeDate(2024, 3, 15) + EncodeTime(0, 0, 1, 0));
    m.FieldByName("ADT_IsFrozen").SetAsBoolean(true);
    m.FieldByName("ADT_Rate").SetAsFloat(0.0425);
    m.Post();
    m.Append();
    // The fields left unassigned in this row stay NULL, so the golden file also shows rows with
    // attributes missing.
    m.FieldByName("ADT_ClientAccountNumber").SetAsString("AC2");
    m.FieldByName("ADT_Sequence").SetAsInteger(2);
    m.FieldByName("ADT_ValueDate").SetAsDateTime(EncodeDate(2023, 12, 29));
    m.Post();
    const std::string xml = m.SaveToXml();
    // With the variable set, the file is rewritten from the current output just before the
    // comparison, which then passes by itself; the resulting file has to be checked by eye.
    if (std::getenv("QV_WRITE_GOLDEN")) rowsetxml::WriteFile(kGolden, xml);
    EXPECT_EQ(xml, rowsetxml::ReadFile(kGolden));
    MemDataSet back;
    back.LoadFromFile(kGolden);
    ExpectSameRows(m, back);
}

TEST(RowsetXml, MalformedFilesAreRefusedClearly) {
    MemDataSet m;
    // An empty text, one that is not well-formed, and one that is well-formed but lacks rs:data,
    // which is refused only after parsing has succeeded.
    for (const char* bad : {"", "<xml><unclosed>", "<xml xmlns:rs='urn:schemas-microsoft-com:rowset'></xml>"})
        EXPECT_THROW(m.LoadFromXml(bad), Exception) << bad;
    EXPECT_THROW(m.LoadFromFile("/nonexistent/folder/x.xml"), Exception);
    // A failed load must not leave the data set open.
    EXPECT_FALSE(m.Active());
    MemDataSet one;
    one.AddFieldDef("A", ftInteger);
    one.CreateDataSet();
    EXPECT_THROW(one.SaveToFile("/nonexistent/folder/x.xml"), Exception);

    // A save that cannot be completed leaves the saved file as it was.
    const test::TempFolder tmp("qv_rowset");
    const std::string file = tmp.Path("one.xml");
    one.SaveToFile(file);
    const std::string saved = rowsetxml::ReadFile(file);
    one.Append();
    one.FieldByName("A").SetAsInteger(7);
    one.Post();
    // Each round makes the first call of one file operation fail. The later steps matter most:
    // even when the rename or the folder sync fails, the earlier content has to be what a reader
    // finds.
    for (const FileOp op : {FileOp::Write, FileOp::SyncFile, FileOp::Rename, FileOp::SyncFolder}) {
        FaultyFileSystem faulty;
        // Installed per round and removed at the end of the loop body, so the save after the loop
        // runs on the real file system.
        ScopedFileSystem scope(faulty);
        faulty.FailNth(op, 1, EIO);
        EXPECT_THROW(one.SaveToFile(file), FileError) << FileOpName(op);
        EXPECT_EQ(rowsetxml::ReadFile(file), saved) << FileOpName(op);
    }
    one.SaveToFile(file);
    // The added row makes the text differ, which proves that the unchanged content above came from
    // the failed saves and not from there being nothing new to write.
    EXPECT_NE(rowsetxml::ReadFile(file), saved);
}

class RowsetXmlDbTest : public testdb::DbTest {};
QV_BOTH_BACKENDS(RowsetXmlDbTest);

// Runs on both backends. ExpectSameRows also compares field types and sizes, so the types a query
// reports have to be ones that survive the trip through the schema.
TEST_P(RowsetXmlDbTest, QueryRowsSaveAndLoad) {
    testdb::CreateTrades(db);
    Query q(&db);
    q.SetSQL("SELECT * FROM Trades");
    q.Open();
    const std::string file = Folder() + "/Trades.xml";
    // an empty table gives the schema and no rows
    q.SaveToFile(file);
    const std::string empty = rowsetxml::ReadFile(file);
    EXPECT_NE(empty.find("name=\"T_Acct\""), std::string::npos);
    EXPECT_EQ(empty.find("z:row"), std::string::npos);

    Params p;
    p.Add("N").SetAsString("O'Neil; \"quoted\" <tag>");
    p.Add("D").SetAsDateTime(EncodeDate(2024, 1, 2) + EncodeTime(0, 0, 1, 0));
    p.Add("M").SetAsCurrency(Currency::FromString("-12.3456"));
    // Quotes, a semicolon and markup in the note, a negative amount with four decimals and a very
    // small price are the values most easily damaged on the way through SQL and XML.
    db.Execute("INSERT INTO Trades (T_Acct, T_Note, T_Date, T_Amount, T_Price, T_Flag) VALUES ('X', :N, :D, :M, 1e-7, "
               "1 = 1)",
               p);
    // Only the account is given, so the other inserted columns can come back as NULL or as the
    // table's defaults; either has to match after loading.
    db.Execute("INSERT INTO Trades (T_Acct) VALUES ('Y')");
    q.Open();
    q.SaveToFile(file);
    MemDataSet back;
    back.LoadFromFile(file);
    ExpectSameRows(q, back);
    back.First();
    EXPECT_EQ(back.FieldByName("T_Note").AsString(), "O'Neil; \"quoted\" <tag>");
    // A completed save must not leave a temporary file beside the target.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace qv
