// The host object opens the log its settings name; a log that is refused or cannot be opened
// is posted as one event, and the host goes on without a log.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/log_capture.h"
#include "support/scripted_channel.h"

using namespace testing_support;

namespace {

// Builds a TestHost straight from settings that enable a log with the given file name, so the
// log's opening can be checked without starting a driver.
class LogSettingsTest : public ::testing::Test {
protected:
    TestHost* Host(const std::string& logName)
    {
        CConfigData store(log_.globals());
        store.SetText("IO.Type", "Serial");
        store.SetNumber("IO.Log.Enable", 1);
        store.SetText("IO.Log.Filename", logName.c_str());
        HVALUE settings = hvCreate();
        store.SaveToSettings(settings);
        // The settings value is released as soon as the host is built.
        TestHost* host = new TestHost(log_.globals(), settings);
        hvRelease(settings);
        return host;
    }

    LogCapture log_;
    TempDir dir_;
};

// A log in a folder that any user can write and that has no sticky bit is refused. The refusal is
// posted as one event, and no log is open.
TEST_F(LogSettingsTest, ARefusedLogIsPostedAsAnEventAndTheHostRunsWithoutIt)
{
    const std::string open = dir_.File("open");
    // The mode is set again with chmod because mkdir's mode is reduced by the process umask, which
    // could clear the write bits for others.
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    // Anything the host prints to stderr while it is built is captured and dropped.
    testing::internal::CaptureStderr();
    TestHost* host = Host(open + "/Modbus.log");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host->TakeEventTexts(),
              (std::vector<std::string>{"1/-1/0 Log file '" + open + "/Modbus.log' refused: the folder '" + open +
                                        "' can be written by every user and has no sticky bit; the driver runs "
                                        "without a log"}));
    EXPECT_FALSE(log_.globals()->Logger()->IsOpen());
    host->Release();
}

// A log file in the test's own folder opens under exactly the name given, and no event is posted.
TEST_F(LogSettingsTest, AGoodLogPostsNoEvent)
{
    TestHost* host = Host(dir_.File("Modbus.log"));
    EXPECT_TRUE(host->TakeEventTexts().empty());
    EXPECT_EQ(log_.globals()->Logger()->CurrentFileName(), dir_.File("Modbus.log"));
    host->Release();
}

} // namespace
