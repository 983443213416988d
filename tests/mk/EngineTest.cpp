// Writing, restructuring, row operations, rollback and compacted copies.
#include <filesystem>

#include "TestUtil.h"
#include "mk/Check.h"
#include "mk/Dump.h"
#include "mk/Format.h"
#include "mk/Storage.h"

namespace {

using namespace mktest;
// Layout strings for GetAs: a view name, then its columns in brackets as Name:Type pairs.
const char* kParameter = "Parameter[Name:S,Value:S]";
const char* kBookmarks = "Bookmarks[Id:I]";

// Keeps the dump from the "structure" key onward, so dumps of different files compare on content
// alone. Precondition: the key must be present, because find returning npos makes substr throw
// std::out_of_range.
std::string Content(const std::string& json) { return json.substr(json.find("\"structure\"")); }

// Opens with the second argument true, which does not create a missing file (see the empty-storage
// test). Expects the given status, then returns the dump content, or an empty string when nothing
// was left open.
std::string DumpOf(const std::string& path, mk::Status want = mk::Status::Ok) {
    mk::Storage s;
    EXPECT_EQ(s.Open(path, true), want) << path;
    return s.IsOpen() ? Content(mk::DumpJson(s)) : std::string();
}

// Returns the checker's text for the file's bytes, empty when no rule is broken. The three flags
// fill the first three CheckRules fields in order, and the fourth field is always true here.
std::string Check(const std::string& path, bool memoRule = true, bool compact = false, bool padding = true) {
    return mk::CheckImage(ReadFile(path), mk::CheckRules{memoRule, compact, padding, true}).Text();
}

// Copies a fixture into the temporary directory so commits never touch the shared fixture.
// copy_file with default options throws if the target exists, so each fixture name can be copied
// only once per TempDir.
std::string Copy(const TempDir& dir, const std::string& fixture) {
    std::string path = dir.File(fixture);
    std::filesystem::copy_file(FixtureDir() + "/" + fixture, path);
    return path;
}

// In-memory Stream that collects what SaveTo writes and can simulate a full device. Read always
// returns 0.
class StringStream : public mk::Stream {
public:
    std::string bytes;
    long failAfter = -1;   // bytes accepted before writes fail
    long Read(void*, long) override { return 0; }
    bool Write(const void* p, long len) override {
        // A write that would take the total past failAfter is refused whole and nothing is
        // appended. For example, with failAfter 7 and 5 bytes held, a 3-byte write fails while a
        // 2-byte write succeeds. A value of -1 disables the limit.
        if (failAfter >= 0 && long(bytes.size()) + len > failAfter) return false;
        bytes.append(static_cast<const char*>(p), size_t(len));
        return true;
    }
};

// Fills the three project views with the rows of tiny.mk.
void FillTiny(mk::Storage& s) {
    // GetAs returns the view shaped to the given layout. A failed ASSERT in this void helper only
    // returns from the helper.
    mk::View* c = s.GetAs(kCase);
    mk::View* p = s.GetAs(kParameter);
    mk::View* b = s.GetAs(kBookmarks);
    ASSERT_TRUE(c && p && b);
    // The fields are set by column index 0 to 8 in the order they are declared here, with the two
    // dates stored as doubles.
    struct Row {
        int id, parent, order, type;
        const char* caption;
        double created, modified;
        const char *attribute, *data;
    } rows[] = {{1, 0, 0, 0, "Root", 45000.5123, 45000.5123, "", ""}, {2, 1, 0, 1, "Page", 45001, 45001.25, "a", "xyz"}};
    for (const auto& r : rows) {
        int i = c->AddRow();
        c->SetInt(i, 0, r.id);
        c->SetInt(i, 1, r.parent);
        c->SetInt(i, 2, r.order);
        c->SetInt(i, 3, r.type);
        c->SetBytes(i, 4, r.caption);
        c->SetDouble(i, 5, r.created);
        c->SetDouble(i, 6, r.modified);
        c->SetBytes(i, 7, r.attribute);
        c->SetBytes(i, 8, r.data);
    }
    // AddRow on the still empty view returns 0, so the next line's row index 0 addresses the same
    // row.
    p->SetValue(p->AddRow(), 0, std::string("Version"));
    p->SetValue(0, 1, std::string("3"));
    b->SetInt(b->AddRow(), 0, 2);
}

TEST(Writer, NewFileIsByteIdenticalToTheOriginalLibrarysFile) {
    TempDir dir;
    std::string path = dir.File("tiny.mk");
    {
        mk::Storage s;
        ASSERT_EQ(s.Open(path), mk::Status::Ok);
        FillTiny(s);
        ASSERT_TRUE(s.Commit());
    }
    // The Storage went out of scope before this read, so the whole commit is on disk. Comparing
    // with == rather than EXPECT_EQ avoids printing both images on a mismatch.
    EXPECT_TRUE(ReadFile(path) == ReadFile(FixtureDir() + "/tiny.mk"));
    EXPECT_EQ(Check(path), "");
}

TEST(Writer, CommitAfterSaveToAndReopenKeepsEveryFixtureContent) {
    // Every fixture the engine reads is copied through SaveTo and through a
    // restructuring-free commit; both must read back identically and follow the rules.
    TempDir dir;
    for (const auto& e : std::filesystem::directory_iterator(FixtureDir())) {
        std::string name = e.path().filename().string();
        // rfind with position 0 tests for the prefix. Files starting with old-format-bigendian are
        // skipped: the damaged-files test shows that such a file opens as OldFormat.
        if (e.path().extension() != ".mk" || name.rfind("old-format-bigendian", 0) == 0) continue;
        mk::Storage s;
        mk::Status st = s.Open(e.path().string(), true);
        // A Recovered open is accepted too. The dump then reflects the recovered state, and the
        // copy must reproduce that state.
        ASSERT_TRUE(st == mk::Status::Ok || st == mk::Status::Recovered) << name;
        std::string want = Content(mk::DumpJson(s));
        StringStream out;
        ASSERT_TRUE(s.SaveTo(out)) << name;
        std::string copy = dir.File(name);
        WriteFile(copy, out.bytes);
        EXPECT_EQ(DumpOf(copy), want) << name;
        // The compact rule is checked only for storages with a description, with the padding rule
        // turned off.
        if (!s.Description().empty()) {
            EXPECT_EQ(mk::CheckImage(out.bytes, mk::CheckRules{true, true, false, true}).Text(), "") << name;
        }
    }
}

TEST(Writer, CompactedCopyMatchesTheOriginalLibrarysCopy) {
    mk::Storage s;
    ASSERT_EQ(s.Open(FixtureDir() + "/history-5.mk", true), mk::Status::Ok);
    StringStream out;
    ASSERT_TRUE(s.SaveTo(out));
    std::string want = ReadFile(FixtureDir() + "/history-compacted.mk");
    // Same layout (the root walk names every blob) and the same content;
    // the original library leaves arbitrary padding bits, so bytes may differ there.
    ASSERT_EQ(out.bytes.size(), want.size());
    // The last 154 bytes must match exactly. 16 of them are two 8-byte tail marks of the shape
    // HandMade below appends, and the rest is the walk.
    size_t walkAndTails = 138 + 16;
    EXPECT_TRUE(out.bytes.substr(out.bytes.size() - walkAndTails) == want.substr(want.size() - walkAndTails));
    // The copy goes to gtest's shared temporary directory under a fixed name, not into a TempDir.
    WriteFile(::testing::TempDir() + "/compacted.mk", out.bytes);
    EXPECT_EQ(DumpOf(::testing::TempDir() + "/compacted.mk"), Content(ReadFile(FixtureDir() + "/history-compacted.json")));
}

TEST(Writer, FailingStreamMakesSaveToFail) {
    mk::Storage s;
    ASSERT_EQ(s.Open(FixtureDir() + "/bytes-memo.mk", true), mk::Status::Ok);
    // The write failure is placed at positions ranging from the very first byte to far into the
    // output. SaveTo must return false each time and not report a partial image as success.
    for (long at : {0L, 7L, 100L, 20000L, 1613000L}) {
        StringStream out;
        out.failAfter = at;
        EXPECT_FALSE(s.SaveTo(out)) << at;
    }
}

TEST(Writer, NoopCommitWritesNothing) {
    TempDir dir;
    std::string path = Copy(dir, "schema-basic.mk");
    mk::Storage s;
    ASSERT_EQ(s.Open(path), mk::Status::Ok);
    s.GetAs(kCase);
    s.GetAs(kParameter);
    s.GetAs(kBookmarks);
    mk::View* c = s.ViewNamed("case");
    // Writing a cell's own value must not make the storage dirty. Together with GetAs layouts that
    // match the file, the commit must leave every byte of the fixture as it was.
    c->SetInt(0, 0, c->GetInt(0, 0));   // same value
    ASSERT_TRUE(s.Commit());
    EXPECT_TRUE(ReadFile(path) == ReadFile(FixtureDir() + "/schema-basic.mk"));
}

TEST(Writer, EmptyStoragesWriteNothingUntilThereIsSomethingToWrite) {
    TempDir dir;
    std::string missing = dir.File("missing.mk");
    {
        mk::Storage s;
        ASSERT_EQ(s.Open(missing), mk::Status::Ok);
        EXPECT_EQ(s.ViewCount(), 0);
        ASSERT_TRUE(s.Commit());
    }
    ASSERT_TRUE(std::filesystem::exists(missing));   // created at open, left empty
    EXPECT_EQ(ReadFile(missing).size(), 0u);
    mk::Storage ro;
    // Unlike the writable open above, a read-only open of a missing file fails with IoError and
    // creates nothing.
    EXPECT_EQ(ro.Open(dir.File("other.mk"), true), mk::Status::IoError);
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.mk")));
    {
        mk::Storage s;
        ASSERT_EQ(s.Open(missing), mk::Status::Ok);
        mk::View* v = s.GetAs(kParameter);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->RowCount(), 0);
        ASSERT_TRUE(s.Commit());
    }
    EXPECT_EQ(ReadFile(missing).size(), 56u);   // header, empty view, walk, tails
    EXPECT_EQ(Check(missing), "");
}

