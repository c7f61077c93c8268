#!/usr/bin/env python3
"""check-layers.py [--root DIR] [--map FILE] [--graph] [--where]
       check-layers.py --calls BUILD_DIR [--graph] [--nm NM]

The library is built in layers, listed from the ground up in LAYERS.md at
the top of the tree: each layer a heading "## N. name" (one word).  The
components place the files:

  - a component (a vnr_component call in a CMakeLists.txt of crypto/,
    providers/, src/ or platform/) stands on the layer its LAYER keyword
    names, or else on the default of its folder (the block ```defaults of
    LAYERS.md: "folder/ layer", the longest folder that holds the
    component's folder wins);
  - a file of a component's folder (or of a folder below it that holds no
    component of its own) is on its component's layer; a file that one
    component of a shared folder lists in SOURCES is on that one's layer;
  - a header under include/ is on the layer of the component whose HEADERS
    claim it (patterns relative to include/, the most precise claim wins);
    a folder whose code is no component (the frame's src/) claims its
    headers with vnr_layer_headers(<owner> HEADERS ...);
  - LAYER_FOR <layer> <file>... in a component's declaration places some
    of its files (relative to its folder) or of its claimed headers
    (relative to include/) on another layer;
  - a stand-in (crypto/standin/: a file whose top comment names its
    "Owner:") stands on the layer its "Layer:" line names, its owner's, and
    a header no component claims whose first line is "// Stand-in header:
    <stand-in>" on that stand-in's layer;
  - a file in no component's folder is on its folder's default.

A file may include a file of its own layer or of a lower one.  This check
fails when

  - a source or header of the library (below crypto/, providers/, src/,
    platform/ and include/) is on no layer, is claimed twice on one
    precision, or a declaration names an unknown layer or no file;
  - a file includes a file of a higher layer, unless the block ```hooks
    declares that pair ("FROM -> TO  what the hook is"; FROM and TO are
    paths or patterns such as include/internal/bn*.h or crypto/evp/*);
  - a hook names a pair that no include uses any more.

--calls BUILD_DIR reads the built objects instead (BUILD_DIR/vnr_objs.list,
nm on each): each undefined symbol resolved against the object that
defines it, the pair of source files on their layers.  A call up a layer is
a finding ("FROM-file -> TO-file: symbols") unless the block ```call-hooks
declares the pair (FROM and TO are patterns; generated sources of the build
are named generated/...) or the block ```calls-pending lists it (the
up-calls being taken away; the list may only shrink: a listed pair that no
longer occurs is a finding too, as is a call hook no call uses).

--graph prints the includes (or, with --calls, the calls) between layers,
one line "from layer -> to layer: count", upward ones marked.  --where
prints each file's layer.  --calls BUILD_DIR --print-pending prints the
calls-pending block the build needs (after a merge or a move of files: the
reasons of the pairs listed are kept, a new pair is marked for its reason).

Exits 0 when all holds, 1 with one line per finding otherwise.
"""

import argparse
import fnmatch
import os
import re
import shutil
import subprocess
import sys

CODE_DIRS = ["crypto", "providers", "src", "platform", "include"]
SOURCE_EXT = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
# Where "#include" looks besides the including file's folder (the build's
# include paths; generated headers live in the build tree and are skipped).
INCLUDE_DIRS = ["include", "platform/include", "providers/common/include", "providers"]

HEADING = re.compile(r"^##\s+(\d+)\.\s+(\S+)\s*$")
FENCE = re.compile(r"^```\s*([\w-]*)\s*$")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
PAIR = re.compile(r"^(\S+)\s+->\s+(\S+)\s+(.+)$")
DEFAULT = re.compile(r"^(\S+/)\s+(\S+)$")
KEYWORD = re.compile(r"^[A-Z][A-Z0-9_]*$")
STANDIN_OWNER = re.compile(r"^//\s*Owner:\s*\S")
STANDIN_LAYER = re.compile(r"^//\s*Layer:\s*(\S+)\s*$")
STANDIN_HEADER = re.compile(r"^//\s*Stand-in header:\s*(.+?)\s*$")
# A comment in a block of the map: "#" at the start or after a space (so
# that "PKCS#8" in a reason stays).
COMMENT = re.compile(r"(^|\s)#.*$")


