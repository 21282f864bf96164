// The log file is only opened where no other user could have put something in its place: a
// symbolic link at its name, a folder that others may change, a file that belongs to someone
// else. A refused log leaves the logger running without a file and says why once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "log/io_logger.h"
#include "support/temp_dir.h"
#include "zolan/status.h"

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// The user "nobody" stands for another user; only root can give it files.
bool OtherUser(uid_t& uid, gid_t& gid)
{
    const passwd* pw = ::getpwnam("nobody");
    if (::geteuid() != 0 || pw == nullptr || pw->pw_uid == 0)
        return false;
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    return true;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void WriteText(const std::string& path, const std::string& text, mode_t mode)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class LogFileSafetyTest : public ::testing::Test {
protected:
    void SetUp() override { logger_ = new CIOLogger(); }
    void TearDown() override { logger_->Release(); }

    // Opens name and expects it refused for the reason given, with the problem written as one
    // line on standard error, and the logger going on without a file.
    void ExpectRefused(const std::string& name, const std::string& reason)
    {
        testing::internal::CaptureStderr();
        const int32_t status = logger_->Open(name.c_str());
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string line = "Log file '" + name + "' refused: " + reason + "; the driver runs without a log";
        EXPECT_EQ(status, ZE_FAIL) << name;
        EXPECT_FALSE(logger_->IsOpen()) << name;
        EXPECT_EQ(logger_->OpenProblem(), line);
        EXPECT_EQ(errors, line + "\n");
        logger_->Log(zlog::DRIVER, zlog::kLevel, "goes nowhere");
        logger_->Close();
    }
    void ExpectOpened(const std::string& name)
    {
        EXPECT_EQ(logger_->Open(name.c_str()), ZS_OK) << logger_->OpenProblem();
        EXPECT_TRUE(logger_->IsOpen()) << name;
        EXPECT_EQ(logger_->OpenProblem(), "");
        logger_->Close();
    }

    TempDir dir_;
    CIOLogger* logger_ = nullptr;
};

// A link planted at the log's name (today's name, say) would have the driver append its lines
// to whatever file the link points to.
TEST_F(LogFileSafetyTest, ASymbolicLinkAtTheLogNameIsNotFollowed)
{
    const std::string secret = dir_.File("secret");
    WriteText(secret, "owner only\n", 0600);
    const std::string planted = dir_.File("Modbus.log");
    ASSERT_EQ(::symlink(secret.c_str(), planted.c_str()), 0);
    ExpectRefused(planted, "its name is a symbolic link");
    EXPECT_EQ(ReadFile(secret), "owner only\n");
    EXPECT_EQ(ModeOf(secret), 0600u);

    // A link to a file that does not exist yet must not create it either.
    const std::string dangling = dir_.File("dangling.log");
    ASSERT_EQ(::symlink(dir_.File("created-elsewhere").c_str(), dangling.c_str()), 0);
    ExpectRefused(dangling, "its name is a symbolic link");
    EXPECT_NE(::access(dir_.File("created-elsewhere").c_str(), F_OK), 0);
}

TEST_F(LogFileSafetyTest, NewFilesAndFoldersAreNotOpenToEveryone)
{
    const mode_t previous = ::umask(0);
    const int32_t status = logger_->Open(dir_.File("a/b/x.log").c_str());
    ::umask(previous);
    ASSERT_EQ(status, ZS_OK) << logger_->OpenProblem();
    EXPECT_EQ(ModeOf(dir_.File("a")), 0750u);
    EXPECT_EQ(ModeOf(dir_.File("a/b")), 0750u);
    EXPECT_EQ(ModeOf(dir_.File("a/b/x.log")), 0640u);
}

TEST_F(LogFileSafetyTest, FoldersThatOthersMayChangeAreRefused)
{
    // Writable by everyone without the sticky bit: anyone could swap the file.
    const std::string open = dir_.File("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ExpectRefused(open + "/x.log", "the folder '" + open + "' can be written by every user and has no sticky bit");
    EXPECT_NE(::access((open + "/x.log").c_str(), F_OK), 0);

    // A good folder below such a folder is no better: the folder above decides what is there.
    const std::string below = open + "/mine";
    ASSERT_EQ(::mkdir(below.c_str(), 0750), 0);
    ExpectRefused(below + "/x.log", "the folder '" + open + "' can be written by every user and has no sticky bit");
    // Nor is a folder that the logger would create there.
    ExpectRefused(open + "/new/x.log", "the folder '" + open + "' can be written by every user and has no sticky bit");
    EXPECT_NE(::access((open + "/new").c_str(), F_OK), 0);

    // With the sticky bit (like /tmp) only the owner of a file may remove or rename it.
    const std::string sticky = dir_.File("sticky");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    ExpectOpened(sticky + "/x.log");
    ExpectOpened(sticky + "/qxLogs/Modbus.log"); // the folder it made is its own
}

TEST_F(LogFileSafetyTest, TheSystemTemporaryFolderIsAccepted)
{
    // The default log lives in a folder of its own below /tmp.
    TempDir own;
    ExpectOpened(own.File("qxLogs/Modbus.log"));
    EXPECT_TRUE(ReadFile(own.File("qxLogs/Modbus.log")).find("Driver name:") != std::string::npos);
}

TEST_F(LogFileSafetyTest, LinksToElsewhereAreFollowedOnlyWhenTheyAreTrusted)
{
    // A folder link of this user leads to a folder that is checked like any other.
    const std::string target = dir_.File("target");
    ASSERT_EQ(::mkdir(target.c_str(), 0750), 0);
    ASSERT_EQ(::symlink("target", dir_.File("link").c_str()), 0);
    ExpectOpened(dir_.File("link/x.log"));
    EXPECT_EQ(::access((target + "/x.log").c_str(), F_OK), 0);

    const std::string open = dir_.File("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::symlink(open.c_str(), dir_.File("to-open").c_str()), 0);
    ExpectRefused(dir_.File("to-open/x.log"), "the folder '" + open + "' can be written by every user and has no sticky bit");

    // A second name of another file (a hard link) would write into that file.
    const std::string secret = dir_.File("secret");
    WriteText(secret, "owner only\n", 0600);
    ASSERT_EQ(::link(secret.c_str(), dir_.File("hard.log").c_str()), 0);
    ExpectRefused(dir_.File("hard.log"), "the file has other names (hard links)");
    EXPECT_EQ(ReadFile(secret), "owner only\n");

    // A pipe at the name does not block the logger.
    ASSERT_EQ(::mkfifo(dir_.File("pipe.log").c_str(), 0600), 0);
    const int reader = ::open(dir_.File("pipe.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ExpectRefused(dir_.File("pipe.log"), "it is not a regular file");
    ::close(reader);
}

TEST_F(LogFileSafetyTest, WhatAnotherUserOwnsIsRefused)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (!OtherUser(uid, gid))
        GTEST_SKIP() << "needs root and the user nobody";
    // The temporary folder stands for /tmp: every user may place things there.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);

    const std::string theirs = dir_.File("theirs");
    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(::chown(theirs.c_str(), uid, gid), 0);
    ExpectRefused(theirs + "/x.log", "the folder '" + theirs + "' belongs to another user");

    // Their link to a good folder, planted where the log folder is expected.
    const std::string good = dir_.File("good");
    ASSERT_EQ(::mkdir(good.c_str(), 0750), 0);
    const std::string planted = dir_.File("qxLogs");
    ASSERT_EQ(::symlink(good.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), uid, gid), 0);
    ExpectRefused(planted + "/x.log", "the symbolic link '" + planted + "' belongs to another user");
    EXPECT_NE(::access((good + "/x.log").c_str(), F_OK), 0);

    // Their file at the log's name, which they could read or fill.
    const std::string file = dir_.File("Modbus.log");
    WriteText(file, "theirs\n", 0666);
    ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
    ExpectRefused(file, "the file belongs to another user");
    EXPECT_EQ(ReadFile(file), "theirs\n");
}

TEST_F(LogFileSafetyTest, AFailedOpeningIsReportedAndTheNextGoodOneClearsIt)
{
    const std::string blocker = dir_.File("plain");
    WriteText(blocker, "", 0600);
    testing::internal::CaptureStderr();
    EXPECT_EQ(logger_->Open((blocker + "/x.log").c_str()), ZE_FAIL);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string line = "Log file '" + blocker + "/x.log' cannot be opened: cannot open the folder '" + blocker +
                             "': Not a directory; the driver runs without a log";
    EXPECT_EQ(logger_->OpenProblem(), line);
    EXPECT_EQ(errors, line + "\n");
    EXPECT_EQ(logger_->Open(dir_.File("x.log").c_str()), ZS_OK);
    EXPECT_EQ(logger_->OpenProblem(), "");
}

} // namespace
