#!/usr/bin/env python3
"""Generates the main interface from the slot list.

Reads the slot-list fragments src/slots/NN-<component>.list and the
fragments components keep in their own folders (crypto/**/slots.list,
providers/**/slots.list, src/**/slots.list) and writes:
  <out>/include/dravik/interface.h  the interface record with one typed
                                     vector per entry, for programs
  <out>/src/slots_table.cpp          the library's vector table: one stub per
                                     operation, reserved entries returning 0
  <out>/src/slots68k_table.cpp       the two 68k jump tables: one trap record
                                     per position
  <out>/include/dravik/slot68k_map.h the 68k position of every entry

Every stub loads the opener's global area from the interface's environment
pointer for the duration of the call and passes its arguments unchanged.
"""

import argparse
import os
import re
import sys

TOTAL = 10000
FIXED = {
    5: "RegisterTaskTagList",
    6: "RegisterTaskTags",
    7: "UnregisterTaskTagList",
    8: "UnregisterTaskTags",
    18: "ASN1_TYPE_new",
    19: "ASN1_TYPE_free",
    20: "d2i_ASN1_TYPE",
    21: "i2d_ASN1_TYPE",
}
RESERVED_FIXED = set(range(0, 5)) | set(range(9, 18))

# The 68k jump tables.  Position p < TABLE1 is entry p of the first table (on
# the library base); position TABLE1 + i is entry i of the second table (on
# the auxiliary base).  Positions 0-3 are the 68k Open, Close, Expunge and a
# reserved entry; the first four entries of the second table are empty.
# Every other position stands for at most one main entry: a released row
# keeps the position its lock row records, and a new row takes the next
# position after the last one used, in entry order among the new rows;
# variadic forms take none.
TABLE1 = 5461
TABLE2 = 3139
M68K_FIRST_POSITION = 4
# The registers an argument may use: A6 holds the library base, A7 is the
# stack.
M68K_REGS = ["d%d" % i for i in range(8)] + ["a%d" % i for i in range(6)]
# 68k positions that lead to 68k variants of the operation.
M68K_VARIANTS = {
    "UI_default_method_get": "UI_default_method_get_68k",
    "UI_builtin_method": "UI_builtin_method_68k",
}
# Fixed points of the 68k tables: the built-in user interface's 68k read and
# write reach these entries through these positions, which no other row may
# take.
M68K_FIXED = {2511: 2506, 2512: 2507}

PROTO = re.compile(r"^(?P<ret>.*?)\b(?P<name>[A-Za-z_][A-Za-z0-9_]*)\s*\((?P<params>.*)\)\s*$")


class Slot:
    def __init__(self, entry, ret, name, params, listform, line, regs=None):
        self.entry = entry
        self.ret = ret.strip()
        self.name = name
        self.params = params
        self.listform = listform
        self.line = line
        self.regs = regs

    @property
    def variadic(self):
        return self.listform is not None


def split_params(text):
    text = text.strip()
    if text in ("", "void"):
        return []
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    out.append(cur.strip())
    return out


def param_name(p):
    # The name is the last identifier outside a function-pointer's own
    # parameter list: "int (*cb)(void *)" -> cb, "const char *fmt" -> fmt.
    m = re.search(r"\(\s*\*\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)", p)
    if m:
        return m.group(1)
    m = re.search(r"([A-Za-z_][A-Za-z0-9_]*)\s*(\[[^\]]*\])?\s*$", p)
    if not m:
        raise ValueError("parameter without a name: " + p)
    return m.group(1)


def param_type(p):
    name = param_name(p)
    return p[: p.rfind(name)].strip()


FRAGMENT_NAME = re.compile(r"^(\d\d)-[a-z0-9_]+\.list$")