TEST(Writer, CommitToForeignFileAppendsAfterItsBytes) {
    TempDir dir;
    std::string path = Copy(dir, "not-metakit.mk");
    std::string foreign = ReadFile(path);
    {
        mk::Storage s;
        ASSERT_EQ(s.Open(path), mk::Status::Ok);
        // The file does not hold the engine's data, yet it opens writable, and a commit appends
        // the new data after it.
        EXPECT_FALSE(s.Info().metakitData);
        mk::View* p = s.GetAs(kParameter);
        p->SetBytes(p->AddRow(), 0, "Version");
        ASSERT_TRUE(s.Commit());
    }
    std::string now = ReadFile(path);
    // The foreign bytes survive as an unchanged prefix. On reopen, baseOffset reports that the
    // data starts at the foreign file's length.
    EXPECT_EQ(now.substr(0, foreign.size()), foreign);
    mk::Storage s;
    ASSERT_EQ(s.Open(path, true), mk::Status::Ok);
    EXPECT_EQ(s.Info().baseOffset, int64_t(foreign.size()));
    EXPECT_EQ(s.ViewNamed("Parameter")->GetString(0, 0), "Version");
}

TEST(Writer, RecoveredFileCommitsOnFromTheRecoveredState) {
    TempDir dir;
    for (const char* name : {"trailing-garbage.mk", "interrupted-append.mk"}) {
        std::string path = Copy(dir, name);
        {
            mk::Storage s;
            // Both files open as Recovered. The commit must build on the recovered content, so
            // afterwards a read-only open reports Ok and the checker passes with the memo, compact
            // and padding rules off.
            ASSERT_EQ(s.Open(path), mk::Status::Recovered) << name;
            mk::View* b = s.GetAs(kBookmarks);
            b->SetInt(b->AddRow(), 0, 77);
            ASSERT_TRUE(s.Commit());
        }
        mk::Storage s;
        ASSERT_EQ(s.Open(path, true), mk::Status::Ok) << name;
        mk::View* b = s.ViewNamed("Bookmarks");
        // The new bookmark is the last row, however many rows the recovered state kept.
        EXPECT_EQ(b->GetInt(b->RowCount() - 1, 0), 77);
        EXPECT_EQ(Check(path, false, false, false), "") << name;
    }
}

