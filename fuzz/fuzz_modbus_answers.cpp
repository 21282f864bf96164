// Arbitrary bytes as the answer of a slave, for every function and each framing (RTU,
// ASCII, TCP): receiving and checking them never crashes, overruns or hangs.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "driver/io_host.h"
#include "modbus/exception_reporter.h"
#include "modbus/function_request.h"
#include "modbus/modbus_ascii_layer.h"
#include "modbus/modbus_rtu_layer.h"
#include "modbus/modbus_tcp_layer.h"
#include "phys/physical_layer.h"
#include "phys/physical_layer_factory.h"
#include "zolan/status.h"

namespace {

// A channel that hands out the bytes of the current input and then times out at once.
class BytesLayer : public CPhysicalLayer {
public:
    using CPhysicalLayer::CPhysicalLayer;
    // Load and Read both take m_, so a refill never interleaves with a read in progress. Load
    // replaces whatever was left over from the previous input.
    void Load(const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> g(m_);
        input_.assign(data, data + size);
    }
    int32_t ReadByte(uint8_t* byte) override { return Read(byte, 1); }
    // Copies bytes in order. When the bytes run out it returns ZE_TIMEOUT at once, and that is how
    // every answer ends. Bytes copied before that point stay consumed.
    int32_t Read(uint8_t* buffer, uint32_t count) override
    {
        std::lock_guard<std::mutex> g(m_);
        for (uint32_t i = 0; i < count; ++i) {
            if (input_.empty())
                return ZE_TIMEOUT;
            buffer[i] = input_.front();
            input_.pop_front();
        }
        return ZS_OK;
    }
    // These overrides all report success, or report no loss and nothing pending, so the host goes
    // online with no real I/O.
    bool Initialize() override { return true; }
    bool Connect() override { return true; }
    bool Send(DataBuffer*) override { return true; }
    void Poll() override {}
    bool IsConnectionLost() override { return false; }
    bool AcceptIncoming() override { return false; }
    bool HasPendingInput() override { return false; }
    void Disconnect() override {}
    void Terminate() override {}

private:
    std::mutex m_;
    std::deque<uint8_t> input_;
};

class FuzzHost : public CIOHost {
public:
    FuzzHost(CModbusGlobals* globals) : CIOHost(globals, 0) {}
    ModbusLayer::CModbusLayer* framing = nullptr;
    BytesLayer* layer = nullptr;
    // Hands the receive to whichever framing layer the current input picked. A negative status is
    // also recorded on that layer.
    int32_t ReceiveFrame(DataBuffer* receive, DataBuffer* sent) override
    {
        int32_t status = framing->ReceiveFrame(*receive, *sent);
        if (status < 0)
            framing->SetLastReceiveStatus(status);
        return status;
    }

protected:
    // The pointer is kept in layer so that each input can Load its bytes into it.
    int32_t CreatePhysicalLayer(CPhysicalLayer** out) override
    {
        layer = new BytesLayer(Globals(), this, Store());
        return StartPhysicalLayer(layer, out);
    }
};

struct World {
    // globals is declared before host, so it is created first. Reordering these members would pass
    // the host an unset pointer.
    CModbusGlobals* globals = CModbusGlobals::Create(nullptr);
    FuzzHost* host = new FuzzHost(globals);
    ModbusLayer::CMBExceptionReporter reporter;
    std::unique_ptr<ModbusLayer::CModbusLayer> layers[3];
    World()
    {
        // Serial with recovery enabled is set before going online.
        host->Store().SetText("IO.Type", "Serial");
        host->Store().SetNumber("IO.RecoverEnable", 1);
        layers[0] = std::make_unique<ModbusLayer::CModbusRTULayer>(globals, host, false);
        layers[1] = std::make_unique<ModbusLayer::CModbusASCIILayer>(globals, host, false);
        layers[2] = std::make_unique<ModbusLayer::CModbusTCPLayer>(globals, host, false);
        for (auto& l : layers)
            l->SetExceptionReporter(&reporter);
        host->GoOnline(true);
        // Spins until the host reports that it is connected. Nothing else happens on this thread
        // in the meantime.
        while (!host->IsConnected()) {
        }
    }
};

World& TheWorld()
{
    // Never deleted, so the host and layers live for every input of the run.
    static World* world = new World(); // kept for the whole run
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first four bytes choose the request, and the rest are the answer.
    if (size < 4)
        return 0;
    World& w = TheWorld();
    static const uint32_t kFunctions[] = {1, 2, 3, 4, 5, 6, 7, 15, 16, 20, 21, 61, 62, 63};
    ModbusLayer::CModbusLayer* layer = w.layers[data[0] % 3].get();
    FunctionRequest r;
    r.function = kFunctions[data[1] % 14];
    r.dataKind = ModbusHelpers::DataKindOf(r.function);
    r.slave = static_cast<uint16_t>(1 + data[2] % 3);
    // For example, data[3] = 0x85 gives quantity 1 + 133 % 16 = 6, with reverseData set by the
    // high bit.
    r.quantity = static_cast<uint16_t>(1 + data[3] % 16);
    r.reverseData = data[3] & 0x80;
    layer->SetCmsAddressing((data[2] & 0x80) != 0);
    w.host->framing = layer;
    // Replaces the bytes left from the previous input.
    w.host->layer->Load(data + 4, size - 4);
    DataBuffer answer;
    // Writes send quantity * 2 bytes counting up from 0, so quantity 6 gives 12 bytes.
    const bool write = r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16 || r.function == 21 ||
                       r.function == 61 || r.function == 62;
    if (write) {
        DataBuffer values;
        for (uint16_t i = 0; i < r.quantity * 2; ++i)
            values.AppendByte(static_cast<uint8_t>(i));
        layer->ExecuteWrite(r, values);
    } else {
        // The answer is not checked. The input passes if receiving it neither crashes nor hangs.
        layer->ExecuteRead(r, answer);
    }
    return 0;
}