def read_fragment(path, slots, headers):
    """Reads one fragment of the slot list into slots (entry -> Slot) and
    headers; returns its declared entry ranges."""
    ranges, lines = [], []
    with open(path) as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            where = "%s:%d" % (path, lineno)
            if line.startswith("header "):
                headers.append(line.split(None, 1)[1].strip())
                continue
            rm = re.match(r"^range\s+(\d+)\s+(\d+)$", line)
            if rm:
                lo, hi = int(rm.group(1)), int(rm.group(2))
                if lo > hi or hi >= TOTAL:
                    sys.exit("%s: range %d %d is empty or beyond the table's %d entries" % (where, lo, hi, TOTAL))
                ranges.append((lo, hi, where))
                continue
            lines.append((where, line))
    for where, line in lines:
        m = re.match(r"^(\d+)\s+(.*)$", line)
        if not m:
            sys.exit("%s: cannot read this line" % where)
        entry = int(m.group(1))
        rest = m.group(2)
        if not any(lo <= entry <= hi for lo, hi, _ in ranges):
            sys.exit("%s: entry %d lies outside this fragment's ranges (%s)"
                     % (where, entry, ", ".join("%d-%d" % (lo, hi) for lo, hi, _ in ranges) or "none"))
        regs = None
        rm = re.search(r"\s68k\(([^)]*)\)\s*$", rest)
        if rm:
            rest = rest[: rm.start()].strip()
            regs = [r.strip().lower() for r in rm.group(1).split(",") if r.strip()]
        proto = " ".join(rest.split())
        listform = None
        if "=>" in rest:
            rest, listform = [x.strip() for x in rest.split("=>", 1)]
            proto = " ".join(rest.split()) + " => " + listform
        pm = PROTO.match(rest)
        if not pm:
            sys.exit("%s: cannot read the prototype" % where)
        if entry in slots:
            sys.exit("%s: entry %d is already taken by %s (%s)" % (where, entry, slots[entry].name, slots[entry].line))
        if entry >= TOTAL:
            sys.exit("%s: entry %d is beyond the table's %d entries" % (where, entry, TOTAL))
        if entry in RESERVED_FIXED:
            sys.exit("%s: entry %d belongs to the interface itself or is reserved" % (where, entry))
        name = pm.group("name")
        if entry in FIXED and FIXED[entry] != name:
            sys.exit("%s: entry %d is fixed to %s" % (where, entry, FIXED[entry]))
        s = Slot(entry, pm.group("ret"), name, split_params(pm.group("params")), listform, where)
        s.proto = proto
        if s.variadic and (not s.params or s.params[-1] != "..."):
            sys.exit("%s: a variadic form must end with '...'" % where)
        if s.params and s.params[-1] == "..." and not s.variadic:
            sys.exit("%s: a variadic operation needs '=> <list form>'" % where)
        if s.variadic:
            if regs is not None:
                sys.exit("%s: a variadic form has no 68k registers" % where)
        elif regs is None:
            if len(s.params) > len(M68K_REGS):
                sys.exit("%s: more arguments than 68k registers" % where)
            s.regs = M68K_REGS[: len(s.params)]
        else:
            if len(regs) != len(s.params):
                sys.exit("%s: %d 68k registers for %d arguments" % (where, len(regs), len(s.params)))
            for r in regs:
                if r not in M68K_REGS:
                    sys.exit("%s: %s is not a 68k argument register (d0-d7, a0-a5)" % (where, r))
            if len(set(regs)) != len(regs):
                sys.exit("%s: a 68k register is named twice" % where)
            s.regs = regs
        slots[entry] = s
    return ranges


COMPONENT_FRAGMENT = "slots.list"
# The folders whose components may keep a fragment of their own.
COMPONENT_TOPS = ("crypto", "providers", "src")
TREE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def fragments(directory):
    names = sorted(n for n in os.listdir(directory) if n.endswith(".list"))
    for n in names:
        if not FRAGMENT_NAME.match(n):
            sys.exit("%s: a fragment is named NN-<component>.list" % os.path.join(directory, n))
    if not names:
        sys.exit("%s: no fragments" % directory)
    return [os.path.join(directory, n) for n in names]


def component_fragments(root, central):
    """The fragments the components below root keep in their own folders
    (<folder>/slots.list), in path order; the central directory is not
    searched."""
    found = []
    central = os.path.realpath(central)
    for top in COMPONENT_TOPS:
        for d, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            if os.path.realpath(d) == central:
                dirs[:] = []
                continue
            if COMPONENT_FRAGMENT in files:
                found.append(os.path.join(d, COMPONENT_FRAGMENT))
    return sorted(found, key=lambda p: os.path.relpath(p, root))


def default_components(directory):
    """The tree whose components belong to the slot list: this generator's
    own tree when the list is its src/slots, none for any other list."""
    if os.path.realpath(directory) == os.path.realpath(os.path.join(TREE, "src", "slots")):
        return TREE
    return None