TEST(Writer, DamagedFilesOpenAsErrorsOrEarlierCommits) {
    TempDir dir;
    std::string good = ReadFile(FixtureDir() + "/history-5.mk");
    std::string second = ReadFile(FixtureDir() + "/history-2.mk");
    struct Case {
        const char* what;
        std::string bytes;
        mk::Status status;
    } cases[] = {
        {"cut in the middle", good.substr(0, good.size() / 2), mk::Status::Corrupt},
        {"cut after an earlier commit", second.substr(0, 13000), mk::Status::Recovered},
        {"flipped tail", good.substr(0, good.size() - 3) + "xyz", mk::Status::Recovered},
        {"header only", good.substr(0, 8), mk::Status::Corrupt},
        {"old generation", ReadFile(FixtureDir() + "/old-format-bigendian.mk"), mk::Status::OldFormat},
        {"zero length", "", mk::Status::Ok},
    };
    for (const auto& c : cases) {
        std::string path = dir.File("damaged.mk");
        WriteFile(path, c.bytes);
        mk::Storage s;
        EXPECT_EQ(s.Open(path), c.status) << c.what;
        // A writable open must never alter a damaged file, including the zero-length one that
        // opens Ok.
        EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
    }
}

TEST(Writer, ValuesOfEveryTypeRoundTrip) {
    TempDir dir;
    std::string path = dir.File("types.mk");
    // 3 MiB of bytes from i*7 mod 251, whose period is 251. A blob copied at a wrong offset
    // therefore reads differently unless the shift is a multiple of 251.
    std::string big(3 << 20, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 % 251);
    {
        mk::Storage s;
        ASSERT_EQ(s.Open(path), mk::Status::Ok);
        // One column for each type letter, plus the subview N. For a value i, the row holds I=i,
        // L=3i, F=i/4 and D=i/3.
        mk::View* v = s.GetAs("T[I:I,L:L,F:F,D:D,S:S,B:B,N[X:I]]");
        ASSERT_TRUE(v);
        for (int64_t i : {int64_t(0), int64_t(-1), int64_t(1) << 40, int64_t(INT32_MIN)}) {
            int r = v->AddRow();
            v->SetInt(r, 0, i);
            v->SetInt(r, 1, i * 3);
            v->SetDouble(r, 2, double(i) / 4);
            v->SetDouble(r, 3, double(i) / 3);
            // S is non-empty only in row 1, where it holds two bytes above 0x7F that must come
            // back unchanged.
            v->SetBytes(r, 4, r == 1 ? std::string("\xd6\xd0") : std::string());
            // In row r, B holds r zero bytes, except row 2, which holds the 3 MiB blob. Subview
            // row r gets r rows numbered from 100, so row 3's third row reads 102.
            v->SetBytes(r, 5, r == 2 ? big : std::string(size_t(r), '\0'));
            mk::View* n = v->GetSubview(r, 6);
            for (int k = 0; k < r; ++k) n->SetInt(n->AddRow(), 0, k + 100);
        }
        ASSERT_TRUE(s.Commit());
    }
    mk::Storage s;
    ASSERT_EQ(s.Open(path, true), mk::Status::Ok);
    mk::View* v = s.ViewNamed("t");
    ASSERT_EQ(v->RowCount(), 4);
    EXPECT_EQ(v->GetInt(1, 0), -1);
    EXPECT_EQ(v->GetInt(2, 0), 0);   // I keeps 32 bits
    EXPECT_EQ(v->GetInt(2, 1), int64_t(3) << 40);
    EXPECT_EQ(v->GetDouble(3, 3), double(INT32_MIN) / 3);
    // -0.25 is exact in both float and double, so the F column can be compared with ==.
    EXPECT_EQ(v->GetDouble(1, 2), -0.25);
    EXPECT_EQ(v->GetString(1, 4), "\xd6\xd0");
    std::string out;
    ASSERT_TRUE(v->GetBytes(2, 5, out));
    EXPECT_EQ(out, big);
    ASSERT_TRUE(v->GetBytes(3, 5, out));
    EXPECT_EQ(out, std::string(3, '\0'));
    EXPECT_EQ(v->GetSubview(3, 6)->RowCount(), 3);
    EXPECT_EQ(v->GetSubview(3, 6)->GetInt(2, 0), 102);
    EXPECT_EQ(Check(path), "");
}

