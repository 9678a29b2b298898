#!/usr/bin/env python3
"""Checks the include half of the layering rule against a configured build (docs/architecture.md).

Usage: scripts/check_layers.py BUILD_DIR

For every target of the build's compile_commands.json (libraries, tests, executables) it takes one compile command
and reads which library include roots (BUILD_DIR/include/<library>) the target sees. Then, with that command's
flags, it preprocesses:
  - a file that includes a header of the target's own library (libraries only): must succeed;
  - for every library whose root the target does not see, a file that includes one of that library's headers:
    must fail. An include that points upward (platform/engine including "sdk/KorMGSDK.h") is one of these.
It also fails when a command puts the source tree itself, or a library folder, on the include path, and when a
library sees a library that the `layers` block of docs/architecture.md does not let it reach.

Then it reads the sources themselves: every quoted include of each library's own files (its compiled sources and
the headers of its include root) is resolved the way the compiler would (beside the including file first, then
from the source tree) and fails when it lands in a library that this one may not reach, whatever the spelling
(`"../../framework/X.h"` as much as `"framework/X.h"`). A quoted include that climbs with `../` fails anywhere
outside tests/ (tests include their helpers as `tests/<folder>/X.h`), and inside tests/ too.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile


def allowed_closure(doc):
    edges = {}
    block = None
    with open(doc, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("```"):
                info = line[3:].strip()
                block = info if block is None else None
                continue
            if block not in ("layers", "layers-to-remove"):
                continue
            line = line.split("#", 1)[0].strip()
            m = re.fullmatch(r"(kor_\w+)\s*->\s*(kor_\w+)", line)
            if m:
                edges.setdefault(m.group(1), set()).add(m.group(2))

    def reach(lib, seen):
        for d in edges.get(lib, ()):
            if d not in seen:
                seen.add(d)
                reach(d, seen)
        return seen

    return {lib: reach(lib, set()) for lib in edges}


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def source_include_failures(source, roots_dir, sources, closure):
    """Reads the quoted includes of every library's own files; see the module's text."""
    owner = {}  # real path of a header -> the library whose include root holds it
    own_files = {}  # library -> its headers and compiled sources
    for lib in sorted(os.listdir(roots_dir)):
        for dirpath, _, files in os.walk(os.path.join(roots_dir, lib)):
            for h in files:
                real = os.path.realpath(os.path.join(dirpath, h))
                if lib != "tests":
                    owner[real] = lib
                    own_files.setdefault(lib, set()).add(real)
    for target, srcs in sources.items():
        if target in owner.values():
            own_files.setdefault(target, set()).update(os.path.realpath(src) for src in srcs)

    failures = []
    scanned = set()
    for lib, files in sorted(own_files.items()):
        reach = closure.get(lib, set()) | {lib}
        for path in sorted(files):
            scanned.add(path)
            failures += check_file(path, source, owner, lambda other: other in reach, lib)
    # Everything else of ours (tests, executables, benchmarks, fuzzers): no climbing includes.
    for top in ("tests", "apps", "bench", "fuzz", "examples", "mockapp", "util", "sdk", "launchers", "adapters",
                "framework", "platform"):
        for dirpath, _, files in os.walk(os.path.join(source, top)):
            for f in files:
                path = os.path.realpath(os.path.join(dirpath, f))
                if f.endswith((".h", ".hpp", ".cpp", ".c")) and path not in scanned:
                    failures += check_file(path, source, owner, lambda other: True, None)
    return failures, len(scanned)


def check_file(path, source, owner, may_reach, lib):
    failures = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return failures
    rel = os.path.relpath(path, source)
    for m in INCLUDE.finditer(text):
        spelled = m.group(1)
        line = text.count("\n", 0, m.start()) + 1
        if spelled.startswith("../") or "/../" in spelled:
            failures.append(f"{rel}:{line}: #include \"{spelled}\" climbs out of its folder; include from the root")
        if lib is None:
            continue
        for base in (os.path.dirname(path), source):
            target = os.path.realpath(os.path.join(base, spelled))
            if os.path.isfile(target):
                other = owner.get(target)
                if other is not None and not may_reach(other):
                    failures.append(f"{rel}:{line}: #include \"{spelled}\" reaches {other}, which {lib} may not use")
                break
    return failures


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    source = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
    roots_dir = os.path.join(build, "include")
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)

    # Every library's root and one header of it (a library without headers cannot be included at all).
    headers = {}
    lib_dirs = set()
    for lib in sorted(os.listdir(roots_dir)):
        for dirpath, _, files in os.walk(os.path.join(roots_dir, lib)):
            hs = sorted(h for h in files if h.endswith((".h", ".hpp")))
            if hs and lib != "tests":
                headers[lib] = os.path.relpath(os.path.join(dirpath, hs[0]), os.path.join(roots_dir, lib))
                lib_dirs.add(os.path.realpath(os.path.dirname(os.path.join(dirpath, hs[0]))))

    closure = allowed_closure(os.path.join(source, "docs", "architecture.md"))
    failures = []

    # One command per target, named by its object directory (CMakeFiles/<target>.dir).
    targets = {}
    sources = {}  # target -> every source it compiles
    for c in commands:
        args = c["arguments"] if "arguments" in c else shlex.split(c["command"])
        out = next((args[i + 1] for i, a in enumerate(args[:-1]) if a == "-o"), "")
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
        if m and c["file"].endswith((".cpp", ".c")):
            targets.setdefault(m.group(1), (c["directory"], args, c["file"]))
            sources.setdefault(m.group(1), set()).add(os.path.join(c["directory"], c["file"]))

    def probe_args(args, src, probe):
        result = []
        skip = False
        for a in args:
            if skip:
                skip = False
                continue
            if a in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
                continue
            if a in ("-c", "-MD", "-MMD") or a == src:
                continue
            result.append(a)
        return result + ["-E", "-o", os.devnull, probe]

    jobs = []
    with tempfile.TemporaryDirectory() as tmp:
        for target, (directory, args, src) in sorted(targets.items()):
            incs = []
            for i, a in enumerate(args):
                if a in ("-I", "-isystem") and i + 1 < len(args):
                    incs.append(args[i + 1])
                elif a.startswith("-I") and len(a) > 2:
                    incs.append(a[2:])
            incs = [os.path.realpath(os.path.join(directory, p)) for p in incs]
            for p in incs:
                if p == os.path.realpath(source) or p in lib_dirs:
                    failures.append(f"{target}: the include path has {p}, which exposes library headers")
            seen = {os.path.basename(p) for p in incs if os.path.dirname(p) == os.path.realpath(roots_dir)}
            if target in closure or target in headers:
                extra = seen - {target, "tests"} - closure.get(target, set())
                for lib in sorted(extra):
                    failures.append(f"{target}: sees the headers of {lib}, which docs/architecture.md does not let it reach")
            checks = []
            if target in headers:
                checks.append((headers[target], True))
            for lib, header in headers.items():
                if lib not in seen:
                    checks.append((header, False))
            for header, ok in checks:
                probe = os.path.join(tmp, f"{target}-{len(jobs)}.cpp")
                with open(probe, "w", encoding="utf-8") as f:
                    f.write(f'#include "{header}"\n')
                jobs.append((target, header, ok, directory, probe_args(args, src, probe)))

        def run(job):
            target, header, ok, directory, cmd = job
            r = subprocess.run(cmd, cwd=directory, capture_output=True, text=True)
            if ok and r.returncode != 0:
                return f"{target}: its own header {header} does not preprocess:\n{r.stderr}"
            if not ok and r.returncode == 0:
                return f"{target}: includes {header} although it does not link its library"
            if not ok and "No such file" not in r.stderr:
                return f"{target}: including {header} failed for another reason:\n{r.stderr}"
            return None

        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            failures += [r for r in pool.map(run, jobs) if r]

    source_failures, scanned = source_include_failures(source, roots_dir, sources, closure)
    failures += source_failures

    for f in failures:
        print(f, file=sys.stderr)
    print(f"check_layers: {len(targets)} targets, {len(jobs)} include probes, {scanned} library files read, "
          f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
