#!/usr/bin/env python3
"""The generator's 68k tables: the mapping of positions to entries, the
fixed points of the user interface's read and write, and the registers
column of the slot list."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)
import gen_slots  # noqa: E402


def parse_text(text):
    with tempfile.NamedTemporaryFile("w", suffix=".list", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        return gen_slots.parse(path)
    finally:
        os.unlink(path)


def run_generator(text):
    with tempfile.TemporaryDirectory() as d:
        lst = os.path.join(d, "slots.list")
        with open(lst, "w") as f:
            f.write(text)
        return subprocess.run([sys.executable, os.path.join(TOOLS, "gen_slots.py"), "--list", lst,
                               "--out", os.path.join(d, "out")], capture_output=True, text=True)


BASE = """
5 int RegisterTaskTagList(const struct TagItem *tags)
6 int RegisterTaskTags(Tag tag1, ...) => RegisterTaskTagList
7 int UnregisterTaskTagList(const struct TagItem *tags)
8 int UnregisterTaskTags(Tag tag1, ...) => UnregisterTaskTagList
"""

RUNTIME = """
300 void ERR_vset_reason(int lib, int reason, const char *fmt, va_list args)
301 void ERR_set_reason(int lib, int reason, const char *fmt, ...) => ERR_vset_reason
302 void ERR_attach_texts_list(int num, va_list args)
303 void ERR_attach_texts(int num, ...) => ERR_attach_texts_list
304 int BIO_vsnprintf(char *buf, size_t n, const char *format, va_list args)
305 int BIO_snprintf(char *buf, size_t n, const char *format, ...) => BIO_vsnprintf
"""

UI = """
2511 int ui_dravik_read(UI *ui, UI_STRING *uis) 68k(a0,a1)
2512 int ui_dravik_write(UI *ui, UI_STRING *uis) 68k(a0,a1)
"""


class Mapping(unittest.TestCase):
    def test_positions_follow_the_entries_without_the_variadic_forms(self):
        slots, _ = parse_text(BASE + RUNTIME + UI + "5500 int late_op(int x)\n6990 int last_op(int x)\n")
        positions, entry_pos = gen_slots.m68k_layout(slots)
        self.assertEqual(4, entry_pos[4])
        self.assertEqual(5, entry_pos[5])
        self.assertEqual(6, entry_pos[7])
        self.assertNotIn(6, entry_pos)
        self.assertNotIn(301, entry_pos)
        self.assertEqual(300 - 2, entry_pos[300])
        self.assertEqual(302 - 3, entry_pos[302])
        # The second table continues after its four empty entries.
        t1 = gen_slots.TABLE1
        last_in_first = positions[t1 - 1]
        self.assertEqual(last_in_first + 1, positions[t1 + 4])
        for i in range(4):
            self.assertIsNone(positions[t1 + i])
        self.assertGreater(entry_pos[5500], t1)
        self.assertEqual(entry_pos[5500] - entry_pos[5499], 1)
        self.assertLess(entry_pos[6990], t1 + gen_slots.TABLE2)

    def test_fixed_points_hold_with_the_five_variadic_forms(self):
        slots, _ = parse_text(BASE + RUNTIME + UI)
        _, entry_pos = gen_slots.m68k_layout(slots)
        self.assertTrue(gen_slots.m68k_check_fixed(slots, entry_pos))
        self.assertEqual(2506, entry_pos[2511])
        self.assertEqual(2507, entry_pos[2512])

    def test_fixed_points_wait_for_the_runtime_forms(self):
        slots, _ = parse_text(BASE + UI)
        _, entry_pos = gen_slots.m68k_layout(slots)
        self.assertFalse(gen_slots.m68k_check_fixed(slots, entry_pos))

    def test_a_sixth_variadic_form_below_the_fixed_points_is_refused(self):
        extra = ("400 int extra_list(int a, va_list ap)\n"
                 "401 int extra(int a, ...) => extra_list\n")
        r = run_generator(BASE + RUNTIME + extra + UI)
        self.assertNotEqual(0, r.returncode)
        self.assertIn("exactly 5 variadic", r.stderr)

    def test_the_generator_writes_both_tables(self):
        r = run_generator(BASE + RUNTIME + UI)
        self.assertEqual(0, r.returncode, r.stderr)


class Registers(unittest.TestCase):
    def test_default_rule_takes_d0_to_d7_then_a0(self):
        params = ", ".join("int p%d" % i for i in range(10))
        slots, _ = parse_text(BASE + "30 int many(%s)\n" % params)
        self.assertEqual(["d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0", "a1"], slots[30].regs)

    def test_explicit_registers(self):
        slots, _ = parse_text(BASE + "30 int two(const char *s, int n) 68k(a0, d0)\n")
        self.assertEqual(["a0", "d0"], slots[30].regs)

    def test_bad_register_columns_are_refused(self):
        for line, why in (("30 int two(const char *s, int n) 68k(a0)\n", "1 68k registers for 2"),
                     ("30 int two(const char *s, int n) 68k(a0,a6)\n", "a6 is not"),
                     ("30 int two(const char *s, int n) 68k(d1,d1)\n", "named twice"),
                     ("30 int v_list(int a, va_list ap)\n31 int v(int a, ...) => v_list 68k(d0)\n",
                      "variadic form has no 68k")):
            r = run_generator(BASE + line)
            self.assertNotEqual(0, r.returncode, line)
            self.assertIn(why, r.stderr)


if __name__ == "__main__":
    unittest.main()