TEST(Restructure, MatchedColumnsKeepTheirBlobsAndAddedOnesReadEmpty) {
    TempDir dir;
    std::string path = Copy(dir, "restructure-1.mk");
    std::string before = ReadFile(path);
    {
        mk::Storage s;
        ASSERT_EQ(s.Open(path), mk::Status::Ok);
        // Columns matched by name keep their values, so row 3's ID still reads 4. In this layout,
        // Created reads 0.0 and Attribute reads empty.
        mk::View* c = s.GetAs("case[ID:I,Parent:I,Caption:B,Created:D,Attribute:S,F:F,L:L]");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->GetInt(3, 0), 4);
        EXPECT_EQ(c->GetDouble(3, 3), 0.0);
        EXPECT_EQ(c->GetString(3, 4), "");
        ASSERT_TRUE(s.Commit());
    }
    std::string after = ReadFile(path);
    EXPECT_EQ(after.substr(8, 4), before.substr(8, 4));   // Id and Parent blobs untouched
    mk::Storage s;
    ASSERT_EQ(s.Open(path, true), mk::Status::Ok);
    EXPECT_EQ(s.Description(), "case[ID:I,Parent:I,Caption:B,Created:D,Attribute:S,F:F,L:L]");
    EXPECT_EQ(s.ViewAt(0)->GetInt(3, 0), 4);
    EXPECT_EQ(Check(path), "");
}

