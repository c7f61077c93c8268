#!/usr/bin/env python3
"""The slot-list generator: the fragments (central and the components' own)
and their entry ranges, the 68k tables (the positions the lock records and
the ones new rows take, the fixed points of the user interface's read and
write), the registers column and the lock of released rows."""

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
    def test_new_rows_take_the_next_positions_in_entry_order(self):
        slots, _ = parse_text(BASE + RUNTIME + UI + "5500 int late_op(int x)\n6990 int last_op(int x)\n")
        positions, entry_pos = gen_slots.m68k_layout(slots)
        # Without a lock every row is new: from position 4 on, variadic
        # forms left out, the fixed points at their own positions.
        self.assertEqual({5: 4, 7: 5, 300: 6, 302: 7, 304: 8, 5500: 9, 6990: 10, 2511: 2506, 2512: 2507}, entry_pos)
        self.assertEqual(300, positions[6])
        self.assertIsNone(positions[11])

    def test_new_rows_follow_the_highest_locked_position_into_the_second_table(self):
        slots, _ = parse_text(BASE + "40 int a(int x)\n41 int b(int x)\n42 int c(int x)\n")
        t1 = gen_slots.TABLE1
        lock = {5: gen_slots.LockRow(5, "RegisterTaskTagList", str(t1 - 2), "d0", "", "lock:1")}
        positions, entry_pos = gen_slots.m68k_layout(slots, lock)
        self.assertEqual(t1 - 2, entry_pos[5])
        # The first four entries of the second table stay empty.
        self.assertEqual([t1 - 1, t1 + 4, t1 + 5, t1 + 6], [entry_pos[e] for e in (7, 40, 41, 42)])
        for i in range(4):
            self.assertIsNone(positions[t1 + i])

    def test_a_row_beyond_the_last_position_is_refused(self):
        last = gen_slots.TABLE1 + gen_slots.TABLE2 - 1
        with tempfile.TemporaryDirectory() as d:
            write_fragments(os.path.join(d, "slots"), {"01-test.list": WHOLE + BASE})
            with open(os.path.join(d, "lock"), "w") as f:
                f.write("5\tRegisterTaskTagList\t%d\td0\tint RegisterTaskTagList(const struct TagItem *tags)\n"
                        % last)
            r = subprocess.run([sys.executable, os.path.join(TOOLS, "gen_slots.py"), "--slots",
                                os.path.join(d, "slots"), "--lock", os.path.join(d, "lock")],
                               capture_output=True, text=True)
        self.assertNotEqual(0, r.returncode)
        self.assertIn("entries [7] have no 68k position", r.stderr)

    def test_fixed_points_hold(self):
        slots, _ = parse_text(BASE + RUNTIME + UI)
        _, entry_pos = gen_slots.m68k_layout(slots)
        self.assertTrue(gen_slots.m68k_check_fixed(slots, entry_pos))
        self.assertEqual(2506, entry_pos[2511])
        self.assertEqual(2507, entry_pos[2512])

    def test_fixed_points_wait_for_both_entries(self):
        slots, _ = parse_text(BASE + UI.splitlines()[1] + "\n")
        _, entry_pos = gen_slots.m68k_layout(slots)
        self.assertFalse(gen_slots.m68k_check_fixed(slots, entry_pos))
        self.assertEqual(2506, entry_pos[2511])

    def test_more_variadic_forms_below_the_fixed_points_keep_them(self):
        extra = ("400 int extra_list(int a, va_list ap)\n"
                 "401 int extra(int a, ...) => extra_list\n")
        slots, _ = parse_text(BASE + RUNTIME + extra + UI)
        _, entry_pos = gen_slots.m68k_layout(slots)
        self.assertTrue(gen_slots.m68k_check_fixed(slots, entry_pos))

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
             {"01-frame.list": "range 9990 10000\n"}, "beyond the table"),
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
                                "--lock", os.path.join(slots_dir, "released.lock"), "--out", d],
                               capture_output=True, text=True)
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

    def read_lock_rows(self, d):
        with open(os.path.join(d, "released.lock")) as f:
            return [l for l in f.read().splitlines() if not l.startswith("#")]

    def positions(self, d):
        """entry -> 68k position, from the generated slot68k_map.h."""
        with open(os.path.join(d, "out", "include", "dravik", "slot68k_map.h")) as f:
            return {int(m.group(1)): int(m.group(2)) for m in re.finditer(r"^    \{(\d+), (\d+), ", f.read(), re.M)}

    def test_changed_or_missing_released_rows_are_refused(self):
        released = self.released()
        cases = (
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

    def test_faulty_locks_are_refused(self):
        def edit(text, entry, position):
            return re.sub(r"(?m)^(%d\t[^\t]*\t)\d+" % entry, r"\g<1>%d" % position, text)
        cases = (
            ("a position locked twice (two branches each took the next one)",
             lambda t: edit(t, 2900, 9), "68k position 9 is locked for entry 2900 (BIO_later) and entry 2700"),
            ("a position of the second table's empty head",
             lambda t: edit(t, 2900, gen_slots.TABLE1 + 1), "is not a 68k position a row may take"),
            ("a fixed point locked elsewhere",
             lambda t: edit(t, 2511, 3000), "entry 2511 must be 68k position 2506, is 3000"),
            ("a retired row without its position",
             lambda t: re.sub(r"(?m)^2900\t.*$", "2900\tBIO_later\tretired", t), "keeps its 68k position"),
        )
        with self.locked_dir() as d:
            lock = os.path.join(d, "released.lock")
            with open(lock) as f:
                good = f.read()
            for why, change, message in cases:
                with self.subTest(why):
                    with open(lock, "w") as f:
                        f.write(change(good))
                    r = self.run_with_lock(d, self.released())
                    self.assertNotEqual(0, r.returncode)
                    self.assertIn(message, r.stderr)

    def test_released_positions_come_from_the_lock(self):
        with self.locked_dir() as d:
            before = self.positions(d)
            lock = os.path.join(d, "released.lock")
            with open(lock) as f:
                text = f.read()
            # A position the lock records is the row's, whatever the order
            # of the entries gives.
            with open(lock, "w") as f:
                f.write(re.sub(r"(?m)^(2900\t[^\t]*\t)\d+", r"\g<1>4000", text))
            r = self.run_with_lock(d, self.released())
            self.assertEqual(0, r.returncode, r.stderr)
            self.assertEqual({**before, 2900: 4000}, self.positions(d))

    def test_a_new_variadic_form_in_a_low_block_moves_no_released_row(self):
        with self.locked_dir() as d:
            before = self.positions(d)
            top = max(before.values())
            grown = dict(self.released(), **{
                "02-runtime.list": self.RUNTIME_FRAGMENT + "310 int ERR_vnote(int a, va_list ap)\n"
                                   "311 int ERR_note(int a, ...) => ERR_vnote\n",
                "04-bio.list": self.BIO + "2750 int BIO_xprintf(BIO *b, const char *f, ...) => BIO_vprintf\n"})
            r = self.run_with_lock(d, grown, "--update-lock")
            self.assertEqual(0, r.returncode, r.stderr)
            after = self.positions(d)
            self.assertEqual(before, {e: p for e, p in after.items() if e in before})
            self.assertEqual({310: top + 1}, {e: p for e, p in after.items() if e not in before})
            rows = self.read_lock_rows(d)
            self.assertIn("311\tERR_note\t-\t-\tint ERR_note(int a, ...) => ERR_vnote", rows)
            self.assertIn("2750\tBIO_xprintf\t-\t-\tint BIO_xprintf(BIO *b, const char *f, ...) => BIO_vprintf",
                          rows)
            r = self.run_with_lock(d, grown, "--check-locked")
            self.assertEqual(0, r.returncode, r.stderr)

    def test_a_new_block_between_released_ones_grows_after_the_last_position(self):
        with self.locked_dir() as d:
            before = self.positions(d)
            top = max(before.values())
            grown = dict(self.released(), **{
                "11-new.list": "range 1900 2499\nheader dravik/new.h\n"
                               "1900 int NEW_vop(int a, va_list ap)\n"
                               "1901 int NEW_op(int a, ...) => NEW_vop\n"
                               "1950 int NEW_other(void)\n"})
            r = self.run_with_lock(d, grown, "--update-lock")
            self.assertEqual(0, r.returncode, r.stderr)
            after = self.positions(d)
            self.assertEqual(before, {e: p for e, p in after.items() if e in before})
            self.assertEqual({1900: top + 1, 1950: top + 2}, {e: p for e, p in after.items() if e not in before})
            self.assertIn("1950\tNEW_other\t%d\tnone\tint NEW_other(void)" % (top + 2), self.read_lock_rows(d))

    def test_new_rows_only_add_to_the_lock(self):
        with self.locked_dir() as d:
            lock = os.path.join(d, "released.lock")
            with open(lock) as f:
                before = f.read()
            top = max(self.positions(d).values())
            grown = dict(self.released(), **{"04-bio.list": self.BIO + "2950 int BIO_newer(BIO *b)\n"
                                             "2960 int BIO_nprintf(BIO *b, const char *f, ...) => BIO_vprintf\n"})
            r = self.run_with_lock(d, grown, "--check-locked")
            self.assertNotEqual(0, r.returncode)
            self.assertIn("2 rows are not in", r.stderr)
            r = self.run_with_lock(d, grown)
            self.assertEqual(0, r.returncode, r.stderr)  # a new row builds before it is locked
            r = self.run_with_lock(d, grown, "--update-lock")
            self.assertEqual(0, r.returncode, r.stderr)
            with open(lock) as f:
                after = f.read()
            self.assertEqual(sorted(before.splitlines() + ["2950\tBIO_newer\t%d\td0\tint BIO_newer(BIO *b)" % (top + 1),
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
            top = max(self.positions(d).values())
            # The retired row holds the highest position: a new row does not
            # take it.
            with open(lock, "w") as f:
                f.write(re.sub(r"(?m)^2900\t.*$", "2900\tBIO_later\t%d\tretired" % (top + 5), text))
            retired = dict(self.released(), **{"04-bio.list": self.BIO.replace("2900 int BIO_later(BIO *b)\n", "")
                                               + "2910 int BIO_then(BIO *b)\n"})
            r = self.run_with_lock(d, retired, "--update-lock")
            self.assertEqual(0, r.returncode, r.stderr)
            self.assertEqual(top + 6, self.positions(d)[2910])
            self.assertIn("2900\tBIO_later\t%d\tretired" % (top + 5), self.read_lock_rows(d))
            reused = dict(retired, **{"04-bio.list": self.BIO.replace("BIO_later", "BIO_other")})
            r = self.run_with_lock(d, reused)
            self.assertNotEqual(0, r.returncode)
            self.assertIn("entry 2900 was retired (BIO_later)", r.stderr)


class Components(unittest.TestCase):
    """Fragments a component keeps in its own folder: <folder>/slots.list
    below crypto/, providers/ or src/, beside the central ones."""

    SCRATCH = ("range 6990 6999\n"
               "header dravik/scratch.h\n"
               "6990 int SCRATCH_op(const unsigned char *in, size_t len)\n")

    def tree(self, d, components):
        write_fragments(os.path.join(d, "src", "slots"), {"01-frame.list": Lock.FRAME,
                                                          "00-interface.list": "header dravik/a.h\n"})
        for path, text in components.items():
            write_fragments(os.path.join(d, os.path.dirname(path)), {os.path.basename(path): text})

    def run_tree(self, d, *args):
        return subprocess.run([sys.executable, os.path.join(TOOLS, "gen_slots.py"), "--slots",
                               os.path.join(d, "src", "slots"), "--components", d,
                               "--lock", os.path.join(d, "src", "slots", "released.lock"),
                               "--out", os.path.join(d, "out")] + list(args), capture_output=True, text=True)

    def test_a_component_fragment_joins_the_list(self):
        with tempfile.TemporaryDirectory() as d:
            self.tree(d, {"crypto/scratch/slots.list": self.SCRATCH,
                          "providers/extra/slots.list": "range 5810 5819\nheader dravik/extra.h\n"
                                                        "5810 int EXTRA_op(void)\n"})
            r = self.run_tree(d, "--update-lock")
            self.assertEqual(0, r.returncode, r.stderr)
            with open(os.path.join(d, "out", "include", "dravik", "interface.h")) as f:
                header = f.read()
            # The components' headers follow the central ones, in path order.
            self.assertRegex(header, r'"dravik/a.h"\n#include "dravik/scratch.h"\n#include "dravik/extra.h"\n')
            self.assertIn("int (*SCRATCH_op)(struct DravikIFace *Self, const unsigned char *in, size_t len);", header)
            with open(os.path.join(d, "src", "slots", "released.lock")) as f:
                rows = f.read()
            self.assertRegex(rows, r"(?m)^6990\tSCRATCH_op\t\d+\td0,d1\t")
            self.assertRegex(rows, r"(?m)^5810\tEXTRA_op\t\d+\tnone\t")
            r = self.run_tree(d, "--check-locked")
            self.assertEqual(0, r.returncode, r.stderr)
            # A component taken away leaves its locked row without a list row.
            os.remove(os.path.join(d, "providers", "extra", "slots.list"))
            r = self.run_tree(d)
            self.assertIn("entry 5810 (EXTRA_op) is released but the list has no row for it", r.stderr)

    def test_a_component_fragment_keeps_to_its_ranges(self):
        cases = (
            ("a range over a central fragment's", "range 2590 2600\n", "overlaps range 2500 2599"),
            ("an entry outside its own ranges", self.SCRATCH + "5811 int SCRATCH_other(void)\n",
             "outside this fragment's ranges (6990-6999)"),
        )
        for why, text, message in cases:
            with self.subTest(why), tempfile.TemporaryDirectory() as d:
                self.tree(d, {"crypto/scratch/slots.list": text})
                r = self.run_tree(d)
                self.assertNotEqual(0, r.returncode)
                self.assertIn(message, r.stderr)

    def test_the_checked_in_tree_grows_in_a_free_block_and_by_a_variadic_form(self):
        # The tree's own list and lock with the scratch component in its
        # block 6990-6999 (the walk-through's) and a variadic form in a low
        # block: no released row moves.
        root = os.path.join(TOOLS, "..")
        with tempfile.TemporaryDirectory() as d:
            shutil.copytree(os.path.join(root, "src", "slots"), os.path.join(d, "src", "slots"))
            # The components' own fragments come along: their rows are locked too.
            for top in ("crypto", "providers", "src"):
                for folder, _, files in os.walk(os.path.join(root, top)):
                    if "slots.list" in files and os.path.realpath(folder) != os.path.realpath(
                            os.path.join(root, "src", "slots")):
                        rel = os.path.relpath(folder, root)
                        os.makedirs(os.path.join(d, rel), exist_ok=True)
                        shutil.copy(os.path.join(folder, "slots.list"), os.path.join(d, rel, "slots.list"))
            run = lambda *a: subprocess.run(  # noqa: E731
                [sys.executable, os.path.join(TOOLS, "gen_slots.py"), "--slots", os.path.join(d, "src", "slots"),
                 "--components", d, "--lock", os.path.join(d, "src", "slots", "released.lock"),
                 "--out", os.path.join(d, "out")] + list(a), capture_output=True, text=True)
            r = run()
            self.assertEqual(0, r.returncode, r.stderr)
            before = Lock.positions(self, d)
            with open(os.path.join(d, "src", "slots", "02-runtime.list"), "a") as f:
                f.write("43 int CRYPTO_vnote(int a, va_list ap)\n44 int CRYPTO_note(int a, ...) => CRYPTO_vnote\n")
            write_fragments(os.path.join(d, "crypto", "scratch"), {"slots.list": (
                "range 6990 6999\nheader dravik/scratch.h\n"
                "6990 int SCRATCH_vop(int a, va_list ap)\n6991 int SCRATCH_op(int a, ...) => SCRATCH_vop\n")})
            r = run("--update-lock")
            self.assertEqual(0, r.returncode, r.stderr)
            after = Lock.positions(self, d)
            self.assertEqual(before, {e: p for e, p in after.items() if e in before})
            top = max(before.values())
            self.assertEqual({43: top + 1, 6990: top + 2}, {e: p for e, p in after.items() if e not in before})


if __name__ == "__main__":
    unittest.main()
