// The command line of mbsim, parsed and checked; see help_text.cpp for what each option does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec.h"

namespace mbsim {

enum class TransportKind { None, Serial, Pty, Tcp, Udp, Connect };

struct SerialSettings {
    std::string device;
    uint32_t baud = 19200;
    char parity = 'N'; // N, E or O
    int dataBits = 8;
    int stopBits = 1;
};

struct Options {
    TransportKind transport = TransportKind::None;
    SerialSettings serial;
    std::string ptyLink;
    uint16_t port = 0;
    std::string bindAddress = "127.0.0.1";
    std::string connectHost;
    uint16_t connectPort = 0;
    std::optional<FramingKind> framing;
    std::vector<uint16_t> slaves;
    bool cms = false;
    std::vector<std::string> mapFiles;
    std::vector<std::string> setStatements;
    std::vector<std::string> faultRules;
    std::optional<double> durationSeconds;
    std::optional<uint32_t> gapMs;
    uint32_t seed = 1;
    bool verbose = false;
    bool help = false;
};

// args without the program name. On failure, error is the reason (one line).
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// RTU on serial lines and pseudo-terminals, MBAP on sockets, unless --framing says otherwise.
FramingKind EffectiveFraming(const Options& options);

// The silence that ends an RTU frame: --gap, else 3.5 characters at the baud rate, at least 10 ms.
uint32_t EffectiveGapMs(const Options& options);

bool IsSupportedBaud(uint32_t baud);

} // namespace mbsim