# --- the map ------------------------------------------------------------------

class Map:
    """LAYERS.md: the layers in order, the folders' defaults, the hooks."""

    def __init__(self, path):
        self.path = path
        self.layers = []  # (number, name)
        self.defaults = []  # (folder/, layer index, line)
        self.hooks = []  # include hooks (from, to, what, line)
        self.call_hooks = []  # (from, to, what, line)
        self.pending = []  # (from, to, why, line)
        self.errors = []
        self.parse()

    def index(self, name):
        for i, (_, n) in enumerate(self.layers):
            if n == name:
                return i
        return None

    def name(self, i):
        return f"{self.layers[i][0]}. {self.layers[i][1]}"

    def parse(self):
        block = None
        pending_defaults = []
        with open(self.path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for n, line in enumerate(lines, 1):
            m = FENCE.match(line)
            if m:
                block = (m.group(1) or "text") if block is None else None
                continue
            if block is None:
                h = HEADING.match(line)
                if h:
                    num = int(h.group(1))
                    expected = self.layers[-1][0] + 1 if self.layers else 1
                    if num != expected:
                        self.errors.append(f"{self.path}:{n}: layer {num} where {expected} comes next")
                    if self.index(h.group(2)) is not None:
                        self.errors.append(f"{self.path}:{n}: layer {h.group(2)} named twice")
                    self.layers.append((num, h.group(2)))
                continue
            text = COMMENT.sub("", line).strip()
            if not text:
                continue
            if block == "defaults":
                m = DEFAULT.match(text)
                if not m:
                    self.errors.append(f"{self.path}:{n}: a default reads 'folder/ layer': {text!r}")
                else:
                    pending_defaults.append((m.group(1), m.group(2), n))
            elif block in ("hooks", "call-hooks", "calls-pending"):
                m = PAIR.match(text)
                if not m:
                    self.errors.append(f"{self.path}:{n}: a {block} line reads FROM -> TO what: {text!r}")
                    continue
                entry = (m.group(1), m.group(2), m.group(3), n)
                {"hooks": self.hooks, "call-hooks": self.call_hooks, "calls-pending": self.pending}[block].append(entry)
        for folder, layer, n in pending_defaults:
            i = self.index(layer)
            if i is None:
                self.errors.append(f"{self.path}:{n}: the default of {folder} names no layer: {layer!r}")
            else:
                self.defaults.append((folder, i, n))

    def default_of(self, path):
        best = None
        for folder, layer, _ in self.defaults:
            if path.startswith(folder) and (best is None or len(folder) > len(best[0])):
                best = (folder, layer)
        return None if best is None else best[1]


def matches(pattern, path):
    if pattern == "*":
        return True
    if pattern.endswith("/"):
        return path.startswith(pattern)
    if any(c in pattern for c in "*?["):
        return fnmatch.fnmatchcase(path, pattern)
    return path == pattern


def precision(pattern):
    if pattern.endswith("/"):
        return (0, len(pattern))
    if any(c in pattern for c in "*?["):
        return (1, len(pattern))
    return (2, len(pattern))


# --- the components' declarations --------------------------------------------

def cmake_tokens(text):
    """The words of a CMake file with their line numbers, comments dropped,
    quoted arguments as one word (quotes removed), parentheses as words."""
    out = []
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c.isspace():
            i += 1
        elif c == "#":
            if text.startswith("#[[", i) or text.startswith("#[=", i):
                end = text.find("]]", i)
                end = n if end < 0 else end + 2
            else:
                end = text.find("\n", i)
                end = n if end < 0 else end
            line += text.count("\n", i, end)
            i = end
        elif c in "()":
            out.append((c, line))
            i += 1
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            out.append((text[i + 1:j], line))
            line += text.count("\n", i, j)
            i = j + 1
        else:
            j = i
            while j < n and not text[j].isspace() and text[j] not in '()#"':
                j += 1
            out.append((text[i:j], line))
            i = j
    return out


def cmake_calls(path, names):
    """The calls of the functions `names` in a CMake file: (name, [(word,
    line)], line of the call)."""
    with open(path, encoding="utf-8") as f:
        toks = cmake_tokens(f.read())
    calls = []
    k = 0
    while k < len(toks):
        word, line = toks[k]
        if word in names and k + 1 < len(toks) and toks[k + 1][0] == "(":
            depth, j, args = 1, k + 2, []
            while j < len(toks) and depth:
                w = toks[j][0]
                if w == "(":
                    depth += 1
                elif w == ")":
                    depth -= 1
                if depth:
                    args.append(toks[j])
                j += 1
            calls.append((word, args, line))
            k = j
        else:
            k += 1
    return calls


class Component:
    def __init__(self, name, folder, cmake, line):
        self.name = name
        self.folder = folder  # relative to the root, ending in "/"
        self.cmake = cmake  # the declaring file, relative
        self.line = line
        self.layer = None  # declared layer name
        self.layer_line = None
        self.sources = set()  # relative to the root
        self.headers = []  # (pattern relative to include/, line)
        self.layer_for = []  # (layer name, pattern, line)
        self.only_headers = False  # vnr_layer_headers: claims, no folder
        self.parts = []  # the words of each PART row
        self.hooks = []  # the functions of its INIT and STOP rows


def read_components(root):
    """Every vnr_component and vnr_layer_headers call of the tree."""
    comps, errors = [], []
    for top in CODE_DIRS:
        for d, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            if "CMakeLists.txt" not in files:
                continue
            cmake = os.path.relpath(os.path.join(d, "CMakeLists.txt"), root).replace(os.sep, "/")
            folder = os.path.relpath(d, root).replace(os.sep, "/") + "/"
            for func, args, line in cmake_calls(os.path.join(root, cmake), ("vnr_component", "vnr_layer_headers")):
                if not args:
                    errors.append(f"{cmake}:{line}: {func} without a name")
                    continue
                comp = Component(args[0][0], folder, cmake, line)
                comp.only_headers = func == "vnr_layer_headers"
                mode, isa = None, None
                for word, wline in args[1:]:
                    # A word in capitals starts a keyword, but for an ISA row's
                    # flags and a PART row's name.
                    value_slot = (mode == "ISA" and isa == "flags") or (mode == "PART" and not comp.parts[-1])
                    if mode in ("INIT", "STOP") and not KEYWORD.match(word) and not word.isdigit():
                        comp.hooks.append(word)
                    if KEYWORD.match(word) and not value_slot:
                        mode, isa = word, ("leg" if word == "ISA" else None)
                        if word == "LAYER_FOR":
                            comp.layer_for.append([None, [], wline])
                        elif word == "PART":
                            comp.parts.append([])
                        elif word == "LAYER" and comp.layer is not None:
                            errors.append(f"{cmake}:{wline}: {comp.name} declares LAYER twice")
                        continue
                    if mode == "SOURCES":
                        comp.sources.add(os.path.normpath(folder + word).replace(os.sep, "/"))
                    elif mode == "ISA":
                        if isa == "leg":
                            isa = "flags"
                        elif isa == "flags":
                            isa = "files"
                        else:
                            comp.sources.add(os.path.normpath(folder + word).replace(os.sep, "/"))
                    elif mode == "LAYER":
                        if comp.layer is not None:
                            errors.append(f"{cmake}:{wline}: LAYER takes one layer, not also {word!r}")
                        comp.layer, comp.layer_line = word, wline
                    elif mode == "HEADERS":
                        comp.headers.append((word, wline))
                    elif mode == "PART":
                        comp.parts[-1].append(word)
                    elif mode == "LAYER_FOR":
                        group = comp.layer_for[-1]
                        if group[0] is None:
                            group[0] = word
                        else:
                            group[1].append(word)
                for layer, patterns, wline in comp.layer_for:
                    if layer is None or not patterns:
                        errors.append(f"{cmake}:{wline}: LAYER_FOR reads LAYER_FOR <layer> <file>...")
                comp.layer_for = [(l, p, wl) for l, ps, wl in comp.layer_for if l for p in ps]
                comps.append(comp)
    return comps, errors


# --- placing the files --------------------------------------------------------

def library_files(root):
    out = []
    for top in CODE_DIRS:
        base = os.path.join(root, top)
        for d, dirs, files in os.walk(base):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(SOURCE_EXT):
                    out.append(os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/"))
    return out


class Placement:
    """Each library file's layer, from the components' declarations."""

    def __init__(self, root, lmap):
        self.root = root
        self.lmap = lmap
        self.errors = list(lmap.errors)
        self.files = library_files(root)
        self.comps, errs = read_components(root)
        self.errors += errs
        self.layer_of = {}
        self.place()

    def head(self, path, lines=40):
        with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
            return [next(f, "") for _ in range(lines)]

    def standin_layer(self, path):
        """A stand-in (a file whose top comment names its "Owner:") stands
        on its owner's layer, which its "Layer:" line names: stand-ins come
        and go with their own files, named in no list."""
        if not path.endswith(".cpp"):
            return None
        top = self.head(path)
        if not any(STANDIN_OWNER.match(l) for l in top):
            return None
        for n, line in enumerate(top, 1):
            m = STANDIN_LAYER.match(line)
            if m:
                i = self.lmap.index(m.group(1))
                if i is None:
                    self.errors.append(f"{path}:{n}: names an unknown layer {m.group(1)!r}")
                return i
        return None

    def standin_header_layer(self, path):
        """A header no component claims whose first line names the stand-ins
        that define it stands on the first one's layer."""
        m = STANDIN_HEADER.match(self.head(path, 1)[0])
        if not m:
            return None
        first = m.group(1).split(",")[0].strip()
        if first not in self.layer_of:
            self.errors.append(f"{path}:1: names the stand-in {first}, which is on no layer")
            return None
        return self.layer_of[first]

    def layer_index(self, comp, name, line):
        i = self.lmap.index(name)
        if i is None:
            self.errors.append(f"{comp.cmake}:{line}: {comp.name} names an unknown layer {name!r}"
                               f" (the layers: {', '.join(n for _, n in self.lmap.layers)})")
        return i

    def place(self):
        lmap = self.lmap
        comp_layer = {}
        for c in self.comps:
            if c.layer is not None:
                comp_layer[id(c)] = self.layer_index(c, c.layer, c.layer_line)
            else:
                comp_layer[id(c)] = lmap.default_of(c.folder)
                if comp_layer[id(c)] is None:
                    self.errors.append(f"{c.cmake}:{c.line}: {c.name} declares no LAYER and {c.folder} has no default")
        # LAYER_FOR: (pattern on the root, layer, comp, line, word, on a header)
        overrides = []
        claims = []  # (pattern on the root, component name, comp, line)
        for c in self.comps:
            for layer, pattern, line in c.layer_for:
                i = self.layer_index(c, layer, line)
                if i is None:
                    continue
                if not c.only_headers:
                    at = os.path.normpath(c.folder + pattern).replace(os.sep, "/")
                    overrides.append((at, i, c, line, pattern, False))
                overrides.append(("include/" + pattern, i, c, line, pattern, True))
            for pattern, line in c.headers:
                claims.append(("include/" + pattern, c.name, c, line))
        folders = {}
        for c in self.comps:
            if not c.only_headers:
                folders.setdefault(c.folder, []).append(c)
        used = set()

        def best_of(entries, path):
            """The most precise entry whose pattern (entry[0]) takes path;
            entries alike in precision must agree (entry[1])."""
            hits = [e for e in entries if matches(e[0], path)]
            if not hits:
                return None
            top = max(precision(e[0]) for e in hits)
            hits = [e for e in hits if precision(e[0]) == top]
            if len({e[1] for e in hits}) > 1:
                names = ", ".join(sorted(f"{e[2].cmake}:{e[3]}" for e in hits))
                self.errors.append(f"{path}: placed twice alike ({names})")
            return hits[0]

        for path in self.files:
            layer, owner = None, None
            if path.startswith("include/"):
                claim = best_of(claims, path)
                if claim is not None:
                    used.add((claim[2].cmake, claim[3], claim[0]))
                    owner = claim[2]
                    layer = comp_layer[id(owner)]
                else:
                    layer = self.standin_header_layer(path)
                    if layer is None:
                        self.errors.append(f"{path}: on no layer (claim it in a component's HEADERS)")
                        continue
            else:
                in_sources = [c for c in self.comps if path in c.sources]
                if in_sources:
                    owner = in_sources[0]
                else:
                    d = os.path.dirname(path) + "/"
                    while d and d not in folders:
                        d = os.path.dirname(d.rstrip("/"))
                        d = d + "/" if d else ""
                    if d:
                        group = folders[d]
                        if len({comp_layer[id(c)] for c in group}) > 1:
                            self.errors.append(f"{path}: in the folder of {', '.join(c.name for c in group)}, which stand"
                                               " on different layers (list it in one's SOURCES or LAYER_FOR)")
                        owner = group[0]
                if owner is not None:
                    layer = comp_layer[id(owner)]
                else:
                    layer = lmap.default_of(path)
                standin = self.standin_layer(path)
                if standin is not None:
                    layer = standin
            # LAYER_FOR of the owner (a file of its folder, a header it claims).
            if owner is not None:
                own = [o for o in overrides if o[2] is owner and o[5] == path.startswith("include/")]
                o = best_of(own, path)
                if o is not None:
                    used.add((o[2].cmake, o[3], o[4]))
                    layer = o[1]
            if layer is None:
                self.errors.append(f"{path}: on no layer (in no component's folder, and no default for its folder)")
                continue
            self.layer_of[path] = layer
        for pattern, _, c, line in claims:
            if (c.cmake, line, pattern) not in used:
                self.errors.append(f"{c.cmake}:{line}: HEADERS {pattern[len('include/'):]} of {c.name} places no file"
                                   " (none there, or a more precise claim takes them)")
        reported = set()
        for _, _, c, line, word, _ in overrides:
            if (c.cmake, line, word) not in used and (c.cmake, line, word) not in reported:
                reported.add((c.cmake, line, word))
                self.errors.append(f"{c.cmake}:{line}: LAYER_FOR {word} of {c.name} places no file")


# --- the include check ------------------------------------------------------------

def resolve(src, inc, known):
    here = os.path.dirname(src)
    for base in [here] + INCLUDE_DIRS:
        cand = os.path.normpath(os.path.join(base, inc)).replace(os.sep, "/")
        if cand in known:
            return cand
    return None


def check_includes(root, lmap, place, graph_only):
    findings = list(place.errors)
    layer_of = place.layer_of
    known = set(place.files)
    used_hooks = set()
    graph = {}
    for path in place.files:
        if path not in layer_of:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            target = resolve(path, m.group(1), known)
            if target is None or target not in layer_of:
                continue
            a, b = layer_of[path], layer_of[target]
            graph[(a, b)] = graph.get((a, b), 0) + 1
            if b <= a:
                continue
            hook = next((k for k, (f_, t_, _, _) in enumerate(lmap.hooks)
                         if matches(f_, path) and matches(t_, target)), None)
            if hook is not None:
                used_hooks.add(hook)
                continue
            line = text.count("\n", 0, m.start()) + 1
            findings.append(f"{path}:{line}: includes {target}: layer {lmap.name(a)} reaches up to {lmap.name(b)}")
    for k, (f_, t_, _, n) in enumerate(lmap.hooks):
        if k not in used_hooks:
            findings.append(f"LAYERS.md:{n}: the hook {f_} -> {t_} is used by no include")
    if graph_only:
        for (a, b), count in sorted(graph.items()):
            if a != b:
                print(f"{lmap.name(a)} -> {lmap.name(b)}: {count}{'  (up)' if b > a else ''}")
        return 0
    return report(findings, f"{len(place.files)} files on {len(lmap.layers)} layers, {len(lmap.hooks)} hooks")


# --- the call check -------------------------------------------------------------

def object_source(obj):
    """The source an object of vnr_objs was built from, relative to the root
    (generated sources as generated/...): CMake names the object after the
    source's path relative to src/ (the folder of vnr_objs), ".." as "__"."""
    rel = obj.split("/vnr_objs.dir/", 1)[-1]
    if rel.endswith(".o") or rel.endswith(".obj"):
        rel = rel[: rel.rfind(".")]
    parts = ["src"] + [".." if p == "__" else p for p in rel.split("/")]
    return os.path.normpath("/".join(parts)).replace(os.sep, "/")


def find_nm(build, objects, forced):
    candidates = [forced] if forced else []
    cache = os.path.join(build, "CMakeCache.txt")
    if not forced and os.path.exists(cache):
        with open(cache, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("CMAKE_NM:"):
                    candidates.append(line.split("=", 1)[1].strip())
    if not forced:
        candidates += ["nm", "powerpc-linux-gnu-nm"]
    for nm in candidates:
        if nm and shutil.which(nm) and subprocess.run([nm, "-P", objects[0]], capture_output=True).returncode == 0:
            return nm
    return None


def read_symbols(nm, objects):
    """{source: (defined set, undefined set)} by nm -P, a few objects a run."""
    out = {}
    for k in range(0, len(objects), 64):
        batch = objects[k:k + 64]
        r = subprocess.run([nm, "-P", "-A"] + batch, capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError(f"{nm} failed: {r.stderr.strip()[:400]}")
        for obj in batch:
            out.setdefault(obj, (set(), set()))
        for line in r.stdout.splitlines():
            head, _, rest = line.partition(": ")
            if not rest:
                continue
            fields = rest.split()
            if len(fields) < 2 or head not in out:
                continue
            name, kind = fields[0], fields[1]
            if kind == "U":
                out[head][1].add(name)
            elif kind.isupper() and kind not in "WVCU":
                # A weak definition is an inline of a header, made in every
                # object that uses it: the includes show those.
                out[head][0].add(name)
    return out


def plain_name(symbol):
    """A symbol's name as written: a C name as it is, a C++ function at
    namespace scope without its mangled signature."""
    m = re.match(r"_Z(\d+)", symbol)
    if m:
        return symbol[m.end():m.end() + int(m.group(1))]
    return symbol


def hook_target(text, place):
    """A call hook's TO: a path pattern, and after a colon the names it lets
    through (patterns, comma-separated; {parts} the constructors and
    destructors of the library context's parts that the components declare
    in PART rows, which the generated part table names; {init} the start-up
    and stop hooks of their INIT and STOP rows, which the generated hook
    table names)."""
    path, _, names = text.partition(":")
    if not names:
        return path, None
    out = []
    for n in names.split(","):
        if n == "{parts}":
            out += [w for c in place.comps for row in c.parts for w in row[2:4]]
        elif n == "{init}":
            out += [w for c in place.comps for w in c.hooks]
        else:
            out.append(n)
    return path, out


def check_calls(root, lmap, place, build, graph_only, forced_nm, print_pending=False):
    findings = list(place.errors)
    listing = os.path.join(build, "vnr_objs.list")
    if not os.path.exists(listing):
        return report(findings + [f"{listing}: not there (configure the build tree first)"], "")
    with open(listing, encoding="utf-8") as f:
        objects = [l.strip() for l in f if l.strip()]
    missing = [o for o in objects if not os.path.exists(o)]
    if missing:
        return report(findings + [f"{missing[0]}: not built ({len(missing)} objects missing; build vnr_objs)"], "")
    nm = find_nm(build, objects, forced_nm)
    if nm is None:
        return report(findings + ["no nm reads the objects (give one with --nm)"], "")
    symbols = read_symbols(nm, objects)
    source_of = {o: object_source(o) for o in objects}
    defined = {}
    for o, (defs, _) in symbols.items():
        for s in defs:
            defined.setdefault(s, source_of[o])

    def layer(path):
        if path in place.layer_of:
            return place.layer_of[path]
        return lmap.default_of(path) if path.startswith("generated/") else None

    calls = {}
    for o, (_, undefs) in symbols.items():
        src = source_of[o]
        for s in undefs:
            dst = defined.get(s)
            if dst is not None and dst != src:
                calls.setdefault((src, dst), set()).add(s)
    graph = {}
    hooks_to = [hook_target(t_, place) for _, t_, _, _ in lmap.call_hooks]
    used_hooks, seen_pending = set(), set()
    pending = {(f_, t_): n for f_, t_, _, n in lmap.pending}
    for (src, dst), names in sorted(calls.items()):
        a, b = layer(src), layer(dst)
        if a is None or b is None:
            findings.append(f"{src if a is None else dst}: built into the library but on no layer")
            continue
        kind = "down" if b <= a else "up"
        if b > a:
            left = set(names)
            for k, (f_, t_, _, _) in enumerate(lmap.call_hooks):
                path, allowed = hooks_to[k]
                if not (matches(f_, src) and matches(path, dst)):
                    continue
                through = {s for s in left if allowed is None or any(matches(p, plain_name(s)) for p in allowed)}
                if through:
                    used_hooks.add(k)
                    left -= through
            names = left
            if not left:
                kind = "hook"
            elif (src, dst) in pending:
                seen_pending.add((src, dst))
                kind = "pending"
            else:
                findings.append(f"{src} -> {dst}: {' '.join(sorted(names))}"
                                f"  (layer {lmap.name(a)} calls up to {lmap.name(b)})")
        key = (a, b, kind)
        graph[key] = graph.get(key, 0) + 1
    for k, (f_, t_, _, n) in enumerate(lmap.call_hooks):
        if k not in used_hooks:
            findings.append(f"LAYERS.md:{n}: the call hook {f_} -> {t_} is used by no call")
    for (f_, t_), n in sorted(pending.items(), key=lambda x: x[1]):
        if (f_, t_) not in seen_pending:
            findings.append(f"LAYERS.md:{n}: the pending call {f_} -> {t_} no longer occurs (take it off the list)")
    if print_pending:
        # The calls-pending block for this build: the listed reasons kept,
        # a new pair marked for its reason to be written.
        why = {(f_, t_): w for f_, t_, w, _ in lmap.pending}
        for line in findings:
            m = re.match(r"^(\S+) -> (\S+): ", line)
            if m:
                why[(m.group(1), m.group(2))] = "(why it calls up: to be written)"
        for pair in sorted(set(why) & (seen_pending | {p for p in why if why[p].startswith("(why")})):
            print(f"{pair[0]} -> {pair[1]}   {why[pair]}")
        return 0
    if graph_only:
        for (a, b, kind), count in sorted(graph.items()):
            if a != b:
                print(f"{lmap.name(a)} -> {lmap.name(b)}: {count}{'' if kind == 'down' else '  (' + kind + ')'}")
        return 0
    ups = sum(c for (a, b, k), c in graph.items() if k != "down")
    return report(findings, f"{len(objects)} objects, {len(calls)} file-to-file calls, {ups} up through"
                            f" {len(lmap.call_hooks)} call hooks and {len(lmap.pending)} pending")


def report(findings, summary):
    for line in findings:
        print(line)
    if findings:
        print(f"check-layers: {len(findings)} finding(s)", file=sys.stderr)
        return 1
    print(f"check-layers: {summary}: ok")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap.add_argument("--map", help="the layer file (default ROOT/LAYERS.md)")
    ap.add_argument("--graph", action="store_true", help="print the includes (or calls) between layers")
    ap.add_argument("--calls", metavar="BUILD_DIR", help="check the calls between the built objects")
    ap.add_argument("--nm", help="the nm that reads the objects (default: the build's, nm, powerpc-linux-gnu-nm)")
    ap.add_argument("--where", action="store_true", help="print each file's layer")
    ap.add_argument("--print-pending", action="store_true",
                    help="with --calls: print the calls-pending block that this build needs")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    lmap = Map(args.map or os.path.join(root, "LAYERS.md"))
    place = Placement(root, lmap)
    if args.where:
        for path in place.files:
            print(path, lmap.layers[place.layer_of[path]][1] if path in place.layer_of else "-")
        return 0
    if args.calls:
        return check_calls(root, lmap, place, os.path.abspath(args.calls), args.graph, args.nm, args.print_pending)
    return check_includes(root, lmap, place, args.graph)


if __name__ == "__main__":
    sys.exit(main())
