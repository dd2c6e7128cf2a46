#!/usr/bin/env python3
"""A small JTAG debug port for tests, served over OpenOCD's remote_bitbang
protocol on loopback. It models an ARM JTAG-DP (IR length 4) with one AHB
memory access port whose memory is a file shared with the emulator (the
board's RAM at 0x21000000) plus the few System Control Space registers a
debugger touches. Halt, resume and reset are forwarded to the emulator over
QMP when a QMP port is given, and any other address below the private
peripheral bus (the board's code memory) is read with QMP's xp.

The part identifies itself as an STM32F405 would: a device id word at
0xE0042000, its flash size in KB at 0x1FFF7A22 and a 96-bit unique id at
0x1FFF7A10, so target identification runs end to end.

Usage: jtag_dp_sim.py --ram FILE --port-file PATH [--qmp PORT]
Listens on a free port and writes its number to PATH once it is listening.
"""
import argparse
import json
import mmap
import os
import socket
import struct
import sys

RAM_BASE = 0x21000000
IDCODE = 0x4BA00477
AP_IDR = 0x24770011
CPUID = 0x412FC231  # Cortex-M3 r2p1

# The core's ROM table in the private peripheral bus and the components it
# lists (ITM, DWT, FPB, SCS of a Cortex-M3), with their identification blocks.
ROM_TABLE = 0xE00FF000
AP_BASE = ROM_TABLE | 0x3  # format 32-bit, entry present
COMPONENTS = {  # block address: (component class, part number)
    ROM_TABLE: (0x1, 0x4C3),
    0xE000E000: (0xE, 0x000),
    0xE0001000: (0xE, 0x002),
    0xE0002000: (0xE, 0x003),
    0xE0000000: (0xE, 0x001),
}
ROM_ENTRIES = [((a - ROM_TABLE) & 0xFFFFF000) | 0x3 for a in
               (0xE000E000, 0xE0001000, 0xE0002000, 0xE0000000)] + [0]

# Identification words (device id 0x413, revision 0x1003; 1024 KB; unique id).
DEVICE_WORDS = {
    0xE0042000: 0x10036413,
    0x1FFF7A20: 0x0400 << 16,
    0x1FFF7A10: 0x00330042,
    0x1FFF7A14: 0x3232510A,
    0x1FFF7A18: 0x33383838,
}
XP_BLOCK = 64  # bytes read per xp, kept until the target is written, halted or reset


def id_register(addr):
    """A word of a component's identification block (0xFD0-0xFFC), or None."""
    block, off = addr & 0xFFFFF000, addr & 0xFFF
    if block not in COMPONENTS or off < 0xFD0:
        return None
    cls, part = COMPONENTS[block]
    pidr = {0xFD0: 0x04, 0xFE0: part & 0xFF, 0xFE4: 0xB0 | (part >> 8), 0xFE8: 0x0B}
    cidr = {0xFF0: 0x0D, 0xFF4: cls << 4, 0xFF8: 0x05, 0xFFC: 0xB1}
    return pidr.get(off, cidr.get(off, 0))


IR_ABORT, IR_DPACC, IR_APACC, IR_IDCODE, IR_BYPASS = 0x8, 0xA, 0xB, 0xE, 0xF
ACK_OK = 0b010

# TAP states
(TLR, RTI, SEL_DR, CAP_DR, SH_DR, EX1_DR, PA_DR, EX2_DR, UPD_DR,
 SEL_IR, CAP_IR, SH_IR, EX1_IR, PA_IR, EX2_IR, UPD_IR) = range(16)
NEXT = {
    TLR: (RTI, TLR), RTI: (RTI, SEL_DR), SEL_DR: (CAP_DR, SEL_IR), CAP_DR: (SH_DR, EX1_DR),
    SH_DR: (SH_DR, EX1_DR), EX1_DR: (PA_DR, UPD_DR), PA_DR: (PA_DR, EX2_DR), EX2_DR: (SH_DR, UPD_DR),
    UPD_DR: (RTI, SEL_DR), SEL_IR: (CAP_IR, TLR), CAP_IR: (SH_IR, EX1_IR), SH_IR: (SH_IR, EX1_IR),
    EX1_IR: (PA_IR, UPD_IR), PA_IR: (PA_IR, EX2_IR), EX2_IR: (SH_IR, UPD_IR), UPD_IR: (RTI, SEL_DR),
}


class Qmp:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port)) if port else None
        self.buf = b""
        if self.sock:
            self._reply()  # greeting
            self.cmd("qmp_capabilities")

    def _reply(self):
        while True:
            while b"\n" not in self.buf:
                data = self.sock.recv(65536)
                if not data:
                    raise OSError("QMP closed")
                self.buf += data
            line, self.buf = self.buf.split(b"\n", 1)
            msg = json.loads(line)
            if "event" not in msg:
                return msg

    def cmd(self, name, arguments=None):
        if not self.sock:
            return None
        request = {"execute": name}
        if arguments:
            request["arguments"] = arguments
        self.sock.sendall(json.dumps(request).encode() + b"\n")
        return self._reply()

    def xp_words(self, addr, count):
        """count words of physical memory at addr, or None without QMP."""
        if not self.sock:
            return None
        reply = self.cmd("human-monitor-command", {"command-line": "xp /%dwx 0x%x" % (count, addr)})
        words = []
        for line in reply.get("return", "").splitlines():
            if ":" in line:
                words += [int(w, 16) for w in line.split(":", 1)[1].split()]
        return words if len(words) == count else None


