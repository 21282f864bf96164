// mbsim against an independent master, libmodbus: Modbus TCP and RTU on mbsim's
// pseudo-terminal, reads, writes and the exceptions it reports.
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <cerrno>
#include <string>

#include "tools/mbsim_process.h"

using namespace mbsim_test;

namespace {

// Statements are separated by ';'. Coils 0-15 read 1,0,1,0,... and discrete inputs 0-7 read 0,0,1
// repeated, which the reads below check.
const char* const kData = "co:1:0-15=1,0;di:1:0-7=0,0,1;ir:1:0-3=10,20,30,40;hr:1:0-9=0";

// Context closes and frees the libmodbus context when the test ends, including after an ASSERT has
// returned early from Exercise.
struct Context {
    explicit Context(modbus_t* c) : ctx(c) {}
    ~Context()
    {
        if (ctx != nullptr) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }
    modbus_t* ctx;
};

// Exercise runs the same steps over TCP and RTU. A fatal failure returns only from Exercise, and
// the test then ends.
void Exercise(modbus_t* ctx)
{
    ASSERT_EQ(modbus_set_slave(ctx, 1), 0);
    // A one-second response timeout keeps a missing answer from stalling the test.
    modbus_set_response_timeout(ctx, 1, 0);
    ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);

    uint8_t bits[16] = {};
    ASSERT_EQ(modbus_read_bits(ctx, 0, 4, bits), 4) << modbus_strerror(errno);
    EXPECT_EQ(bits[0], 1);
    EXPECT_EQ(bits[1], 0);
    EXPECT_EQ(bits[2], 1);
    ASSERT_EQ(modbus_read_input_bits(ctx, 0, 3, bits), 3);
    EXPECT_EQ(bits[2], 1);
    EXPECT_EQ(bits[1], 0);

    uint16_t regs[10] = {};
    ASSERT_EQ(modbus_read_input_registers(ctx, 1, 3, regs), 3);
    EXPECT_EQ(regs[0], 20);
    EXPECT_EQ(regs[2], 40);
    const uint16_t written[3] = {0x1234, 0xFFFF, 7};
    ASSERT_EQ(modbus_write_registers(ctx, 2, 3, written), 3);
    ASSERT_EQ(modbus_write_register(ctx, 9, 0xBEEF), 1);
    // Registers 0-9 were mapped as 0, so only the written addresses 2-4 and 9 are checked.
    ASSERT_EQ(modbus_read_registers(ctx, 0, 10, regs), 10);
    EXPECT_EQ(regs[2], 0x1234);
    EXPECT_EQ(regs[3], 0xFFFF);
    EXPECT_EQ(regs[4], 7);
    EXPECT_EQ(regs[9], 0xBEEF);

    const uint8_t coils[3] = {0, 1, 0};
    ASSERT_EQ(modbus_write_bits(ctx, 0, 3, coils), 3);
    ASSERT_EQ(modbus_write_bit(ctx, 15, 0), 1);
    ASSERT_EQ(modbus_read_bits(ctx, 0, 16, bits), 16);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[1], 1);
    EXPECT_EQ(bits[15], 0);

    // Registers 8-12 run past register 9, the last mapped one, so the answer is illegal address.
    EXPECT_EQ(modbus_read_registers(ctx, 8, 5, regs), -1);
    EXPECT_EQ(errno, EMBXILADD);
    // libmodbus refuses a wrong quantity itself; sent raw, it comes back as exception 3.
    uint8_t zeroQuantity[] = {1, 0x03, 0x00, 0x00, 0x00, 0x00};
    ASSERT_GT(modbus_send_raw_request(ctx, zeroQuantity, sizeof zeroQuantity), 0);
    uint8_t answer[MODBUS_MAX_ADU_LENGTH];
    const int header = modbus_get_header_length(ctx);
    // The header length is the offset of the function code in the answer, so the function and
    // exception code sit at header and header + 1.
    ASSERT_GE(modbus_receive_confirmation(ctx, answer), header + 2);
    EXPECT_EQ(answer[header], 0x83);
    EXPECT_EQ(answer[header + 1], 0x03);
    uint8_t id[64];
    // Report slave ID is a function mbsim does not serve, so libmodbus reports illegal function.
    EXPECT_EQ(modbus_report_slave_id(ctx, sizeof id, id), -1);
    EXPECT_EQ(errno, EMBXILFUN);
}

TEST(MbsimWithLibmodbus, ModbusTcp)
{
    Mbsim sim;
    // Port 0 lets the system pick a port; where() gives the actual host and port.
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--set", kData}));
    std::string host;
    uint16_t port = 0;
    ASSERT_TRUE(SplitHostPort(sim.where(), host, port));
    Context c(modbus_new_tcp(host.c_str(), port));
    ASSERT_NE(c.ctx, nullptr);
    Exercise(c.ctx);
}

TEST(MbsimWithLibmodbus, RtuOnThePseudoTerminal)
{
    Mbsim sim;
    ASSERT_TRUE(sim.Start({"--pty", "--set", kData}));
    Context c(modbus_new_rtu(sim.where().c_str(), 19200, 'N', 8, 1));
    ASSERT_NE(c.ctx, nullptr);
    Exercise(c.ctx);
}

} // namespace
