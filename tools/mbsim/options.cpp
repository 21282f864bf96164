/*
 * Turns the command-line words into an Options value and derives the settings the user left out.
 * ParseOptions walks the arguments once and accepts "--name value" or "--name=value". It checks
 * each value as it comes and records at most one transport through SetTransport. After the loop it
 * checks the options that depend on each other. EffectiveFraming and EffectiveGapMs then derive
 * the framing and the RTU silence from the parsed settings.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "number_text.h"

namespace mbsim {

namespace {

// The only rates --baud accepts; IsSupportedBaud looks a value up in this table.
constexpr uint32_t kBauds[] = {300,    600,    1200,   1800,   2400,   4800,   9600,    19200,   38400,   57600,
                               115200, 230400, 460800, 500000, 576000, 921600, 1000000, 1152000, 1500000, 2000000};

bool ParsePort(const std::string& text, uint16_t& port)
{
    // Port 0 passes here; ParseHostPort refuses it for --connect, while --tcp and --udp keep it.
    std::optional<int64_t> value = ParseInRange(text, 0, 65535);
    if (value)
        port = static_cast<uint16_t>(*value);
    return value.has_value();
}

// "HOST:PORT" or "[IPV6]:PORT".
bool ParseHostPort(const std::string& text, std::string& host, uint16_t& port)
{
    // The last colon splits off the port, so "[::1]:502" gives host "::1" once the brackets are
    // removed, and port 502; a text that starts with ':' has no host.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return !host.empty() && ParsePort(text.substr(colon + 1), port) && port != 0;
}

bool ParseSlaves(const std::string& text, std::vector<uint16_t>& slaves)
{
    for (std::string_view part : Split(text, ',')) {
        // The dash is searched from the second character on. "10-12" adds 10, 11 and 12, a lone
        // "5" stands for 5-5, and a reversed range such as "12-10" fails.
        size_t dash = part.find('-', 1);
        auto a = ParseInRange(part.substr(0, dash), 1, 65535);
        auto b = dash == std::string_view::npos ? a : ParseInRange(part.substr(dash + 1), 1, 65535);
        if (!a || !b || *b < *a)
            return false;
        for (int64_t s = *a; s <= *b; ++s) {
            // An address that is already listed, even from an earlier --slave, is not added again,
            // so each address keeps the place of its first mention.
            if (std::find(slaves.begin(), slaves.end(), s) == slaves.end())
                slaves.push_back(static_cast<uint16_t>(s));
        }
    }
    return true;
}

bool SetTransport(Options& options, TransportKind kind, std::string& error)
{
    // A second transport option fails even when it repeats the first.
    if (options.transport != TransportKind::None) {
        error = "give only one of --serial, --pty, --tcp, --udp and --connect";
        return false;
    }
    options.transport = kind;
    return true;
}

} // namespace

bool IsSupportedBaud(uint32_t baud)
{
    return std::find(std::begin(kBauds), std::end(kBauds), baud) != std::end(kBauds);
}

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error)
{
    bool bindGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only words that start with "--" may carry "=value". The value is everything after the
        // first '=', so "--set=hr:1:0=5" keeps "hr:1:0=5".
        if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
            inlineValue = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
        }
        // flag serves options that take no value, so an inline value is an error.
        auto flag = [&](bool& target) {
            if (inlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        std::string value;
        // take uses the inline value if there is one; otherwise it consumes the next word by
        // advancing i.
        auto take = [&]() {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // bad puts value into the message, so it is called only after take has filled it.
        auto bad = [&](const std::string& what) {
            error = "option " + name + ": '" + value + "' is not " + what;
            return false;
        };

        if (name == "-h" || name == "--help") {
            if (!flag(options.help))
                return false;
        } else if (name == "-v" || name == "--verbose") {
            if (!flag(options.verbose))
                return false;
        } else if (name == "--cms") {
            if (!flag(options.cms))
                return false;
        } else if (name == "--serial") {
            if (!take() || !SetTransport(options, TransportKind::Serial, error))
                return false;
            options.serial.device = value;
        } else if (name == "--pty") {
            // --pty has no field of its own: flag only refuses an inline value, and SetTransport
            // records the kind.
            bool unused = false;
            if (!flag(unused) || !SetTransport(options, TransportKind::Pty, error))
                return false;
        } else if (name == "--pty-link") {
            if (!take())
                return false;
            options.ptyLink = value;
        } else if (name == "--tcp" || name == "--udp") {
            if (!take())
                return false;
            // The port is checked before SetTransport, so a bad port is reported even when another
            // transport was already given.
            if (!ParsePort(value, options.port))
                return bad("a port number 0 to 65535");
            if (!SetTransport(options, name == "--tcp" ? TransportKind::Tcp : TransportKind::Udp, error))
                return false;
        } else if (name == "--connect") {
            if (!take())
                return false;
            if (!ParseHostPort(value, options.connectHost, options.connectPort))
                return bad("HOST:PORT");
            if (!SetTransport(options, TransportKind::Connect, error))
                return false;
        } else if (name == "--bind") {
            if (!take())
                return false;
            // Brackets around an IPv6 address are removed, so "[::1]" becomes "::1".
            if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
                value = value.substr(1, value.size() - 2);
            options.bindAddress = value;
            bindGiven = true;
        } else if (name == "--baud") {
            if (!take())
                return false;
            // The bound keeps the cast to uint32_t in range; the table then narrows the value to
            // the listed rates.
            auto baud = ParseInRange(value, 1, 4000000);
            if (!baud || !IsSupportedBaud(static_cast<uint32_t>(*baud)))
                return bad("a supported baud rate (300 to 2000000)");
            options.serial.baud = static_cast<uint32_t>(*baud);
        } else if (name == "--parity") {
            if (!take())
                return false;
            if (value.size() != 1 || std::string("NEOneo").find(value[0]) == std::string::npos)
                return bad("N, E or O");
            // The parity is stored in upper case, so "e" and "E" both give 'E'.
            options.serial.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
        } else if (name == "--stop") {
            if (!take())
                return false;
            auto stop = ParseInRange(value, 1, 2);
            if (!stop)
                return bad("1 or 2");
            options.serial.stopBits = static_cast<int>(*stop);
        } else if (name == "--data-bits") {
            if (!take())
                return false;
            auto bits = ParseInRange(value, 7, 8);
            if (!bits)
                return bad("7 or 8");
            options.serial.dataBits = static_cast<int>(*bits);
        } else if (name == "--framing") {
            if (!take())
                return false;
            if (value == "rtu")
                options.framing = FramingKind::Rtu;
            else if (value == "ascii")
                options.framing = FramingKind::Ascii;
            else if (value == "mbap" || value == "tcp")
                options.framing = FramingKind::Mbap;
            else
                return bad("rtu, ascii or mbap");
        } else if (name == "--slave") {
            if (!take())
                return false;
            if (!ParseSlaves(value, options.slaves))
                return bad("a list of slave addresses 1 to 65535 (1,2,10-12)");
        } else if (name == "--map") {
            if (!take())
                return false;
            options.mapFiles.push_back(value);
        } else if (name == "--set") {
            if (!take())
                return false;
            options.setStatements.push_back(value);
        } else if (name == "--fault") {
            if (!take())
                return false;
            options.faultRules.push_back(value);
        } else if (name == "--duration") {
            if (!take())
                return false;
            auto seconds = ParseSeconds(value);
            // Zero and values above 1e7 seconds are refused.
            if (!seconds || *seconds <= 0 || *seconds > 1e7)
                return bad("a number of seconds above 0");
            options.durationSeconds = seconds;
        } else if (name == "--gap") {
            if (!take())
                return false;
            auto gap = ParseInRange(value, 1, 10000);
            if (!gap)
                return bad("1 to 10000 ms");
            options.gapMs = static_cast<uint32_t>(*gap);
        } else if (name == "--seed") {
            if (!take())
                return false;
            auto seed = ParseInRange(value, 0, 0xFFFFFFFF);
            if (!seed)
                return bad("a number 0 to 4294967295");
            options.seed = static_cast<uint32_t>(*seed);
        } else {
            // A word that starts with '-' is reported as an unknown option; any other word is a
            // stray argument.
            error = name.rfind("-", 0) == 0 ? "unknown option " + name : "unexpected argument '" + name + "'";
            return false;
        }
    }
    // With --help the later checks are skipped, so a bare --help succeeds.
    if (options.help)
        return true;
    if (options.transport == TransportKind::None) {
        error = "say where to serve: --serial DEVICE, --pty, --tcp PORT, --udp PORT or --connect HOST:PORT";
        return false;
    }
    // These checks run after the loop, so the order in which options are given does not matter.
    if (!options.ptyLink.empty() && options.transport != TransportKind::Pty) {
        error = "--pty-link needs --pty";
        return false;
    }
    if (bindGiven && options.transport != TransportKind::Tcp && options.transport != TransportKind::Udp) {
        error = "--bind needs --tcp or --udp";
        return false;
    }
    return true;
}

FramingKind EffectiveFraming(const Options& options)
{
    if (options.framing)
        return *options.framing;
    const bool serialLine = options.transport == TransportKind::Serial || options.transport == TransportKind::Pty;
    // Serial lines and pseudo-terminals default to RTU; TCP, UDP and --connect default to MBAP.
    return serialLine ? FramingKind::Rtu : FramingKind::Mbap;
}

uint32_t EffectiveGapMs(const Options& options)
{
    if (options.gapMs)
        return *options.gapMs;
    // The start bit, the data bits, a parity bit unless parity is N, and the stop bits.
    const double bitsPerCharacter =
        1 + options.serial.dataBits + (options.serial.parity == 'N' ? 0 : 1) + options.serial.stopBits;
    // Example: 19200 baud with 8N1 gives 10 bits and 3.5*10*1000/19200 = 1.82 ms, which the floor
    // raises to 10 ms; at 300 baud the same sum gives 116.67, rounded up to 117 ms.
    const double ms = 3.5 * bitsPerCharacter * 1000.0 / options.serial.baud;
    return std::max<uint32_t>(10, static_cast<uint32_t>(std::ceil(ms)));
}

} // namespace mbsim
