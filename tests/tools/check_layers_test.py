#!/usr/bin/env python3
"""The layering check on planted trees: components placed by their
declarations (a folder's default, LAYER, HEADERS, LAYER_FOR), a low layer
including a high one, the same through a declared hook, a file on no layer,
an unknown layer, a hook nobody uses; and the call check over planted
objects (read by a stand-in nm): a call up refused, a call hook and a
pending call let through, a pending call that went refused."""

import atexit
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "ci", "check-layers.py")

MAP = """# layers

## 1. frame

## 2. runtime

## 3. frontends

```defaults
crypto/ frontends
src/ frame
generated/ frame
```

```hooks
{hooks}
```

```call-hooks
{call_hooks}
```

```calls-pending
{pending}
```
"""

BASE = {
    "crypto/CMakeLists.txt": "vnr_component(runtime SOURCES mem.cpp\n  LAYER runtime HEADERS internal/mem*.h)\n",
    "crypto/mem.cpp": '#include "internal/mem.h"\n',
    "include/internal/mem.h": "#pragma once\n",
    "crypto/evp/CMakeLists.txt": ("# the front ends\nvnr_component(evp SOURCES digest.cpp\n"
                                  "  PART RANDOM 5 vnr_rand_new vnr_rand_free 3 2 required\n"
                                  "  HEADERS internal/evp*.h)\n"),
    "crypto/evp/digest.cpp": '#include "internal/evp.h"\n',
    "include/internal/evp.h": '#pragma once\n#include "internal/mem.h"\n',
    "src/frame.cpp": "\n",
    "src/CMakeLists.txt": "vnr_layer_headers(frame HEADERS internal/area.h)\n",
    "include/internal/area.h": "#pragma once\n",
}

# A stand-in for nm -P -A: each planted object holds its nm lines.
FAKE_NM = """#!{python}
import sys
for path in sys.argv[1:]:
    if path.startswith("-"):
        continue
    with open(path) as f:
        for line in f.read().splitlines():
            print(path + ": " + line)
"""


class Tree:
    def __init__(self, files, hooks="", call_hooks="", pending=""):
        self.root = tempfile.mkdtemp()
        atexit.register(shutil.rmtree, self.root, True)
        files = dict(files)
        files["LAYERS.md"] = MAP.format(hooks=hooks, call_hooks=call_hooks, pending=pending)
        for path, text in files.items():
            self.write(path, text)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
        return full

    def check(self, *args):
        return subprocess.run([sys.executable, CHECK, "--root", self.root] + list(args),
                              capture_output=True, text=True)

    def where(self):
        return dict(line.split() for line in self.check("--where").stdout.splitlines())

    def objects(self, objs):
        """Plants a build tree: {source: nm lines} as the objects of vnr_objs."""
        build = os.path.join(self.root, "build")
        paths = []
        for src, lines in objs.items():
            rel = "../" + src if not src.startswith("src/") else src[len("src/"):]
            rel = rel.replace("../", "__/")
            paths.append(self.write(f"build/src/CMakeFiles/vnr_objs.dir/./{rel}.o", textwrap.dedent(lines)))
        self.write("build/vnr_objs.list", "\n".join(paths) + "\n")
        nm = self.write("build/fake-nm", FAKE_NM.format(python=sys.executable))
        os.chmod(nm, os.stat(nm).st_mode | stat.S_IEXEC)
        return build, nm

    def calls(self, objs, *args):
        build, nm = self.objects(objs)
        return self.check("--calls", build, "--nm", nm, *args)


# The runtime calls the front end's vnr_evp_up; the front end calls down.
OBJS = {
    "crypto/mem.cpp": "VNR_malloc T 0 10\nvnr_evp_up U\n",
    "crypto/evp/digest.cpp": "vnr_evp_up T 0 10\n_Z12vnr_rand_newv T 10 10\nVNR_malloc U\ninline_fn W 0 4\n",
    "src/frame.cpp": "inline_fn U\n",
}


