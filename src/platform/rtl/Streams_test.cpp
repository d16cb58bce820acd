#include "platform/rtl/Streams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return tmp_.Path(name); }
    test::TempFolder tmp_{"qv_streams"};
};

// The same behaviour from every in-memory and file stream.
void ExerciseStream(Stream& s) {
    s.WriteString("hello world");
    EXPECT_EQ(s.Position(), 11);
    EXPECT_EQ(s.Size(), 11);
    EXPECT_EQ(s.Seek(-5, soEnd), 6);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(s.Read(buf, 8), 0);
    EXPECT_EQ(s.Seek(-100, soCurrent), 0);  // clipped at the start
    s.SetPosition(6);
    s.WriteString("there!");
    s.SetPosition(0);
    EXPECT_EQ(s.ReadAll(), "hello there!");
    s.SetPosition(10);
    EXPECT_THROW(s.ReadBuffer(buf, 5), Exception);
    s.SetSize(5);
    EXPECT_EQ(s.Size(), 5);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadAll(), "hello");
    EXPECT_THROW(s.SetSize(-1), Exception);
}

TEST_F(TempDir, EveryStreamKindBehavesAlike) {
    MemoryStream m;
    ExerciseStream(m);
    StringStream ss;
    ExerciseStream(ss);
    EXPECT_EQ(ss.DataString(), "hello");
    FileStream f(Path("f.bin"), fmCreate);
    ExerciseStream(f);
}

TEST_F(TempDir, FilesCopiesAndAtomicWrites) {
    MemoryStream m;
    m.WriteString(std::string("a\0b", 3));
    m.SaveToFile(Path("m.bin"));
    {
        FileStream f(Path("m.bin"), fmOpenRead);
        EXPECT_EQ(f.ReadAll(), std::string("a\0b", 3));
        EXPECT_EQ(f.Write("x", 1), 0);  // opened for reading only
    }
    MemoryStream back;
    back.LoadFromFile(Path("m.bin"));
    EXPECT_EQ(back.Size(), 3);
    EXPECT_EQ(back.Position(), 0);

    StringStream target;
    target.CopyFrom(back, 0);  // 0 copies the whole source from its start
    EXPECT_EQ(target.DataString(), std::string("a\0b", 3));
    back.SetPosition(1);
    StringStream part;
    part.CopyFrom(back, 2);
    EXPECT_EQ(part.DataString(), std::string("\0b", 2));
    EXPECT_THROW(part.CopyFrom(back, 1), Exception);  // the source is at its end

    try {
        FileStream missing(Path("missing.bin"), fmOpenRead);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("missing.bin"), std::string::npos);
    }

    // Replacing a file keeps its mode; a failed write leaves no temporary file behind.
    ReplaceFileAtomically(Path("secret"), "one");
    ::chmod(Path("secret").c_str(), 0600);
    ReplaceFileAtomically(Path("secret"), "two");
    EXPECT_EQ(ReadFileBytes(Path("secret")), "two");
    struct stat st {};
    ASSERT_EQ(::stat(Path("secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THROW(ReplaceFileAtomically(Path("no/such/dir/file"), "x"), Exception);
    fs::create_directories(Path("isdir"));
    EXPECT_THROW(ReplaceFileAtomically(Path("isdir"), "x"), Exception);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp_.Dir())) ++entries;
    EXPECT_EQ(entries, 3);  // m.bin, secret, isdir
}

}  // namespace
}  // namespace qv