def parse(directory, components=None):
    """Reads every fragment of the slot list (the central ones in name order,
    then the components' own in path order, for the header lines; the
    operations are then taken in entry order) and checks the list as a
    whole."""
    slots, headers, ranges = {}, [], []
    paths = fragments(directory)
    if components:
        paths += component_fragments(components, directory)
    for path in paths:
        ranges += read_fragment(path, slots, headers)
    ranges.sort()
    for (lo1, hi1, w1), (lo2, hi2, w2) in zip(ranges, ranges[1:]):
        if lo2 <= hi1:
            sys.exit("%s: range %d %d overlaps range %d %d of %s" % (w2, lo2, hi2, lo1, hi1, w1))
    names = {}
    for e in sorted(slots):
        s = slots[e]
        if s.name in names:
            sys.exit("%s: %s already has entry %d" % (s.line, s.name, names[s.name]))
        names[s.name] = s.entry
    for s in slots.values():
        if s.variadic and s.listform not in names:
            sys.exit("%s: list form %s has no entry" % (s.line, s.listform))
    return slots, headers


def field(s):
    params = ["struct DravikIFace *Self"] + s.params
    ret = s.ret
    sep = "" if ret.endswith("*") else " "
    return "    %s%s(*%s)(%s);" % (ret, sep, s.name, ", ".join(params))


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, "w") as f:
        f.write(text)


def gen_header(slots, headers):
    out = []
    out.append("/* Generated from the slot list in src/slots by tools/gen_slots.py: do not edit. */")
    out.append("#ifndef DRAVIK_INTERFACE_H")
    out.append("#define DRAVIK_INTERFACE_H")
    out.append("")
    out.append('#include "platform/exec.h"')
    for h in headers:
        out.append('#include "%s"' % h)
    out.append("")
    out.append("#ifdef __cplusplus")
    out.append('extern "C" {')
    out.append("#endif")
    out.append("")
    out.append("#define DRAVIK_LIBRARY_NAME \"dravik_v350.library\"")
    out.append("#define DRAVIK_MAIN_VECTORS %d" % TOTAL)
    out.append("")
    out.append("/* The main interface: call an operation as iface->Op(iface, args...),")
    out.append(" * or DRAVIK_CALL(iface, Op, args...). */")
    out.append("#define DRAVIK_CALL(iface, op, ...) ((iface)->op((iface), ##__VA_ARGS__))")
    out.append("")
    out.append("struct DravikIFace {")
    out.append("    struct InterfaceData Data;")
    out.append("    uint32 (*Obtain)(struct DravikIFace *Self);")
    out.append("    uint32 (*Release)(struct DravikIFace *Self);")
    out.append("    void (*Expunge)(void);")
    out.append("    void (*Clone)(void);")
    out.append("    void (*Reserved4)(void);")
    for e in range(5, TOTAL):
        if e in slots:
            out.append(field(slots[e]))
        else:
            out.append("    uintptr_t (*Reserved%d)(void);" % e)
    out.append("};")
    out.append("")
    out.append("#ifdef __cplusplus")
    out.append("}")
    out.append("#endif")
    out.append("")
    out.append("#endif")
    return "\n".join(out) + "\n"