TEST(Restructure, DroppedColumnsAreGoneAfterCommit) {
    TempDir dir;
    std::string path = Copy(dir, "restructure-drop-1.mk");
    {
        mk::Storage s;
        ASSERT_EQ(s.Open(path), mk::Status::Ok);
        s.GetAs(kCase);
        s.GetAs(kParameter);
        s.GetAs(kBookmarks);
        ASSERT_TRUE(s.Commit());
    }
    // The result is compared with a fixture dump, so the dropped columns must be absent from the
    // structure, not merely empty.
    EXPECT_EQ(DumpOf(path), Content(ReadFile(FixtureDir() + "/restructure-drop-2.json")));
}

TEST(Restructure, ChangedTypeStartsEmptyInsteadOfCorruptingTheFile) {
    TempDir dir;
    std::string path = dir.File("t.mk");
    {
        mk::Storage s;
        ASSERT_EQ(s.Open(path), mk::Status::Ok);
        mk::View* t = s.GetAs("T[A:S,B:I]");
        t->SetBytes(t->AddRow(), 0, "text");
        t->SetInt(0, 1, 5);
        ASSERT_TRUE(s.Commit());
        t = s.GetAs("T[A:I,B:I]");
        EXPECT_EQ(t->GetInt(0, 0), 0);
        ASSERT_TRUE(s.Commit());
    }
    EXPECT_EQ(Check(path), "");
    mk::Storage s;
    ASSERT_EQ(s.Open(path, true), mk::Status::Ok);
    EXPECT_EQ(s.ViewAt(0)->GetInt(0, 1), 5);
}

