// The simulation settings file reroutes every connection, so it is only honoured when nobody
// but root or the driver's user can have written it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/simulation_settings.h"
#include "support/temp_dir.h"

using testing_support::TempDir;

namespace {

// Each test gets its own temporary directory; SetUp points ZOLAN_SIMULATION_CONF at a file there
// and TearDown unsets the variable so later tests do not read it.
class SimulationSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("ZOLAN_SIMULATION_CONF", path_.c_str(), 1); }
    void TearDown() override { ::unsetenv("ZOLAN_SIMULATION_CONF"); }

    // fopen creates the file with a mode reduced by the umask, so chmod afterwards sets the exact
    // bits under test.
    void Write(mode_t mode)
    {
        std::FILE* f = std::fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("EnableTCPSimulation=1\nSimulatorPort=5020\nSimulatorIP=127.0.0.1\n", f);
        std::fclose(f);
        ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
    }
    void ExpectHonoured()
    {
        const platform::SimulationSettings s = platform::ReadSimulationSettings();
        EXPECT_TRUE(s.enabled);
        EXPECT_EQ(s.port, 5020u);
        EXPECT_EQ(s.address, "127.0.0.1");
        EXPECT_EQ(s.ignored, "");
    }
    // Besides the exact reason text, hasPort and hasAddress must stay false, so nothing from a
    // rejected file is used.
    void ExpectIgnored(const std::string& why)
    {
        const platform::SimulationSettings s = platform::ReadSimulationSettings();
        EXPECT_FALSE(s.enabled);
        EXPECT_FALSE(s.hasPort);
        EXPECT_FALSE(s.hasAddress);
        EXPECT_EQ(s.ignored, "Simulation settings '" + path_ + "' ignored: " + why);
    }

    // dir_ must be declared before path_, because path_ is initialised from dir_.File.
    TempDir dir_;
    std::string path_ = dir_.File("simulation.conf");
};

TEST_F(SimulationSettingsTest, OnlyAFileThatOthersCannotWriteIsHonoured)
{
    for (mode_t mode : {0644, 0600, 0444, 0640}) {
        SCOPED_TRACE(mode);
        Write(mode);
        ExpectHonoured();
    }
    // Group write counts as well as other write: 0664 and 0620 are rejected just like 0666, 0646
    // and 0602.
    for (mode_t mode : {0666, 0646, 0602, 0664, 0620}) {
        SCOPED_TRACE(mode);
        Write(mode);
        ExpectIgnored("the file can be written by other users");
    }
}

TEST_F(SimulationSettingsTest, AFileOfAnotherUserIsIgnored)
{
    // chown to another owner needs root; a nobody mapped to uid 0 would still be root, so that
    // case is skipped too.
    const passwd* pw = ::getpwnam("nobody");
    if (::geteuid() != 0 || pw == nullptr || pw->pw_uid == 0)
        GTEST_SKIP() << "needs root and the user nobody";
    Write(0644);
    ASSERT_EQ(::chown(path_.c_str(), pw->pw_uid, pw->pw_gid), 0);
    ExpectIgnored("the file belongs to another user");
}

TEST_F(SimulationSettingsTest, AMissingFileOrAPipeLeavesTheHookOffWithoutComplaint)
{
    // At this point path_ names a file that was never created.
    platform::SimulationSettings s = platform::ReadSimulationSettings();
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.ignored, "");
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); // nobody writes to it: reading must not wait
    s = platform::ReadSimulationSettings();
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.ignored, "");
}

} // namespace