def gen_table(slots):
    out = []
    out.append("// Generated from the slot list in src/slots by tools/gen_slots.py: do not edit.")
    out.append('#include "internal/slot_stub.h"')
    out.append("")
    out.append("#include <cstdarg>")
    out.append("#include <type_traits>")
    out.append("")
    out.append("namespace {")
    out.append("")
    for e in sorted(slots):
        s = slots[e]
        if not s.variadic:
            out.append("static_assert(std::is_same_v<decltype(DravikIFace::%s), decltype(&vnr::SlotStub<&%s>::call)>,"
                       % (s.name, s.name))
            out.append('              "slot list and declaration of %s differ");' % s.name)
            continue
        fixed = s.params[:-1]
        names = [param_name(p) for p in fixed]
        params = ["DravikIFace *Self"] + fixed + ["..."]
        out.append("%s stub_%s(%s) {" % (s.ret, s.name, ", ".join(params)))
        last = names[-1]
        ret_void = s.ret == "void"
        lead = "" if ret_void else "return "
        if param_type(fixed[-1]) == "Tag":
            # Tag-item form: gather the trailing tags into a list.
            out.append("    va_list ap;")
            out.append("    va_start(ap, %s);" % last)
            out.append("    TagItem items[VNR_MAX_VARARG_TAGS + 1];")
            out.append("    vnr_gather_tags(items, VNR_MAX_VARARG_TAGS, %s, ap);" % last)
            out.append("    va_end(ap);")
            out.append("    vnr_area_guard guard(Self->Data.EnvironmentPointer);")
            call_args = names[:-1] + ["items"]
            out.append("    %s%s(%s);" % (lead, s.listform, ", ".join(call_args)))
        else:
            out.append("    va_list ap;")
            out.append("    va_start(ap, %s);" % last)
            out.append("    vnr_area_guard guard(Self->Data.EnvironmentPointer);")
            if ret_void:
                out.append("    %s(%s);" % (s.listform, ", ".join(names + ["ap"])))
                out.append("    va_end(ap);")
            else:
                out.append("    auto r = %s(%s);" % (s.listform, ", ".join(names + ["ap"])))
                out.append("    va_end(ap);")
                out.append("    return r;")
        out.append("}")
        out.append("static_assert(std::is_same_v<decltype(DravikIFace::%s), decltype(&stub_%s)>," % (s.name, s.name))
        out.append('              "slot list and variadic stub of %s differ");' % s.name)
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append('extern "C" const VectorFn vnr_main_vectors[%d] = {' % (TOTAL + 1))
    out.append("    reinterpret_cast<VectorFn>(&vnr_main_obtain),")
    out.append("    reinterpret_cast<VectorFn>(&vnr_main_release),")
    out.append("    nullptr,")
    out.append("    nullptr,")
    out.append("    reinterpret_cast<VectorFn>(&vnr_slot_reserved),")
    for e in range(5, TOTAL):
        if e in slots:
            s = slots[e]
            if s.variadic:
                out.append("    reinterpret_cast<VectorFn>(&stub_%s),  // %d" % (s.name, e))
            else:
                out.append("    reinterpret_cast<VectorFn>(&vnr::SlotStub<&%s>::call),  // %d" % (s.name, e))
        else:
            out.append("    reinterpret_cast<VectorFn>(&vnr_slot_reserved),")
    out.append("    reinterpret_cast<VectorFn>(static_cast<intptr_t>(-1)),")
    out.append("};")
    return "\n".join(out) + "\n"


def gen_slot_map(slots):
    out = ["/* Generated from the slot list in src/slots by tools/gen_slots.py: do not edit. */",
           "/* The entries that hold operations; every other entry is reserved. */",
           "#ifndef DRAVIK_SLOT_MAP_H", "#define DRAVIK_SLOT_MAP_H", "",
           "static const unsigned short dravik_assigned_slots[] = {"]
    for e in sorted(slots):
        out.append("    %d, /* %s */" % (e, slots[e].name))
    out.append("};")
    out.append("")
    out.append("#endif")
    return "\n".join(out) + "\n"


def m68k_usable(p):
    """Whether 68k position p may stand for a main entry."""
    return M68K_FIRST_POSITION <= p < TABLE1 + TABLE2 and not TABLE1 <= p < TABLE1 + 4


def m68k_layout(slots, lock=None):
    """Returns (positions, entry_pos): positions[p] is the main entry of 68k
    position p (None: empty or fixed), entry_pos maps entries to positions.

    A locked row keeps its locked position (a retired one keeps it from
    every other row); a fixed point takes its fixed position; every other
    row that is not a variadic form takes the next usable position after
    the highest one taken, in entry order."""
    lock = lock or {}
    positions = [None] * (TABLE1 + TABLE2)
    entry_pos = {}
    taken = set()
    for e, row in lock.items():
        if row.position == "-":
            continue
        p = int(row.position)
        taken.add(p)
        if e in slots and not slots[e].variadic and not row.retired:
            positions[p] = e
            entry_pos[e] = p
    for e, p in M68K_FIXED.items():
        if e in slots and e not in entry_pos and p not in taken:
            positions[p] = e
            entry_pos[e] = p
    held = taken | set(M68K_FIXED.values())
    new = [e for e in sorted(slots) if not slots[e].variadic and e not in entry_pos]
    p = max(taken, default=M68K_FIRST_POSITION - 1) + 1
    beyond = []
    for e in new:
        while p < len(positions) and (not m68k_usable(p) or p in held):
            p += 1
        if p >= len(positions):
            beyond.append(e)
            continue
        positions[p] = e
        entry_pos[e] = p
        p += 1
    if beyond:
        sys.exit("entries %s have no 68k position: the tables hold %d positions and %d is the last one"
                 % (beyond, TABLE1 + TABLE2, TABLE1 + TABLE2 - 1))
    return positions, entry_pos


