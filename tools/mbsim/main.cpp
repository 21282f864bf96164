// mbsim: a Modbus slave simulator for the demo and the tests. Reads the options and the map,
// opens the transport, prints where it serves and "ready", and serves until stopped.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "codec.h"
#include "event_loop.h"
#include "fault_injector.h"
#include "help_text.h"
#include "logger.h"
#include "options.h"
#include "responder.h"
#include "simulation.h"
#include "stop_signal.h"
#include "transport_pty.h"
#include "transport_serial.h"
#include "transport_socket.h"

namespace {

// Exit statuses as the help text lists them: a clean stop, a device or socket failure, and a usage
// or map error.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Prints the message to stderr after the program name and returns code, so callers can end main
// with return Fail(...).
int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "mbsim: %s\n", message.c_str());
    return code;
}

// stdout is flushed after each line, so a process reading it through a pipe gets the line at once
// instead of when the buffer fills.
void Announce(const std::string& where)
{
    std::printf("%s\n", where.c_str());
    std::fflush(stdout);
}

void Ready()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace mbsim;
    Options options;
    std::string error;
    // argv + 1 skips the program name. A parse error ends the run before --help is looked at.
    if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
        return Fail(kExitUsage, error + " (see mbsim --help)");
    if (options.help) {
        std::fputs(kHelpText, stdout);
        return kExitOk;
    }
    Simulation simulation;
    if (!BuildSimulation(options, simulation, error))
        return Fail(kExitUsage, error);

    StopSignal stop;
    if (!stop.Install(error))
        return Fail(kExitFailure, error);
    // With --duration, the deadline is that many seconds from now, fractions included, on the
    // event loop's clock; without it there is no deadline.
    std::optional<EventLoop::Clock::time_point> deadline;
    if (options.durationSeconds)
        deadline = EventLoop::Clock::now() + std::chrono::duration_cast<EventLoop::Clock::duration>(
                                                 std::chrono::duration<double>(*options.durationSeconds));

    const Logger log(options.verbose);
    const FramingKind framing = EffectiveFraming(options);
    std::unique_ptr<Codec> codec = MakeCodec(framing, options.cms);
    // The constructor takes the rules by value, so the injector holds its own copy of
    // simulation.faults, with every count at zero.
    FaultInjector faults(simulation.faults);
    Responder responder(simulation.device, *codec, faults, log, options.cms, options.seed);
    EventLoop loop(responder, *codec, log, stop, EffectiveGapMs(options), deadline);
    log.Line(std::string("framing ") + FramingName(framing) + ", " + std::to_string(simulation.faults.size()) +
             " fault rules");

    int result = kExitOk;
    switch (options.transport) {
    case TransportKind::Serial: {
        int fd = OpenSerialLine(options.serial, error);
        if (fd < 0)
            return Fail(kExitFailure, error);
        Announce("serial " + options.serial.device);
        Ready();
        result = loop.ServeLine(fd, error);
        close(fd);
        break;
    }
    case TransportKind::Pty: {
        PseudoTerminal pty;
        // Link is called only when --pty-link gave a path, and the short-circuit skips it if Open
        // failed.
        if (!pty.Open(error) || (!options.ptyLink.empty() && !pty.Link(options.ptyLink, error)))
            return Fail(kExitFailure, error);
        Announce("pty " + pty.path());
        Ready();
        result = loop.ServeLine(pty.fd(), error);
        break;
    }
    case TransportKind::Tcp:
    case TransportKind::Udp: {
        const bool tcp = options.transport == TransportKind::Tcp;
        std::string bound;
        int fd = tcp ? ListenTcp(options.bindAddress, options.port, bound, error)
                     : BindUdp(options.bindAddress, options.port, bound, error);
        if (fd < 0)
            return Fail(kExitFailure, error);
        Announce((tcp ? "tcp " : "udp ") + bound);
        Ready();
        result = tcp ? loop.ServeTcp(fd, error) : loop.ServeUdp(fd, error);
        close(fd);
        break;
    }
    case TransportKind::Connect:
        Announce("connect " + options.connectHost + ":" + std::to_string(options.connectPort));
        // Ready is passed as a callback here rather than called, so "ready" appears only once the
        // loop makes a connection.
        result = loop.ServeConnect(options.connectHost, options.connectPort, Ready, error);
        break;
    // With no transport nothing is served, and the run ends with status 0.
    case TransportKind::None:
        break;
    }
    // Any nonzero result from a serve call is reported with the error it set, and the run exits
    // with status 1.
    if (result != 0)
        return Fail(kExitFailure, error);
    return kExitOk;
}
