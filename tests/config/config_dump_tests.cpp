// The configuration dump in the log.
#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace configtest;

namespace {

using Dump = StoreTest;

TEST_F(Dump, EmptyStoreWritesOnlyTheHeaderLine)
{
    // Even an empty store writes its header line with the parameter count.
    store().DumpConfiguration();
    EXPECT_EQ(NewMessages(), (std::vector<std::string>{"Current configuration (0 parameters):"}));
}

TEST_F(Dump, StoreOfZerosWritesTheHeaderAndTheOmittedCount)
{
    // Number, flag and real values of zero are counted in the header but not listed, and one
    // summary line says how many were left out.
    store().SetNumber("IO.Serial.Parity", 0);
    store().SetFlag("IO.StartOffline", 0);
    ValueRef real(NewR64(0.0));
    store().SetValue("IO.Real", real.Get());
    store().DumpConfiguration();
    EXPECT_EQ(NewMessages(), (std::vector<std::string>{"Current configuration (3 parameters):",
                                                       "  - 3 parameters with value = 0 were omitted"}));
}

TEST_F(Dump, NonZeroTextsAreListedInMapOrderOnlyTheTextZeroIsOmittedAndTheToolGetsTheSameLines)
{
    // The text '0' is listed because only the numeric zero is omitted; null is written as null,
    // texts in quotes and numbers bare.
    store().SetText("IO.Type", "Serial");
    store().SetText("IO.Log.Filename", "0");
    store().SetNumber("IO.TimeoutMs", 1000);
    store().SetFlag("IO.Debug", -1);
    store().SetNumber("IO.Serial.Parity", 0);
    ValueRef null(NewNull());
    store().SetValue("IO.Nothing", null.Get());
    std::vector<std::string> written;
    // WriteDumpLines hands each line to the callback without logging, and the lines
    // DumpConfiguration logs must match them one for one.
    store().WriteDumpLines([&](const char* line) { written.push_back(line); });
    EXPECT_TRUE(NewMessages().empty());
    store().DumpConfiguration();
    const std::vector<std::string> logged = NewMessages();
    EXPECT_EQ(written, logged);
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "Current configuration (6 parameters):",
                          "  - IO.Debug = -1",
                          "  - IO.Log.Filename = '0'",
                          "  - IO.Nothing = null",
                          "  - IO.TimeoutMs = 1000",
                          "  - IO.Type = 'Serial'",
                          "  - 1 parameters with value = 0 were omitted",
                      }));
}

} // namespace