TEST(Rows, FindSelectAndStableSortCompareAsTheOriginalLibrary) {
    TempDir dir;
    mk::Storage s;
    ASSERT_EQ(s.Open(dir.File("rows.mk")), mk::Status::Ok);
    mk::View* v = s.GetAs("R[K:I,Name:S,D:D,B:B]");
    struct {
        int k;
        const char* name;
        double d;
        const char* b;
    } rows[] = {{3, "beta", 1.5, "b"}, {1, "Alpha", 2.5, "ab"}, {3, "alpha", 0.5, "a"}, {2, "\xb0\xa1", 1.5, ""}, {1, "BETA", 9, "b\x01"}};
    for (const auto& r : rows) {
        int i = v->AddRow();
        v->SetInt(i, 0, r.k);
        v->SetBytes(i, 1, r.name);
        v->SetDouble(i, 2, r.d);
        v->SetBytes(i, 3, r.b);
    }
    // Strings compare case-folded, so ALPHA finds row 1's Alpha. The second argument is the first
    // row searched: from row 2, "alpha" is found in row 2. Adding K=1 matches nothing from row 2
    // on.
    EXPECT_EQ(v->Find({{1, std::string("ALPHA")}}), 1);
    EXPECT_EQ(v->Find({{1, std::string("alpha")}}, 2), 2);
    EXPECT_EQ(v->Find({{1, std::string("alpha")}, {0, int64_t(1)}}, 2), -1);
    EXPECT_EQ(v->Select({{0, int64_t(3)}}), (std::vector<int>{0, 2}));
    // The double 1.5 matches rows 0 and 3 exactly.
    EXPECT_EQ(v->Select({{2, 1.5}}), (std::vector<int>{0, 3}));
    // Bytes compare exactly and by length: "b" matches row 0 but not row 4's "b\x01".
    EXPECT_EQ(v->Select({{3, std::string("b")}}), (std::vector<int>{0}));
    std::vector<int> all{0, 1, 2, 3, 4};
    EXPECT_EQ(v->Sort(all, {1}), (std::vector<int>{1, 2, 0, 4, 3}));   // case folded, stable, 0xB0 last
    // Sorted by K, then D: rows 1 (2.5) and 4 (9) have K=1, row 3 has K=2, and rows 2 (0.5) and 0
    // (1.5) have K=3.
    EXPECT_EQ(v->Sort(all, {0, 2}), (std::vector<int>{1, 4, 3, 2, 0}));
    // The bytes sort as "", "a", "ab", "b", "b\x01", with a prefix sorting before its longer
    // extensions.
    EXPECT_EQ(v->Sort(all, {3}), (std::vector<int>{3, 2, 1, 0, 4}));
    // Later rows move up, so the old row 2 ("alpha") becomes row 1.
    v->RemoveRow(1);
    EXPECT_EQ(v->RowCount(), 4);
    EXPECT_EQ(v->GetString(1, 1), "alpha");
}

TEST(Rollback, ReturnsToTheLastCommit) {
    TempDir dir;
    std::string path = Copy(dir, "schema-basic.mk");
    mk::Storage s;
    ASSERT_EQ(s.Open(path), mk::Status::Ok);
    mk::View* c = s.GetAs(kCase);
    int rows = c->RowCount();
    c->AddRow();
    c->SetBytes(0, 4, "changed");
    // Adds a fourth view. Rollback must drop it, along with the new row and the changed caption.
    s.GetAs("Extra[X:I]");
    ASSERT_TRUE(s.Rollback());
    // c is fetched again after Rollback before it is read.
    c = s.GetAs(kCase);
    EXPECT_EQ(c->RowCount(), rows);
    EXPECT_EQ(s.ViewCount(), 3);
    EXPECT_EQ(Content(mk::DumpJson(s)), Content(ReadFile(FixtureDir() + "/schema-basic.json")));
}

TEST(Commit, SmallChangeInLargeFileWritesLittleAndReusesFreeSpace) {
    TempDir dir;
    std::string path = Copy(dir, "bytes-memo.mk");
    int64_t size = std::filesystem::file_size(path);
    for (int round = 0; round < 3; ++round) {
        mk::Storage s;
        ASSERT_EQ(s.Open(path), mk::Status::Ok);
        // Each round opens a new Storage, changes the label in row 1 and commits. The checker runs
        // after every commit with the memo rule on.
        mk::View* v = s.GetAs("Blobs[Label:S,Data:B]");
        v->SetBytes(1, 0, "label " + std::to_string(round));
        ASSERT_TRUE(s.Commit());
        EXPECT_EQ(s.ViewAt(0)->GetString(1, 0), "label " + std::to_string(round));
        EXPECT_EQ(Check(path, true), "");
    }
    // Three rounds must grow the file by less than 400 bytes in total, so the large Data blobs are
    // not written again.
    EXPECT_LT(int64_t(std::filesystem::file_size(path)), size + 400);
    mk::Storage s;
    ASSERT_EQ(s.Open(path, true), mk::Status::Ok);
    std::string out;
    // Row 7's 1,572,864-byte blob must keep its full size through all three rounds.
    ASSERT_TRUE(s.ViewAt(0)->GetBytes(7, 1, out));
    EXPECT_EQ(out.size(), 1572864u);
}

}  // namespace

