#!/usr/bin/env python3
"""The slot-list generator: the fragments and their entry ranges, the 68k
tables (the mapping of positions to entries, the fixed points of the user
interface's read and write) and the registers column."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)
import gen_slots  # noqa: E402


# The tests' lists are one fragment that may use every entry.
WHOLE = "range 5 6999\n"


def write_fragments(d, fragments):
    os.makedirs(d, exist_ok=True)
    for name, text in fragments.items():
        with open(os.path.join(d, name), "w") as f:
            f.write(text)


def parse_fragments(fragments):
    with tempfile.TemporaryDirectory() as d:
        write_fragments(d, fragments)
        return gen_slots.parse(d)


def parse_text(text):
    return parse_fragments({"01-test.list": WHOLE + text})


def run_fragments(fragments):
    with tempfile.TemporaryDirectory() as d:
        slots = os.path.join(d, "slots")
        write_fragments(slots, fragments)
        return subprocess.run([sys.executable, os.path.join(TOOLS, "gen_slots.py"), "--slots", slots,
                               "--out", os.path.join(d, "out")], capture_output=True, text=True)


def run_generator(text):
    return run_fragments({"01-test.list": WHOLE + text})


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


class Fragments(unittest.TestCase):
    FRAME = "range 5 8\nrange 2500 2599\n" + BASE + UI
    RUNTIME_FRAGMENT = "range 300 399\n" + RUNTIME

    def test_fragments_are_read_in_entry_order_with_their_headers(self):
        slots, headers = parse_fragments({
            "00-interface.list": "header dravik/a.h\n",
            "02-runtime.list": "header dravik/c.h\n" + self.RUNTIME_FRAGMENT,
            "01-frame.list": "header dravik/b.h\n" + self.FRAME})
        self.assertEqual(["dravik/a.h", "dravik/b.h", "dravik/c.h"], headers)
        self.assertEqual([5, 6, 7, 8, 300, 301, 302, 303, 304, 305, 2511, 2512], sorted(slots))

    def test_faulty_fragment_sets_are_refused(self):
        cases = (
            ("an entry outside its fragment's ranges",
             {"01-frame.list": self.FRAME + "2600 int stray(int x)\n"}, "outside this fragment's ranges"),
            ("a fragment without ranges",
             {"01-frame.list": BASE}, "outside this fragment's ranges (none)"),
            ("overlapping ranges of two fragments",
             {"01-frame.list": self.FRAME, "02-runtime.list": "range 2590 2700\n"}, "overlaps range 2500 2599"),
            ("overlapping ranges of one fragment",
             {"01-frame.list": "range 2550 2560\n" + self.FRAME}, "overlaps"),
            ("one entry twice",
             {"01-frame.list": self.FRAME + "2520 int once(int x)\n2520 int twice(int x)\n"},
             "entry 2520 is already taken by once"),
            ("one name at two entries",
             {"01-frame.list": self.FRAME, "02-runtime.list": "range 300 399\n300 int RegisterTaskTagList(int x)\n"},
             "RegisterTaskTagList already has entry 5"),
            ("a badly named fragment",
             {"frame.list": self.FRAME}, "named NN-<component>.list"),
            ("a range beyond the table",
             {"01-frame.list": "range 6990 7000\n"}, "beyond the table"),
        )
        for why, fragments, message in cases:
            with self.subTest(why):
                r = run_fragments(fragments)
                self.assertNotEqual(0, r.returncode)
                self.assertIn(message, r.stderr)

    def test_the_checked_in_fragments_generate(self):
        slots_dir = os.path.join(TOOLS, "..", "src", "slots")
        with tempfile.TemporaryDirectory() as d:
            r = subprocess.run([sys.executable, os.path.join(TOOLS, "gen_slots.py"), "--slots", slots_dir,
                                "--out", d], capture_output=True, text=True)
        self.assertEqual(0, r.returncode, r.stderr)


class Lock(unittest.TestCase):
    """The lock of released rows: a released row never changes or moves."""

    FRAME = "range 5 8\nrange 2500 2599\n" + BASE + UI
    RUNTIME_FRAGMENT = "range 300 399\n" + RUNTIME
    BIO = ("range 2600 2999\n"
           "2700 int BIO_vprintf(BIO *b, const char *format, va_list args)\n"
           "2900 int BIO_later(BIO *b)\n")

    def released(self):
        return {"01-frame.list": self.FRAME, "02-runtime.list": self.RUNTIME_FRAGMENT, "04-bio.list": self.BIO}

    def run_with_lock(self, d, fragments, *args):
        slots = os.path.join(d, "slots")
        write_fragments(slots, fragments)
        return subprocess.run([sys.executable, os.path.join(TOOLS, "gen_slots.py"), "--slots", slots,
                               "--lock", os.path.join(d, "released.lock"), "--out", os.path.join(d, "out")]
                              + list(args), capture_output=True, text=True)

    def locked_dir(self):
        d = tempfile.TemporaryDirectory()
        r = self.run_with_lock(d.name, self.released(), "--update-lock")
        self.assertEqual(0, r.returncode, r.stderr)
        return d

    def test_changed_moved_or_missing_released_rows_are_refused(self):
        released = self.released()
        cases = (
            ("a variadic form added below released rows moves them",
             dict(released, **{"04-bio.list": self.BIO + "2750 int BIO_xprintf(BIO *b, const char *f, ...) => BIO_vprintf\n"}),
             "1 released rows would move (the new variadic forms at entries 2750 take no 68k position"),
            ("a changed prototype",
             dict(released, **{"04-bio.list": self.BIO.replace("BIO_later(BIO *b)", "BIO_later(const BIO *b)")}),
             "entry 2900 is released as 'int BIO_later(BIO *b)'"),
            ("changed registers",
             dict(released, **{"01-frame.list": self.FRAME.replace("68k(a0,a1)\n2512", "68k(a1,a0)\n2512")}),
             "the released 68k registers of ui_dravik_read are a0,a1"),
            ("a released row taken out",
             dict(released, **{"04-bio.list": self.BIO.replace("2900 int BIO_later(BIO *b)\n", "")}),
             "entry 2900 (BIO_later) is released but the list has no row for it"),
            ("a released row moved to another entry",
             dict(released, **{"04-bio.list": self.BIO.replace("2900 int BIO_later", "2901 int BIO_later")}),
             "entry 2900 (BIO_later) is released but the list has no row for it"),
        )
        with self.locked_dir() as d:
            for why, fragments, message in cases:
                with self.subTest(why):
                    shutil.rmtree(os.path.join(d, "out"), ignore_errors=True)
                    r = self.run_with_lock(d, fragments)
                    self.assertNotEqual(0, r.returncode)
                    self.assertIn(message, r.stderr)
                    self.assertFalse(os.path.exists(os.path.join(d, "out")), "generated despite the lock")
                    r = self.run_with_lock(d, fragments, "--update-lock")
                    self.assertNotEqual(0, r.returncode, "the lock was updated over a changed row")

    def test_new_rows_only_add_to_the_lock(self):
        with self.locked_dir() as d:
            lock = os.path.join(d, "released.lock")
            with open(lock) as f:
                before = f.read()
            grown = dict(self.released(), **{"04-bio.list": self.BIO + "2950 int BIO_newer(BIO *b)\n"
                                             "2960 int BIO_nprintf(BIO *b, const char *f, ...) => BIO_vprintf\n"})
            r = self.run_with_lock(d, grown, "--check-locked")
            self.assertNotEqual(0, r.returncode)
            self.assertIn("2 rows are not in", r.stderr)
            r = self.run_with_lock(d, grown)
            self.assertEqual(0, r.returncode, r.stderr)  # a new row above the released ones builds
            r = self.run_with_lock(d, grown, "--update-lock")
            self.assertEqual(0, r.returncode, r.stderr)
            with open(lock) as f:
                after = f.read()
            self.assertEqual(sorted(before.splitlines() + ["2950\tBIO_newer\t2945\td0\tint BIO_newer(BIO *b)",
                                                           "2960\tBIO_nprintf\t-\t-\t"
                                                           "int BIO_nprintf(BIO *b, const char *f, ...) => BIO_vprintf"]),
                             sorted(after.splitlines()))
            r = self.run_with_lock(d, grown, "--check-locked")
            self.assertEqual(0, r.returncode, r.stderr)

    def test_a_retired_entry_is_not_taken_again(self):
        with self.locked_dir() as d:
            lock = os.path.join(d, "released.lock")
            with open(lock) as f:
                text = f.read()
            with open(lock, "w") as f:
                f.write(re.sub(r"(?m)^2900\t.*$", "2900\tBIO_later\tretired", text))
            retired = dict(self.released(), **{"04-bio.list": self.BIO.replace("2900 int BIO_later(BIO *b)\n", "")})
            r = self.run_with_lock(d, retired)
            self.assertEqual(0, r.returncode, r.stderr)
            reused = dict(self.released(), **{"04-bio.list": self.BIO.replace("BIO_later", "BIO_other")})
            r = self.run_with_lock(d, reused)
            self.assertNotEqual(0, r.returncode)
            self.assertIn("entry 2900 was retired (BIO_later)", r.stderr)


if __name__ == "__main__":
    unittest.main()