class IncludeCheckTest(unittest.TestCase):
    def assertPlaced(self, tree, layers):
        """The tree passes, with these files on these layers."""
        r = tree.check()
        self.assertEqual(0, r.returncode, r.stdout)
        where = tree.where()
        self.assertEqual(layers, {path: where.get(path) for path in layers})

    def test_components_on_their_layers_including_down_pass(self):
        self.assertPlaced(Tree(BASE), {"crypto/mem.cpp": "runtime",  # LAYER
                                       "crypto/evp/digest.cpp": "frontends",  # the folder's default
                                       "include/internal/mem.h": "runtime",  # HEADERS
                                       "include/internal/area.h": "frame"})  # vnr_layer_headers

    def test_a_new_component_needs_no_central_edit(self):
        files = dict(BASE, **{"crypto/scratch/CMakeLists.txt": "vnr_component(scratch SOURCES s.cpp\n"
                                                              "  HEADERS dravik/scratch.h)\n",
                              "crypto/scratch/s.cpp": '#include "dravik/scratch.h"\n#include "internal/mem.h"\n',
                              "crypto/scratch/s_local.h": "#pragma once\n",
                              "include/dravik/scratch.h": "#pragma once\n"})
        r = Tree(files).check()
        self.assertEqual(0, r.returncode, r.stdout)

    def test_a_low_layer_including_a_high_one_fails(self):
        r = Tree(dict(BASE, **{"crypto/mem.cpp": '#include "internal/mem.h"\n  #  include "internal/evp.h"\n'})).check()
        self.assertEqual(1, r.returncode)
        self.assertIn("crypto/mem.cpp:2: includes include/internal/evp.h", r.stdout)
        self.assertIn("2. runtime reaches up to 3. frontends", r.stdout)

    def test_a_header_including_upward_fails_too(self):
        r = Tree(dict(BASE, **{"include/internal/mem.h": '#include "internal/evp.h"\n'})).check()
        self.assertEqual(1, r.returncode)
        self.assertIn("include/internal/mem.h:1: includes include/internal/evp.h", r.stdout)

    def test_a_declared_hook_lets_it_through_and_an_unused_one_fails(self):
        hook = "crypto/mem.cpp -> include/internal/evp.h   callback: a planted hook"
        r = Tree(dict(BASE, **{"crypto/mem.cpp": '#include "internal/evp.h"\n'}), hooks=hook).check()
        self.assertEqual(0, r.returncode, r.stdout)
        r = Tree(BASE, hooks=hook).check()
        self.assertEqual(1, r.returncode)
        self.assertIn("is used by no include", r.stdout)

    def test_layer_for_moves_a_file_and_a_header(self):
        files = dict(BASE, **{"crypto/evp/CMakeLists.txt": "vnr_component(evp SOURCES digest.cpp low.cpp\n"
                                                           "  HEADERS internal/evp*.h\n"
                                                           "  LAYER_FOR runtime low.cpp internal/evp_low.h)\n",
                              "crypto/evp/low.cpp": '#include "internal/evp_low.h"\n',
                              "include/internal/evp_low.h": "#pragma once\n"})
        self.assertPlaced(Tree(files), {"crypto/evp/low.cpp": "runtime", "include/internal/evp_low.h": "runtime",
                                        "include/internal/evp.h": "frontends"})

    def test_a_stand_in_and_its_header_stand_on_its_owners_layer(self):
        files = dict(BASE, **{"crypto/standin/CMakeLists.txt": "vnr_component(standin SOURCES ${GLOBBED})\n",
                              "crypto/standin/low.cpp": "// A stand-in.\n//\n// Owner: crypto/low/\n// Layer: runtime\n",
                              "crypto/standin/high.cpp": "// A stand-in.\n//\n// Owner: crypto/high/\n",
                              "include/internal/low.h": "// Stand-in header: crypto/standin/low.cpp\n#pragma once\n"})
        self.assertPlaced(Tree(files), {"crypto/standin/low.cpp": "runtime", "include/internal/low.h": "runtime",
                                        "crypto/standin/high.cpp": "frontends"})  # no Layer line: its folder's
        files["crypto/standin/low.cpp"] = "// Owner: crypto/low/\n// Layer: runtim\n"
        r = Tree(files).check()
        self.assertEqual(1, r.returncode)
        self.assertIn("crypto/standin/low.cpp:2: names an unknown layer 'runtim'", r.stdout)

    def test_misplacements_fail(self):
        cases = {
            "unknown layer": ({"crypto/CMakeLists.txt": "vnr_component(runtime SOURCES mem.cpp\n"
                                                        "  LAYER runtme HEADERS internal/mem*.h)\n"},
                              "names an unknown layer 'runtme'"),
            "header claimed by none": ({"include/internal/stray.h": "#pragma once\n"},
                                       "include/internal/stray.h: on no layer"),
            "claim of nothing": ({"src/CMakeLists.txt": "vnr_layer_headers(frame HEADERS internal/area.h internal/gone.h)\n"},
                                 "HEADERS internal/gone.h of frame places no file"),
            "header claimed twice": ({"src/CMakeLists.txt": "vnr_layer_headers(frame HEADERS internal/area.h internal/mem*.h)\n"},
                                     "include/internal/mem.h: placed twice alike"),
            "file in no folder": ({"platform/exec.cpp": "\n"}, "platform/exec.cpp: on no layer"),
        }
        for what, (extra, message) in cases.items():
            with self.subTest(what):
                r = Tree(dict(BASE, **extra)).check()
                self.assertEqual(1, r.returncode, r.stdout)
                self.assertIn(message, r.stdout)