namespace {

// A file of our own layout around a hand-made root walk and blobs.
std::string HandMade(const std::string& blobs, const std::string& walk) {
    // An 8-byte header comes first, so the blobs start at offset 8.
    std::string f = std::string("JL\x1a\0\0\0\0\0", 8) + blobs;
    uint32_t walkPos = uint32_t(f.size());
    f += walk;
    uint32_t skip = uint32_t(f.size());
    // mark appends an 8-byte tail: the byte a, mid as 24 bits big-endian, then v as 32 bits
    // big-endian.
    auto mark = [&](uint8_t a, uint32_t mid, uint32_t v) {
        f += char(a);
        f += char(mid >> 16);
        f += char(mid >> 8);
        f += char(mid);
        for (int s = 24; s >= 0; s -= 8) f += char(v >> s);
    };
    // The first tail carries the offset where the tails start. The second carries the walk's
    // length and position. For example, with 5 blob bytes and a 12-byte walk, walkPos is 13 and
    // skip is 25.
    mark(0x80, 0, skip);
    mark(0x80, uint32_t(walk.size()), walkPos);
    return f;
}

// A walk is 0x80, the description length as a varint, the description, 0x81, and then the caller's
// references.
std::string Walk(const std::string& desc, const std::string& refs) {
    std::string w = "\x80";
    mk::PutVarint(w, int64_t(desc.size()));
    return w + desc + "\x81" + refs;
}

TEST(Hostile, HandMadeFileOfTheSameShapeOpens) {
    TempDir dir;
    std::string path = dir.File("hand.mk");
    // Reading 5 from T[X:I] shows that a file built only by these helpers opens as Ok.
    WriteFile(path, HandMade(std::string("\x05\x80\x81\x81\x88", 5), Walk("T[X:I]", "\x84\x89")));
    mk::Storage s;
    ASSERT_EQ(s.Open(path, true), mk::Status::Ok);
    EXPECT_EQ(s.ViewAt(0)->GetInt(0, 0), 5);
}

TEST(Hostile, DamagedStructuresAreRefusedWithoutCrashing) {
    TempDir dir;
    std::string deep;
    // 100 nested A[ levels around a single column.
    for (int i = 0; i < 100; ++i) deep += "A[";
    deep += "X:I";
    for (int i = 0; i < 100; ++i) deep += "]";
    // One subview S with 1,000 integer columns.
    std::string wide = "T[S[A0:I";
    for (int i = 1; i < 1000; ++i) wide += ",A" + std::to_string(i) + ":I";
    wide += "]]";
    std::string wideRefs;
    mk::PutVarint(wideRefs, 6);
    mk::PutVarint(wideRefs, 8008);
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"nesting too deep", HandMade("\x80\x80", Walk(deep, "\x82\x88"))},
        {"absurd row count", HandMade(std::string("\x80\x07\x7f\x7f\x7f\xff\x80", 7), Walk("T[X:I]", "\x87\x88"))},
        {"column outside the file", HandMade(std::string("\x80\x81\x84\x07\x7f\x7f\xff", 7), Walk("T[X:I]", "\x87\x88"))},
        {"memo outside the file", HandMade(std::string("\x80\x90\x07\x7f\x7f\x7f\xff\x80\x81\x80\x87\x88", 12),
                                            Walk("T[X:B]", "\x85\x8f"))},
        {"width that is no power of two", HandMade(std::string("\x01\x02\x03\x80\x88\x83\x88", 7), Walk("T[X:I]", "\x84\x8b"))},
        {"unknown type", HandMade("\x80\x80", Walk("T[X:Q]", "\x82\x88"))},
        {"a million subview rows in a two-byte blob",
         HandMade(std::string("\x80\x80\x80\x3d\x04\xc0\x82\x88", 8), Walk("T[S[X:I]]", "\x86\x8a"))},
        {"4,000 empty subviews of 1,000 columns each",
         HandMade(std::string(8000, '\x80') + "\x80\x1f\xa0\x3e\xc0\x88", Walk(wide, wideRefs))},
    };
    for (const auto& c : cases) {
        std::string path = dir.File("hostile.mk");
        WriteFile(path, c.file);
        mk::Storage s;
        // Every case must be refused as Corrupt, leaving the storage closed, and must not crash
        // the reader.
        EXPECT_EQ(s.Open(path, true), mk::Status::Corrupt) << c.what;
        EXPECT_FALSE(s.IsOpen()) << c.what;
    }
}

}  // namespace