def m68k_check_fixed(slots, entry_pos):
    """Checks that the fixed points in the list are at their fixed positions;
    returns whether all of them are in the list."""
    for e, p in sorted(M68K_FIXED.items()):
        if e in slots and entry_pos.get(e) != p:
            sys.exit("entry %d must be 68k position %d, is %s" % (e, p, entry_pos.get(e)))
    return all(e in slots for e in M68K_FIXED)


def gen_table68k(slots, layout):
    positions, entry_pos = layout
    m68k_check_fixed(slots, entry_pos)
    out = []
    out.append("// Generated from the slot list in src/slots by tools/gen_slots.py: do not edit.")
    out.append('#include "internal/slot68k.h"')
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("using vnr::Regs68k;")
    out.append("using vnr::Trap68k;")
    out.append("using vnr::Trap68kVariant;")
    out.append("")
    out.append("}  // namespace")
    out.append("")

    def record(fn):
        return "    {EMU68K_BE32(TRAPINST), EMU68K_BE16(TRAPTYPE), 0, %s}," % fn

    def trap_of(p):
        if p == 0:
            return "&frame_68k_open"
        if p == 1:
            return "&frame_68k_close"
        if p in (2, 3) or TABLE1 <= p < TABLE1 + 4:
            return "&frame_68k_reserved"
        e = positions[p]
        if e is None or e not in slots:
            return "&frame_68k_reserved"
        sl = slots[e]
        if sl.name in M68K_VARIANTS:
            return "&Trap68kVariant<&%s>::call" % M68K_VARIANTS[sl.name]
        regs = ", ".join("REG68K_%s" % r.upper() for r in sl.regs)
        return "&Trap68k<&DravikIFace::%s, Regs68k<%s>>::call" % (sl.name, regs)

    for name, first, count in (("1", 0, TABLE1), ("2", TABLE1, TABLE2)):
        out.append('extern "C" const EmuTrap vnr_68k_traps%s[%d] = {' % (name, count))
        for p in range(first, first + count):
            e = positions[p]
            line = record(trap_of(p))
            if e is not None and e in slots:
                line += "  // %d: %d %s" % (p, e, slots[e].name)
            out.append(line)
        out.append("};")
        out.append("")
        out.append('extern "C" const void *const vnr_68k_vectors%s[%d] = {' % (name, count + 1))
        for i in range(count):
            out.append("    &vnr_68k_traps%s[%d]," % (name, i))
        out.append("    reinterpret_cast<const void *>(static_cast<intptr_t>(-1)),")
        out.append("};")
        out.append("")
    return "\n".join(out) + "\n"


def gen_map68k(slots, layout):
    positions, entry_pos = layout
    fixed = m68k_check_fixed(slots, entry_pos)
    out = ["/* Generated from the slot list in src/slots by tools/gen_slots.py: do not edit. */",
           "/* The 68k jump tables: a 68k program calls position p with",
           " * JSR -6*(p+1)(A6), A6 the library base, for p < DRAVIK_68K_TABLE1;",
           " * position DRAVIK_68K_TABLE1 + i is JSR -6*(i+1)(A6) with A6 the",
           " * auxiliary base. */",
           "#ifndef DRAVIK_SLOT68K_MAP_H", "#define DRAVIK_SLOT68K_MAP_H", "",
           "#define DRAVIK_68K_TABLE1 %d" % TABLE1,
           "#define DRAVIK_68K_TABLE2 %d" % TABLE2,
           "/* 1 once the fixed positions of the user interface's read and write",
           " * are in force (both entries are in the list). */",
           "#define DRAVIK_68K_FIXED_POINTS %d" % (1 if fixed else 0)]
    for e in sorted(M68K_FIXED):
        out.append("#define DRAVIK_68K_POS_ENTRY_%d %d" % (e, entry_pos[e]))
    for name in sorted(M68K_VARIANTS):
        for e, sl in slots.items():
            if sl.name == name:
                out.append("#define DRAVIK_68K_POS_%s %d" % (name, entry_pos[e]))
    out.append("")
    out.append("/* Entry, position and argument registers (d0-d7 = 0-7, a0-a5 = 8-13)")
    out.append(" * of every operation reachable from 68k. */")
    out.append("struct dravik_68k_slot { unsigned short entry, position; signed char regs[14]; };")
    out.append("static const struct dravik_68k_slot dravik_68k_slots[] = {")
    for e in sorted(slots):
        sl = slots[e]
        if sl.variadic:
            continue
        regs = [M68K_REGS.index(r) for r in sl.regs] + [-1] * (len(M68K_REGS) - len(sl.regs))
        out.append("    {%d, %d, {%s}}, /* %s */" % (e, entry_pos[e], ", ".join(map(str, regs)), sl.name))
    out.append("};")
    out.append("")
    out.append("#endif")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------
