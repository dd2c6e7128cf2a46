# Independent oracle for the symbol reader, run inside gdb:
#   gdb-multiarch -batch -nx -x gdb_symbol_oracle.py FIRMWARE.elf
# Lists every file-level variable gdb knows at a non-zero address and walks
# its type down to the leaves, naming anonymous structure and union members
# "__struct"/"__union" (then "_2", "_3", ...) and array elements "[i]".
# One line per entry, tab separated:
#   R <name> <address>                                   a top-level variable
#   L <name> <address> <size> <bit offset> <bit width>   a leaf (-1 -1: no bit field)
#   C <name> <address> <size>                            a structure, union or array
#   V <name> <address> <value>                           a whole-number leaf's value in
#                                                        the image (integers, enumerations,
#                                                        booleans and bit fields; not for
#                                                        variables without initial contents)
import re

import gdb

AGGREGATES = (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION)
WHOLE_NUMBERS = (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_ENUM, gdb.TYPE_CODE_BOOL, gdb.TYPE_CODE_CHAR)
MAX_ENTRIES = 2_000_000


def emit(*fields):
    gdb.write("\t".join(str(f) for f in fields) + "\n")


def emit_value(name, address, value, type_):
    """The leaf's value as gdb decodes it from the image, when it has one."""
    if value is None or type_.strip_typedefs().code not in WHOLE_NUMBERS:
        return
    try:
        number = int(value)
    except (gdb.error, gdb.MemoryError, ValueError):
        return
    emit("V", name, address, number)


def member_value(value, field):
    if value is None:
        return None
    try:
        return value[field]
    except (gdb.error, gdb.MemoryError):
        return None


class Walker:
    def __init__(self):
        self.count = 0

    def walk(self, name, address, type_, taken, value=None):
        self.count += 1
        if self.count > MAX_ENTRIES:
            raise gdb.GdbError("too many entries")
        t = type_.strip_typedefs()
        if t.code in AGGREGATES:
            for field in t.fields():
                if getattr(field, "is_base_class", False):
                    continue
                if field.bitsize:
                    if field.name is None:
                        continue
                    bit = address * 8 + field.bitpos
                    first = bit // 8
                    offset = bit % 8
                    size = (offset + field.bitsize + 7) // 8
                    child = name + "." + field.name
                    taken.add(child)
                    emit("L", child, first, size, offset, field.bitsize)
                    emit_value(child, first, member_value(value, field), field.type)
                    continue
                member = field.name
                if member is None:
                    ft = field.type.strip_typedefs()
                    if ft.code not in AGGREGATES:
                        continue
                    base = "__struct" if ft.code == gdb.TYPE_CODE_STRUCT else "__union"
                    member = base
                    n = 2
                    while name + "." + member in taken:
                        member = "%s_%d" % (base, n)
                        n += 1
                child = name + "." + member
                taken.add(child)
                self.walk(child, address + field.bitpos // 8, field.type, taken, member_value(value, field))
            emit("C", name, address, t.sizeof)
        elif t.code == gdb.TYPE_CODE_ARRAY:
            try:
                low, high = t.range()
            except gdb.error:
                low, high = 0, -1
            if t.sizeof == 0:  # no bound (a flexible array member)
                low, high = 0, -1
            element = t.target()
            for i in range(max(0, high - low + 1)):
                child = "%s[%d]" % (name, i)
                taken.add(child)
                self.walk(child, address + i * element.sizeof, element, taken, member_value(value, i))
            emit("C", name, address, t.sizeof)
        else:
            emit("L", name, address, t.sizeof, -1, -1)
            emit_value(name, address, value, t)


def declared_names():
    text = gdb.execute("info variables -n", to_string=True)
    names = set()
    for line in text.splitlines():
        m = re.match(r"^\s*\d+:\s+(.*);\s*$", line)
        if not m:
            continue
        decl = m.group(1)
        while True:
            stripped = re.sub(r"(\[[^\]]*\]|\([^()]*\))\s*$", "", decl).rstrip()
            stripped = re.sub(r"\)\s*$", "", stripped).rstrip()
            if stripped == decl:
                break
            decl = stripped
        ids = re.findall(r"[A-Za-z_]\w*", decl)
        if ids:
            names.add(ids[-1])
    return sorted(names)


def main():
    walker = Walker()
    seen = set()
    for name in declared_names():
        symbols = []
        found = gdb.lookup_global_symbol(name, gdb.SYMBOL_VAR_DOMAIN)
        if found is not None:
            symbols.append(found)
        symbols.extend(gdb.lookup_static_symbols(name, gdb.SYMBOL_VAR_DOMAIN))
        for sym in symbols:
            if not sym.is_variable:
                continue
            try:
                value = sym.value()
                address = int(value.address)
            except (gdb.error, TypeError):
                continue
            if address == 0 or (name, address) in seen:
                continue
            seen.add((name, address))
            emit("R", name, address)
            walker.walk(name, address, sym.type, set(), value)


main()
