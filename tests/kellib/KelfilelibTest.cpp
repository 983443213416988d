/*
 * Tests the file and machine helpers: splitting paths into folder, name and extension, checking
 * names for forbidden characters, making nested folders, reading sizes and bytes within bounds,
 * wiping a file before removing it, formatting megabytes, and reading memory and the temp folder.
 * Tests that touch the disk work in a folder under the system temp folder named with the process
 * id, and remove it at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kellib/Kelapputil.h"
#include "kellib/Kelfilelib.h"

TEST(Kelfilelib, PathSplitting) {
    struct Case {
        const char* path;
        const char* dir;
        const char* noExt;
        const char* nameExt;
        const char* ext;
        const char* nameNoExt;
    };
    // Only the last dot starts the extension, so "c.tar.gz" gives ".gz". A leading dot counts too:
    // "/x/.hidden" has extension ".hidden" and an empty bare name. A trailing slash leaves no name
    // at all.
    const Case cases[] = {
        {"/home/u/notes.vldb", "/home/u/", "/home/u/notes", "notes.vldb", ".vldb", "notes"},
        {"a.b/c", "a.b/", "a.b/c", "c", "", "c"},
        {"c.tar.gz", "", "c.tar", "c.tar.gz", ".gz", "c.tar"},
        {"/x/.hidden", "/x/", "/x/", ".hidden", ".hidden", ""},
        {"/x/dir/", "/x/dir/", "/x/dir/", "", "", ""},
        {"", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        // Tags any failure with the path of its row.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractDir(c.path), c.dir);
        EXPECT_EQ(ExtractPathNoExt(c.path), c.noExt);
        EXPECT_EQ(ExtractFileNameExt(c.path), c.nameExt);
        EXPECT_EQ(ExtractExt(c.path), c.ext);
        EXPECT_EQ(ExtractNameNoExt(c.path), c.nameNoExt);
    }
}

TEST(Kelfilelib, ValidateNameShowsTheErrorOnce) {
    std::vector<std::string> shown;
    SetNameErrorHandler([&](const std::string& title, const std::string& text) {
        shown.push_back(title + "|" + text);
    });
    // A name with non-ASCII letters, digits and spaces passes.
    EXPECT_TRUE(ValidateName("笔记 2024 第1页"));
    EXPECT_FALSE(ValidateName("a|b"));
    EXPECT_FALSE(ValidateName("a>b"));
    // HasForbiddenNameChar only tests and does not call the handler, so the two failed
    // ValidateName calls above make the only two entries.
    for (char c : std::string("\\/:*?\"<>|")) EXPECT_TRUE(HasForbiddenNameChar(std::string("x") + c));
    // The handler is cleared before the ASSERT below, which may return early, so that no later
    // call reaches a lambda holding the local vector.
    SetNameErrorHandler(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    // The title and text are joined with "|" by the handler above.
    EXPECT_EQ(shown[0], "错误|名称中不能包扩以下字符:\n\\ / : * ? \" < > |");
}

// A name that is no single file name would leave the folder it is put in, or
// be cut short at a zero byte where the system reads the path.
TEST(Kelfilelib, IsSafeFileName) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"a.txt", true},  {".hidden", true}, {"...", true},  {"名字 1", true},      {"", false},
        {".", false},     {"..", false},     {"a/b", false}, {"/", false},         {std::string("a\0b", 3), false},
        {std::string("..\0x", 4), false},    {std::string(1, '\0'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafeFileName(c.name), c.safe) << c.name;
}

TEST(Kelfilelib, ForceDirsAndFileSize) {
    auto base = std::filesystem::temp_directory_path() / ("vl-kellib-" + std::to_string(getpid()));
    std::string deep = (base / "a" / "b" / "c").string();
    EXPECT_TRUE(ForceDirs(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // An existing folder given with a trailing slash still succeeds.
    EXPECT_TRUE(ForceDirs(deep + "/"));
    std::string file = (base / "f").string();
    std::ofstream(file) << "12345";
    EXPECT_EQ(GetFileSize64(file), 5);
    // A regular file in the way makes the folder impossible to create.
    EXPECT_FALSE(ForceDirs(file + "/sub"));
    // A missing file reads as size 0 rather than failing.
    EXPECT_EQ(GetFileSize64((base / "missing").string()), 0);
    // Sizes beyond 4 GB: a sparse file.
    std::filesystem::resize_file(file, (int64_t{5} << 30) + 3);
    EXPECT_EQ(GetFileSize64(file), (int64_t{5} << 30) + 3);
    std::filesystem::remove_all(base);
}

// A named input is read within bounds: a regular file to the size it had, a
// device or a folder not at all, a pipe to its end.
TEST(Kelfilelib, ReadAllBytesNeverReadsADeviceWithoutEnd) {
    std::string out;
    // errno is cleared so that the checks below see only what ReadAllBytes set.
    errno = 0;
    EXPECT_FALSE(ReadAllBytes("/dev/zero", out));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(ReadAllBytes("/", out));
    EXPECT_EQ(errno, EISDIR);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "piped", 5), 5);
    // The write end is closed first so that the read meets the end of the pipe.
    close(fds[1]);
    EXPECT_TRUE(ReadAllBytes("/proc/self/fd/" + std::to_string(fds[0]), out));
    EXPECT_EQ(out, "piped");
    close(fds[0]);
}

// The bytes are zeros before the name goes (a second name of the file shows
// them); a link goes without its target being touched.
TEST(Kelfilelib, WipeAndRemoveFile) {
    auto base = std::filesystem::temp_directory_path() / ("vl-wipe-" + std::to_string(getpid()));
    std::filesystem::create_directories(base);
    const std::string file = (base / "copy").string(), second = (base / "second").string();
    const std::string secret(200000, 's');
    std::ofstream(file) << secret;
    // The hard link shares the file's data, so reading it after the wipe shows what was written
    // before removal.
    std::filesystem::create_hard_link(file, second);
    EXPECT_TRUE(WipeAndRemoveFile(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    std::string left;
    ASSERT_TRUE(ReadAllBytes(second, left));
    EXPECT_EQ(left, std::string(secret.size(), '\0'));

    const std::string target = (base / "target").string(), link = (base / "link").string();
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, link);
    EXPECT_TRUE(WipeAndRemoveFile(link));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    ASSERT_TRUE(ReadAllBytes(target, left));
    EXPECT_EQ(left, "keep");
    // A file that is already gone counts as removed.
    EXPECT_TRUE(WipeAndRemoveFile((base / "missing").string()));
    std::filesystem::remove_all(base);
}

TEST(Kelfilelib, FormatMB) {
    // 1572864 is 1.5 × 1048576. The first argument sets the digits after the point.
    EXPECT_EQ(FormatMB(1, 1572864), "1.5");
    EXPECT_EQ(FormatMB(1, 0), "0.0");
    EXPECT_EQ(FormatMB(2, 1048576), "1.00");
}

TEST(Kelapputil, MachineFacts) {
    int32_t memory = TotalPhysicalMemory();
    EXPECT_NE(memory, 0);
    std::string temp = GetTempDir();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(temp));
    // A TMPDIR that names no folder falls back to "/tmp/".
    setenv("TMPDIR", "/no/such/folder", 1);
    EXPECT_EQ(GetTempDir(), "/tmp/");
    unsetenv("TMPDIR");
}