# The lock of released rows
# ---------------------------------------------------------------------------
#
# src/slots/released.lock holds one line per released row:
#   <entry> TAB <name> TAB <68k position> TAB <registers> TAB <prototype>
# (position and registers "-" for a variadic form, registers "none" for an
# operation without arguments), or "<entry> TAB <name> TAB <68k position>
# TAB retired" for an entry turned into a reserved one, which no row may
# take again and whose position stays empty.  The lock is the record of the
# 68k positions: a released row keeps the position its row gives, whatever
# is added before it.  The generator refuses a list in which a released row
# changed or went away, and a lock in which two rows share a position;
# --update-lock adds the rows that are new and changes nothing else.

LOCK_HEADER = """# The released rows of the main interface: entry, name, 68k position,
# 68k registers, prototype (tab-separated; see tools/gen_slots.py).  A row
# never changes: add new rows with
#   python3 tools/gen_slots.py --slots src/slots --lock src/slots/released.lock --update-lock
"""


class LockRow:
    def __init__(self, entry, name, position, regs, proto, line):
        self.entry, self.name, self.position, self.regs, self.proto, self.line = entry, name, position, regs, proto, line

    @property
    def retired(self):
        return self.regs == "retired"

    def text(self):
        if self.retired:
            return "\t".join([str(self.entry), self.name, self.position, "retired"])
        return "\t".join([str(self.entry), self.name, self.position, self.regs, self.proto])


def lock_row_of(slot, entry_pos):
    if slot.variadic:
        position, regs = "-", "-"
    else:
        position, regs = str(entry_pos[slot.entry]), ",".join(slot.regs) or "none"
    return LockRow(slot.entry, slot.name, position, regs, slot.proto, slot.line)


def read_lock(path):
    rows = {}
    if not os.path.exists(path):
        return rows
    by_position = {}
    with open(path) as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            where = "%s:%d" % (path, lineno)
            cols = line.split("\t")
            if len(cols) == 3 and cols[2] == "retired":
                sys.exit("%s: a retired row keeps its 68k position: entry, name, position ('-' for a variadic "
                         "form) and 'retired', tab-separated" % where)
            if len(cols) == 4 and cols[3] == "retired":
                cols.append("")
            if len(cols) != 5 or not cols[0].isdigit():
                sys.exit("%s: a lock row is entry, name, position, registers and prototype, tab-separated" % where)
            entry = int(cols[0])
            if entry in rows:
                sys.exit("%s: entry %d is locked twice" % (where, entry))
            if cols[2] != "-":
                if not cols[2].isdigit() or not m68k_usable(int(cols[2])):
                    sys.exit("%s: %s is not a 68k position a row may take (%d-%d, %d-%d)"
                             % (where, cols[2], M68K_FIRST_POSITION, TABLE1 - 1, TABLE1 + 4, TABLE1 + TABLE2 - 1))
                p = int(cols[2])
                if p in by_position:
                    other = rows[by_position[p]]
                    sys.exit("%s: 68k position %d is locked for entry %d (%s) and entry %d (%s, %s); when two "
                             "branches each locked a new row there, take the row of the entry that is not released "
                             "yet out of the lock and run --update-lock again"
                             % (where, p, entry, cols[1], other.entry, other.name, other.line))
                by_position[p] = entry
            rows[entry] = LockRow(entry, cols[1], cols[2], cols[3], cols[4], where)
    return rows


