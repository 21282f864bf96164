/*
 * Holds the usage text that main prints for --help, as one raw string literal.
 */
#include "help_text.h"

namespace mbsim {

// The raw string keeps quotes, brackets and backslashes as written. Its closing delimiter is on a
// line of its own, so the text ends in a newline and fputs adds none. The actions, aliases and
// conditions listed match kActions and ParseCondition, noise's default of 4 matches
// ParseFaultRule, and the statement forms match map_parser.cpp. Some limits the parsers enforce
// are not stated here: delay at most 600000 ms, noise at most 4096 bytes, and map slave addresses
// 1 to 65535.
const char* const kHelpText = R"(Usage: mbsim WHERE [OPTIONS]

A Modbus slave simulator: serves one or more slave addresses with the data of a map, on a
serial line, a pseudo-terminal, TCP or UDP, and breaks answers on purpose when asked to.

Where to serve (exactly one):
  --serial DEVICE         a serial device, e.g. /dev/ttyUSB0 (RTU unless --framing ascii)
  --pty                   a pseudo-terminal made by mbsim; its path is printed ("pty /dev/pts/7")
  --tcp PORT              TCP on PORT (0: a free port, printed as "tcp 127.0.0.1:40123")
  --udp PORT              UDP on PORT (0: a free port, printed as "udp 127.0.0.1:40124")
  --connect HOST:PORT     open a TCP connection to a master that listens, and serve it;
                          connects again whenever it closes ([::1]:PORT for IPv6)

Line and socket settings:
  --baud N                baud rate of --serial (default 19200)
  --parity N|E|O          parity (default N)
  --stop 1|2              stop bits (default 1)
  --data-bits 7|8         data bits (default 8)
  --pty-link PATH         also make PATH a symbolic link to the pseudo-terminal
  --bind ADDRESS          local address of --tcp and --udp (default 127.0.0.1; ::1, ::, 0.0.0.0)
  --framing rtu|ascii|mbap
                          framing of the requests and answers (default: rtu on --serial and
                          --pty, mbap - Modbus TCP - on the sockets; "tcp" means mbap)
  --gap MS                silence that ends an RTU frame of a function whose length mbsim
                          cannot tell, and drops an incomplete one (default: 3.5 characters at
                          the baud rate, at least 10 ms)

Slaves and data:
  --slave LIST            slave addresses served, e.g. 1,2,300 or 1-5 (default: the slaves the
                          map names, else 1)
  --cms                   16-bit slave addresses: FFh, high byte, low byte for 255 and up
  --map FILE              a map file: one statement per line, # starts a comment
  --set STATEMENT         one statement (several separated by ';'); after the map files

  Statements (SLAVE is an address or * for every served slave):
    co:SLAVE:ADDRESS=V,V,...         coils (values 0 or 1) from ADDRESS on
    di:SLAVE:ADDRESS=V,...           discrete inputs
    ir:SLAVE:ADDRESS=V,...           input registers (0 to 65535, -32768 to -1, 0x.. or 0b..)
    hr:SLAVE:ADDRESS=V,...           holding registers
    mr:SLAVE:ADDRESS=V,...           meter registers, read by function 65 sub-function 3
    TABLE:SLAVE:FIRST-LAST=V,...     a range: the values repeat until it is full
    file:SLAVE:FILE:RECORD=V,...     records of a file (functions 20 and 21); ranges as above
    status:SLAVE=V                   the exception status byte of function 7 (default 0)
    meter-status:SLAVE=V             the status byte of 65/1 and 65/2 (default 0)
    table:KIND:SLAVE:ADDRESS[:ARGS]  a special table of a built-in kind (none so far)
  Example: --set "hr:1:100=0x1234,5,6"  --set "co:*:0-15=1,0"

  Only defined addresses exist: a request that touches any other gets exception 2 (illegal
  data address); a wrong quantity or value exception 3; an unknown function exception 1.
  Functions: 1, 2, 3, 4, 5, 6, 7, 15, 16, 20, 21, and 65 with sub-functions 1 (reset meter),
  2 (reset max/min memory) - both answer the meter status byte and change no data - and 3
  (read meter registers, from the mr table). Requests to slave 0 are carried out on every
  served slave and not answered; requests to other addresses are not answered.

Faults (--fault RULE, as often as needed; each rule counts on its own, rules that apply
to the same request add up):
  RULE = ACTION[@CONDITION,CONDITION...]
  Actions:
    silence               no answer (the request is still carried out)
    delay=MS              the answer goes out MS milliseconds late
    corrupt-checksum      wrong CRC (RTU) or LRC (ASCII); also corrupt-crc, corrupt-lrc
    noise[=N]             N bytes of noise (default 4) before the answer
    wrong-slave[=ADDR]    the answer names slave ADDR (default the next address)
    wrong-function[=FC]   the answer carries function FC (default the next code)
    wrong-tid             MBAP: the transaction identifier is one more than the request's
    wrong-length          MBAP: the length field is one more than the frame's
    late                  the answer is held back and sent just before the next answer, when
                          the master has moved on (the next answer follows it)
    cut=N                 only the first N bytes of the answer go out; a TCP connection is
                          then closed
    exception=CODE        exception CODE instead of carrying out the request
  Conditions (all given must hold):
    fc=CODE               the request's function code
    slave=ADDR            the request's slave address
    addr=A or addr=A-B    the request touches one of these addresses (records for 20 and 21)
    skip=N                leave the first N requests that fit alone
    every=N               then take every N-th one (default 1: all)
    count=N               at most N times
  Examples: --fault corrupt-crc   --fault "delay=300@fc=3,addr=10"
            --fault "silence@every=3"   --fault "cut=5@slave=2,skip=1,count=1"

Running:
  -v, --verbose           log every request, answer, fault and discarded byte to stderr
  --duration SECONDS      stop after that long (fractions allowed)
  --seed N                seed of the noise bytes (default 1)
  -h, --help              this text

mbsim prints where it serves as its first line on stdout, then "ready" once it serves
(with --connect, once the first connection is made). It stops on SIGINT or SIGTERM.
Exit codes: 0 clean stop, 1 the device or socket failed, 2 usage or map errors.
)";

} // namespace mbsim
