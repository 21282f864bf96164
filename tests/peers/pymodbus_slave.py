#!/usr/bin/python3
"""A Modbus slave for the driver's interoperability tests, served by pymodbus.

Serial (RTU or ASCII framer) on a device path, or TCP/UDP on a loopback port (IPv4 or IPv6,
with any of the framers: the RTU framer over TCP too). Every slave
address given gets the same data: coils and discrete inputs alternate 1, 0, 1, ... ;
holding and input registers hold 1000 + address (input registers 2000 + address), so a
test knows what to expect. Prints "ready" once it serves.
"""
import argparse
import logging
import sys
import threading

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer, StartTcpServer, StartUdpServer
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer, ModbusSocketFramer

SIZE = 3000


def slave_context():
    bits = [i % 2 == 0 for i in range(SIZE)]
    # Data blocks are addressed from 1 in pymodbus: address a of the wire is element a + 1.
    return ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, [False] + bits),
        co=ModbusSequentialDataBlock(0, [False] + bits),
        hr=ModbusSequentialDataBlock(0, [0] + [(1000 + i) & 0xFFFF for i in range(SIZE)]),
        ir=ModbusSequentialDataBlock(0, [0] + [(2000 + i) & 0xFFFF for i in range(SIZE)]),
        zero_mode=False,
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--framer", choices=["rtu", "ascii", "socket"], default="rtu")
    parser.add_argument("--device", help="serial device to serve on")
    parser.add_argument("--tcp", type=int, help="TCP port on 127.0.0.1")
    parser.add_argument("--udp", type=int, help="UDP port on 127.0.0.1")
    parser.add_argument("--host", default="127.0.0.1", help="loopback address for --tcp and --udp (::1 for IPv6)")
    parser.add_argument("--slaves", default="1", help="comma-separated slave addresses")
    args = parser.parse_args()
    logging.basicConfig(level=logging.ERROR)

    slaves = {int(s): slave_context() for s in args.slaves.split(",")}
    context = ModbusServerContext(slaves=slaves, single=False)
    framer = {"rtu": ModbusRtuFramer, "ascii": ModbusAsciiFramer, "socket": ModbusSocketFramer}[args.framer]

    # The server runs until the test ends this process; "ready" goes out once it had a
    # moment to open its device or socket.
    threading.Timer(0.5, lambda: (print("ready", flush=True))).start()
    if args.device:
        StartSerialServer(context=context, framer=framer, port=args.device, baudrate=19200, timeout=0.05)
    elif args.tcp:
        StartTcpServer(context=context, framer=framer, address=(args.host, args.tcp))
    elif args.udp:
        StartUdpServer(context=context, framer=framer, address=(args.host, args.udp))
    else:
        parser.error("give --device, --tcp or --udp")
    return 0


if __name__ == "__main__":
    sys.exit(main())