class CallCheckTest(unittest.TestCase):
    def test_a_call_up_fails_and_names_the_files_and_symbols(self):
        r = Tree(BASE).calls(OBJS)
        self.assertEqual(1, r.returncode, r.stdout)
        self.assertIn("crypto/mem.cpp -> crypto/evp/digest.cpp: vnr_evp_up", r.stdout)
        # The weak definition of an inline is no call: the frame's use of it is not seen.
        self.assertNotIn("src/frame.cpp ->", r.stdout)

    def test_a_pending_pair_passes_and_one_that_went_fails(self):
        pending = "crypto/mem.cpp -> crypto/evp/digest.cpp   planted: to be a hook"
        r = Tree(BASE, pending=pending).calls(OBJS)
        self.assertEqual(0, r.returncode, r.stdout)
        objs = dict(OBJS, **{"crypto/mem.cpp": "VNR_malloc T 0 10\n"})
        r = Tree(BASE, pending=pending).calls(objs)
        self.assertEqual(1, r.returncode)
        self.assertIn("the pending call crypto/mem.cpp -> crypto/evp/digest.cpp no longer occurs", r.stdout)

    def test_call_hooks_let_through_what_they_name(self):
        objs = dict(OBJS, **{"crypto/mem.cpp": "VNR_malloc T 0 10\n",
                             "generated/src/slots_table.cpp": "vnr_evp_up U\nVNR_malloc U\n"})
        r = Tree(BASE).calls(objs)
        self.assertEqual(1, r.returncode)
        self.assertIn("generated/src/slots_table.cpp -> crypto/evp/digest.cpp: vnr_evp_up", r.stdout)
        hook = "generated/src/slots_table.cpp -> *   slot table: planted"
        r = Tree(BASE, call_hooks=hook).calls(objs)
        self.assertEqual(0, r.returncode, r.stdout)
        # A hook by names: the PART rows' constructor lets only it through.
        objs = dict(OBJS, **{"crypto/mem.cpp": "VNR_malloc T 0 10\n_Z12vnr_rand_newv U\nvnr_evp_up U\n"})
        r = Tree(BASE, call_hooks="crypto/mem.cpp -> *:{parts}   part table: planted").calls(objs)
        self.assertEqual(1, r.returncode)
        self.assertIn("crypto/mem.cpp -> crypto/evp/digest.cpp: vnr_evp_up  (", r.stdout)
        self.assertNotIn("vnr_rand_new", r.stdout)

    def test_print_pending_keeps_the_reasons_and_marks_a_new_pair(self):
        objs = dict(OBJS, **{"src/frame.cpp": "vnr_evp_up U\n"})
        pending = "crypto/mem.cpp -> crypto/evp/digest.cpp   planted: the PKCS#8 case  # a comment"
        r = Tree(BASE, pending=pending).calls(objs, "--print-pending")
        self.assertEqual(0, r.returncode, r.stdout)
        self.assertEqual(["crypto/mem.cpp -> crypto/evp/digest.cpp   planted: the PKCS#8 case",
                          "src/frame.cpp -> crypto/evp/digest.cpp   (why it calls up: to be written)"],
                         r.stdout.splitlines())

    def test_graph_counts_the_calls_between_layers(self):
        r = Tree(BASE, pending="crypto/mem.cpp -> crypto/evp/digest.cpp   planted").calls(OBJS, "--graph")
        self.assertEqual(0, r.returncode, r.stdout)
        self.assertIn("2. runtime -> 3. frontends: 1  (pending)", r.stdout)
        self.assertIn("3. frontends -> 2. runtime: 1", r.stdout)


if __name__ == "__main__":
    unittest.main()