def check_lock(slots, lock, entry_pos):
    """Exits when a released row changed or went away, or a retired entry is
    taken again."""
    problems = []
    for e in sorted(lock):
        row = lock[e]
        s = slots.get(e)
        if row.retired:
            if s is not None:
                problems.append("%s: entry %d was retired (%s); it cannot be taken again" % (s.line, e, row.name))
            continue
        if s is None:
            problems.append("%s: entry %d (%s) is released but the list has no row for it; "
                            "to retire it, replace its registers and prototype in the lock with 'retired'"
                            % (row.line, e, row.name))
            continue
        now = lock_row_of(s, entry_pos)
        if now.name != row.name or now.proto != row.proto:
            problems.append("%s: entry %d is released as '%s' (%s); the list says '%s'"
                            % (s.line, e, row.proto, row.line, now.proto))
        elif now.regs != row.regs:
            problems.append("%s: the released 68k registers of %s are %s (%s); the list gives %s"
                            % (s.line, row.name, row.regs, row.line, now.regs))
        elif now.position != row.position:
            problems.append("%s: %s is released at 68k position %s (%s); the layout gives %s"
                            % (s.line, row.name, row.position, row.line, now.position))
    if problems:
        sys.exit("the released binary interface changed:\n  " + "\n  ".join(problems))


def unlocked(slots, lock):
    return [e for e in sorted(slots) if e not in lock]


def write_lock(path, slots, lock, entry_pos):
    rows = dict(lock)
    for e in unlocked(slots, lock):
        rows[e] = lock_row_of(slots[e], entry_pos)
    text = LOCK_HEADER + "".join(rows[e].text() + "\n" for e in sorted(rows))
    with open(path, "w") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--slots", required=True, help="the directory of the central slot-list fragments")
    ap.add_argument("--components", help="the source tree whose components' own fragments (slots.list below "
                    "crypto/, providers/, src/) join the list; by default this generator's tree when --slots is "
                    "its src/slots, none otherwise")
    ap.add_argument("--out", help="where the generated files go")
    ap.add_argument("--lock", help="the lock of released rows, checked before anything is generated")
    ap.add_argument("--update-lock", action="store_true", help="add the rows that are not locked yet to the lock")
    ap.add_argument("--check-locked", action="store_true", help="fail when a row is not in the lock")
    ap.add_argument("--list-fragments", action="store_true", help="print the fragments the list is read from")
    a = ap.parse_args()
    components = a.components if a.components is not None else default_components(a.slots)
    if a.list_fragments:
        paths = fragments(a.slots) + (component_fragments(components, a.slots) if components else [])
        print("\n".join(paths))
        return
    slots, headers = parse(a.slots, components)
    lock = read_lock(a.lock) if a.lock else {}
    layout = m68k_layout(slots, lock)
    m68k_check_fixed(slots, layout[1])
    if a.lock:
        check_lock(slots, lock, layout[1])
        if a.update_lock:
            new = unlocked(slots, lock)
            write_lock(a.lock, slots, lock, layout[1])
            print("%s: %d new rows locked" % (a.lock, len(new)))
        elif a.check_locked:
            new = unlocked(slots, lock)
            if new:
                sys.exit("%d rows are not in %s (entries %s%s): lock them with --update-lock"
                         % (len(new), a.lock, ", ".join(map(str, new[:10])), ", ..." if len(new) > 10 else ""))
    elif a.update_lock or a.check_locked:
        sys.exit("--update-lock and --check-locked need --lock")
    if not a.out:
        return
    write_if_changed(os.path.join(a.out, "include", "dravik", "interface.h"), gen_header(slots, headers))
    write_if_changed(os.path.join(a.out, "src", "slots_table.cpp"), gen_table(slots))
    write_if_changed(os.path.join(a.out, "include", "dravik", "slot_map.h"), gen_slot_map(slots))
    write_if_changed(os.path.join(a.out, "src", "slots68k_table.cpp"), gen_table68k(slots, layout))
    write_if_changed(os.path.join(a.out, "include", "dravik", "slot68k_map.h"), gen_map68k(slots, layout))


if __name__ == "__main__":
    main()
