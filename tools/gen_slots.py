#!/usr/bin/env python3
"""Generates the main interface from the slot list.

Reads src/slots.list and writes:
  <out>/include/dravik/interface.h  the interface record with one typed
                                     vector per entry, for programs
  <out>/src/slots_table.cpp          the library's vector table: one stub per
                                     operation, reserved entries returning 0

Every stub loads the opener's global area from the interface's environment
pointer for the duration of the call and passes its arguments unchanged.
"""

import argparse
import os
import re
import sys

TOTAL = 7000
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

PROTO = re.compile(r"^(?P<ret>.*?)\b(?P<name>[A-Za-z_][A-Za-z0-9_]*)\s*\((?P<params>.*)\)\s*$")


class Slot:
    def __init__(self, entry, ret, name, params, listform, line):
        self.entry = entry
        self.ret = ret.strip()
        self.name = name
        self.params = params
        self.listform = listform
        self.line = line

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


def parse(path):
    slots, headers = {}, []
    with open(path) as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            where = "%s:%d" % (path, lineno)
            if line.startswith("header "):
                headers.append(line.split(None, 1)[1].strip())
                continue
            m = re.match(r"^(\d+)\s+(.*)$", line)
            if not m:
                sys.exit("%s: cannot read this line" % where)
            entry = int(m.group(1))
            rest = m.group(2)
            listform = None
            if "=>" in rest:
                rest, listform = [x.strip() for x in rest.split("=>", 1)]
            pm = PROTO.match(rest)
            if not pm:
                sys.exit("%s: cannot read the prototype" % where)
            if entry in slots:
                sys.exit("%s: entry %d is already taken by %s" % (where, entry, slots[entry].name))
            if entry >= TOTAL:
                sys.exit("%s: entry %d is beyond the table's %d entries" % (where, entry, TOTAL))
            if entry in RESERVED_FIXED:
                sys.exit("%s: entry %d belongs to the interface itself or is reserved" % (where, entry))
            name = pm.group("name")
            if entry in FIXED and FIXED[entry] != name:
                sys.exit("%s: entry %d is fixed to %s" % (where, entry, FIXED[entry]))
            s = Slot(entry, pm.group("ret"), name, split_params(pm.group("params")), listform, where)
            if s.variadic and (not s.params or s.params[-1] != "..."):
                sys.exit("%s: a variadic form must end with '...'" % where)
            slots[entry] = s
    names = {}
    for s in slots.values():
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
    out.append("/* Generated from src/slots.list by tools/gen_slots.py: do not edit. */")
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
    out.append("// Generated from src/slots.list by tools/gen_slots.py: do not edit.")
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
    out = ["/* Generated from src/slots.list by tools/gen_slots.py: do not edit. */",
           "/* The entries that hold operations; every other entry is reserved. */",
           "#ifndef DRAVIK_SLOT_MAP_H", "#define DRAVIK_SLOT_MAP_H", "",
           "static const unsigned short dravik_assigned_slots[] = {"]
    for e in sorted(slots):
        out.append("    %d, /* %s */" % (e, slots[e].name))
    out.append("};")
    out.append("")
    out.append("#endif")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    slots, headers = parse(a.list)
    write_if_changed(os.path.join(a.out, "include", "dravik", "interface.h"), gen_header(slots, headers))
    write_if_changed(os.path.join(a.out, "src", "slots_table.cpp"), gen_table(slots))
    write_if_changed(os.path.join(a.out, "include", "dravik", "slot_map.h"), gen_slot_map(slots))


if __name__ == "__main__":
    main()