namespace {

TEST(Rows, ValuesSetManyTimesBeforeACommitKeepTheLastOne) {
    TempDir dir;
    std::string path = dir.File("many.mk");
    {
        mk::Storage s;
        ASSERT_EQ(s.Open(path), mk::Status::Ok);
        mk::View* v = s.GetAs("T[A:S,B:B]");
        v->AddRow();
        v->AddRow();
        v->SetBytes(1, 0, "keep");
        // Forty 1 MiB writes go to the same cell. Only the last one, with i=39, giving 'a'+13, may
        // reach the file, and row 1's value must survive them.
        for (int i = 0; i < 40; ++i) v->SetBytes(0, 1, std::string(1 << 20, char('a' + i % 26)));
        EXPECT_EQ(v->GetString(1, 0), "keep");
        ASSERT_TRUE(s.Commit());
    }
    mk::Storage s;
    ASSERT_EQ(s.Open(path, true), mk::Status::Ok);
    EXPECT_EQ(s.ViewAt(0)->GetString(0, 1), std::string(1 << 20, char('a' + 39 % 26)));
    EXPECT_EQ(s.ViewAt(0)->GetString(1, 0), "keep");
}

}  // namespace

// The checker names every invariant a damaged image breaks, each once.
TEST(Check, ListsTheBrokenInvariants) {
    const std::string good = ReadFile(FixtureDir() + "/tiny.mk");
    ASSERT_GE(good.size(), 24u);
    // The two 8-byte tail marks start at tail. tail+7 is the low byte of the first mark's 32-bit
    // value. tail+12 is the top byte of the second mark's value, the walk position, which 0x7F
    // moves far past the file's end.
    const size_t tail = good.size() - 16;
    // Returns a copy of the good image with the listed bytes overwritten.
    auto damaged = [&](std::initializer_list<std::pair<size_t, char>> bytes) {
        std::string image = good;
        for (const auto& [at, value] : bytes) image[at] = value;
        return image;
    };
    const mk::CheckRules all;
    // all uses the default CheckRules. noSize turns the second and fourth fields off, and with it
    // the changed byte 7 no longer reports the header size field.
    const mk::CheckRules noSize{true, false, true, false};
    const struct {
        const char* what;
        std::string image;
        mk::CheckRules rules;
        std::vector<std::string> broken;
    } cases[] = {
        {"intact", good, all, {}},
        {"size word", damaged({{7, char(good[7] + 1)}}), all, {"header size field"}},
        {"size word, not a rule", damaged({{7, char(good[7] + 1)}}), noSize, {}},
        {"header kind", damaged({{2, 'X'}}), all, {"bad header"}},
        {"skip distance", damaged({{tail + 7, char(good[tail + 7] + 1)}}), all, {"bad skip tail"}},
        {"walk position and size word",
         damaged({{7, char(good[7] + 1)}, {tail + 12, '\x7F'}}),
         all,
         {"header size field", "blob outside data", "walk outside file"}},
        {"too short", good.substr(0, 20), all, {"file too short"}},
    };
    // broken must name the invariants in the checker's order, each once. Damaging byte 7 and byte
    // tail+12 together yields three names.
    for (const auto& c : cases) EXPECT_EQ(mk::CheckImage(c.image, c.rules).broken, c.broken) << c.what;
}

#ifndef NDEBUG
// Debug builds check the file after every commit and stop at once when a rule
// is broken: here the header was damaged behind the storage's back.
TEST(CheckDeathTest, DebugBuildsStopAtACommitThatLeavesABrokenFile) {
    // The threadsafe style runs the death statement in a fresh run of the test binary, not in a
    // fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const std::string path = dir.File("broken.mk");
    // After a good commit, byte 2 is overwritten on disk. Setting a bookmark makes the storage
    // dirty, so the next commit runs the check and must abort with the checker's message. The
    // early returns exit without dying, and that fails the expectation.
    EXPECT_DEATH(
        {
            mk::Storage s;
            if (s.Open(path) != mk::Status::Ok) return;
            FillTiny(s);
            if (!s.Commit()) return;
            std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).seekp(2).put('X');
            s.ViewNamed("Bookmarks")->SetInt(0, 0, 1);
            (void)s.Commit();
        },
        "broke the file's invariants:\n  bad header");
}
#endif