class Target:
    """The memory access port's view: shared RAM plus the System Control Space."""

    def __init__(self, ram_path, qmp):
        fd = os.open(ram_path, os.O_RDWR)
        self.ram = mmap.mmap(fd, os.fstat(fd).st_size)
        os.close(fd)
        self.ram_end = RAM_BASE + len(self.ram)
        self.qmp = qmp
        self.halted = False
        self.reset_seen = False
        self.regs = {}
        self.demcr = 0
        self.dhcsr_ctrl = 0
        self.xp_cache = {}

    def code_word(self, addr):
        block = addr - addr % XP_BLOCK
        if block not in self.xp_cache:
            self.xp_cache[block] = self.qmp.xp_words(block, XP_BLOCK // 4)
        words = self.xp_cache[block]
        return None if words is None else words[(addr - block) // 4]

    def read32(self, addr):
        addr &= 0xFFFFFFFC
        if RAM_BASE <= addr < self.ram_end - 3:
            return struct.unpack_from("<I", self.ram, addr - RAM_BASE)[0]
        if addr == 0xE000ED00:
            return CPUID
        if addr in DEVICE_WORDS:
            return DEVICE_WORDS[addr]
        if addr < 0xE0000000:
            word = self.code_word(addr)
            if word is not None:
                return word
        if ROM_TABLE <= addr < ROM_TABLE + 4 * len(ROM_ENTRIES):
            return ROM_ENTRIES[(addr - ROM_TABLE) // 4]
        ident = id_register(addr)
        if ident is not None:
            return ident
        if addr == 0xE000EDF0:  # DHCSR
            v = self.dhcsr_ctrl | (1 << 16)  # S_REGRDY
            v |= (1 << 17) if self.halted else (1 << 24)
            if self.reset_seen:
                v |= 1 << 25
                self.reset_seen = False
            return v
        if addr == 0xE000EDFC:
            return self.demcr
        if addr == 0xE000ED0C:
            return 0xFA050000
        if addr == 0xE0002000:  # FP_CTRL: 6 code, 2 literal comparators
            return 0x260 | (self.regs.get(addr, 0) & 1)
        if addr == 0xE0001000:  # DWT_CTRL: 4 comparators
            return 0x40000000
        if addr == 0xE000EDF8:  # DCRDR
            return 0x01000000 if self.regs.get(0xE000EDF4, 0) & 0x7F == 16 else 0
        return self.regs.get(addr, 0)

    def write(self, addr, value, size):
        self.xp_cache.clear()
        if RAM_BASE <= addr and addr + size <= self.ram_end:
            off = addr - RAM_BASE
            self.ram[off:off + size] = value.to_bytes(4, "little")[:size]
            return
        addr &= 0xFFFFFFFC
        if addr == 0xE000EDF0:
            if (value >> 16) != 0xA05F:
                return
            halt = bool(value & 2)
            self.dhcsr_ctrl = value & 0xF
            if halt and not self.halted:
                self.halted = True
                self.qmp.cmd("stop")
            elif not halt and self.halted:
                self.halted = False
                self.qmp.cmd("cont")
            return
        if addr == 0xE000EDFC:
            self.demcr = value
            return
        if addr == 0xE000ED0C:
            if (value >> 16) == 0x05FA and value & 0x5:
                self.qmp.cmd("system_reset")
                self.reset_seen = True
                if self.demcr & 1:  # VC_CORERESET: stop at the reset vector
                    self.halted = True
                    self.qmp.cmd("stop")
                else:
                    self.halted = False
                    self.qmp.cmd("cont")
            return
        self.regs[addr] = value

    def read(self, addr, size):
        word = self.read32(addr)
        if size == 4:
            return word
        lane = (addr & 3) * 8
        return (word >> lane) & ((1 << (8 * size)) - 1)


class DebugPort:
    def __init__(self, target):
        self.t = target
        self.ctrl = 0
        self.select = 0
        self.csw = 0x23000052
        self.tar = 0
        self.result = 0      # posted result, shifted out by the next scan
        self.last_ap = 0     # what RDBUFF returns

    def ap_access(self, reg, rnw, data):
        apsel = self.select >> 24
        reg |= self.select & 0xF0
        if apsel != 0:
            return 0
        size = {0: 1, 1: 2, 2: 4}.get(self.csw & 7, 4)
        if reg == 0x00:
            if not rnw:
                csw = data
                if (csw >> 4) & 3 == 2:  # no packed transfers
                    csw &= ~0x30
                self.csw = (csw & ~0x80) | 0x40
            return self.csw
        if reg == 0x04:
            if not rnw:
                self.tar = data & 0xFFFFFFFF
            return self.tar
        if reg == 0x0C:
            addr = self.tar
            if rnw:
                v = self.t.read(addr, size) << ((addr & 3) * 8 if size < 4 else 0)
            else:
                lane = (addr & 3) * 8 if size < 4 else 0
                self.t.write(addr, (data >> lane) & ((1 << (8 * size)) - 1), size)
                v = 0
            if (self.csw >> 4) & 3 == 1:
                self.tar = (self.tar + size) & 0xFFFFFFFF
            return v & 0xFFFFFFFF
        if 0x10 <= reg <= 0x1C:
            addr = (self.tar & ~0xF) + (reg - 0x10)
            if rnw:
                return self.t.read32(addr)
            self.t.write(addr, data, 4)
            return 0
        if reg == 0xFC:
            return AP_IDR
        if reg == 0xF8:
            return AP_BASE
        return 0  # CFG and the rest

    def dp_access(self, reg, rnw, data):
        if reg == 0x4:
            if not rnw:
                self.ctrl = data & 0x50000F00
            v = self.ctrl
            v |= (self.ctrl & (1 << 28)) << 1   # CDBGPWRUPACK
            v |= (self.ctrl & (1 << 30)) << 1   # CSYSPWRUPACK
            return v
        if reg == 0x8:
            if not rnw:
                self.select = data
            return self.select
        if reg == 0xC:
            return self.last_ap
        return 0

    def scan(self, ir, value):
        """Applies one 35-bit DPACC/APACC scan; a read's result is posted
        and shifted out by the next scan."""
        rnw = value & 1
        reg = ((value >> 1) & 3) << 2
        data = (value >> 3) & 0xFFFFFFFF
        if ir == IR_APACC:
            v = self.ap_access(reg, rnw, data)
            if rnw:
                self.result = v
                self.last_ap = v
        else:
            v = self.dp_access(reg, rnw, data)
            if rnw:
                self.result = v


class Tap:
    def __init__(self, dp):
        self.dp = dp
        self.state = TLR
        self.ir = IR_IDCODE
        self.sh = 0
        self.sh_len = 1
        self.tck = 0
        self.tms = 0
        self.tdi = 0

    def tdo(self):
        return self.sh & 1

    def capture_dr(self):
        if self.ir == IR_IDCODE:
            self.sh, self.sh_len = IDCODE, 32
        elif self.ir in (IR_DPACC, IR_APACC):
            self.sh, self.sh_len = self.dp.result << 3 | ACK_OK, 35
        elif self.ir == IR_ABORT:
            self.sh, self.sh_len = 0, 35
        else:
            self.sh, self.sh_len = 0, 1

    def update_dr(self):
        if self.ir in (IR_DPACC, IR_APACC):
            self.dp.scan(self.ir, self.sh)

    def clock(self, tms, tdi):
        s = self.state
        if s in (SH_DR, SH_IR):
            self.sh = (self.sh >> 1) | (tdi << (self.sh_len - 1))
        nxt = NEXT[s][tms]
        if nxt == CAP_DR:
            self.capture_dr()
        elif nxt == CAP_IR:
            self.sh, self.sh_len = 0b0001, 4
        elif nxt == UPD_DR:
            self.update_dr()
        elif nxt == UPD_IR:
            self.ir = self.sh & 0xF
        elif nxt == TLR:
            self.ir = IR_IDCODE
        self.state = nxt

    def write(self, tck, tms, tdi):
        if tck and not self.tck:
            self.clock(tms, tdi)
        self.tck, self.tms, self.tdi = tck, tms, tdi

    def reset(self):
        self.state = TLR
        self.ir = IR_IDCODE


def serve(conn, tap):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    while True:
        data = conn.recv(65536)
        if not data:
            return
        out = bytearray()
        for c in data:
            if 0x30 <= c <= 0x37:
                v = c - 0x30
                tap.write((v >> 2) & 1, (v >> 1) & 1, v & 1)
            elif c == 0x52:  # 'R'
                out.append(0x31 if tap.tdo() else 0x30)
            elif c in (0x72, 0x73):  # 'r', 's': TRST asserted
                tap.reset()
            elif c == 0x51:  # 'Q'
                if out:
                    conn.sendall(out)
                return
        if out:
            conn.sendall(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ram", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--qmp", type=int, default=0)
    args = ap.parse_args()
    target = Target(args.ram, Qmp(args.qmp))
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(srv.getsockname()[1]))
    os.rename(tmp, args.port_file)
    while True:
        conn, _ = srv.accept()
        try:
            serve(conn, Tap(DebugPort(target)))
        except OSError:
            pass
        finally:
            conn.close()


if __name__ == "__main__":
    sys.exit(main())
