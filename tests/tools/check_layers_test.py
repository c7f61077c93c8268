#!/usr/bin/env python3
"""The layering check on planted trees: a low layer including a high one, the
same through a declared hook, a file on no layer and a hook nobody uses."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "ci", "check-layers.py")

MAP = """# layers

## 1. runtime

```files
crypto/mem.cpp
include/internal/mem.h
```

## 2. front ends

```files
crypto/evp/
include/internal/evp*.h
```

```hooks
{hooks}
```
"""


class Tree:
    def __init__(self, files, hooks=""):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        files = dict(files)
        files["LAYERS.md"] = MAP.format(hooks=hooks)
        for path, text in files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)

    def check(self):
        return subprocess.run([sys.executable, CHECK, "--root", self.root], capture_output=True, text=True)


BASE = {
    "include/internal/mem.h": "#pragma once\n",
    "include/internal/evp.h": '#pragma once\n#include "internal/mem.h"\n',
    "crypto/evp/digest.cpp": '#include "internal/evp.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def test_downward_includes_pass(self):
        r = Tree(dict(BASE, **{"crypto/mem.cpp": '#include "internal/mem.h"\n'})).check()
        self.assertEqual(0, r.returncode, r.stdout)

    def test_a_low_layer_including_a_high_one_fails(self):
        r = Tree(dict(BASE, **{"crypto/mem.cpp": '#include "internal/mem.h"\n  #  include "internal/evp.h"\n'})).check()
        self.assertEqual(1, r.returncode)
        self.assertIn("crypto/mem.cpp:2: includes include/internal/evp.h", r.stdout)
        self.assertIn("1. runtime reaches up to 2. front ends", r.stdout)

    def test_a_declared_hook_lets_it_through(self):
        tree = Tree(dict(BASE, **{"crypto/mem.cpp": '#include "internal/evp.h"\n'}),
                    hooks="crypto/mem.cpp -> include/internal/evp.h   callback: a planted hook")
        r = tree.check()
        self.assertEqual(0, r.returncode, r.stdout)

    def test_a_hook_no_include_uses_fails(self):
        tree = Tree(dict(BASE, **{"crypto/mem.cpp": "\n"}),
                    hooks="crypto/mem.cpp -> include/internal/evp.h   callback: no longer used")
        r = tree.check()
        self.assertEqual(1, r.returncode)
        self.assertIn("is used by no include", r.stdout)

    def test_a_file_on_no_layer_fails(self):
        r = Tree(dict(BASE, **{"crypto/mem.cpp": "\n", "crypto/bn/bn_lib.cpp": "\n"})).check()
        self.assertEqual(1, r.returncode)
        self.assertIn("crypto/bn/bn_lib.cpp: on no layer", r.stdout)

    def test_a_header_including_upward_fails_too(self):
        files = dict(BASE, **{"crypto/mem.cpp": "\n", "include/internal/mem.h": '#include "internal/evp.h"\n'})
        r = Tree(files).check()
        self.assertEqual(1, r.returncode)
        self.assertIn("include/internal/mem.h:1: includes include/internal/evp.h", r.stdout)


if __name__ == "__main__":
    unittest.main()
