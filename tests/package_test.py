#!/usr/bin/env python3
"""Builds the Debian packages with tools/package (dpkg-buildpackage) twice and
checks them as a packager would.

One build makes the source package too, the other the binary packages alone,
each in a folder of its own: the .deb files of the two must be byte for byte
the same (reproducible, whatever the build path). lintian --pedantic finds no
error, warning or pedantic tag in the source and binary packages. The program
was built with Debian's hardening flags (stack protector, fortified functions,
PIE, read-only relocations bound at start), and with stack clash protection
and, on x86, control-flow protection, which its debug information records;
it carries no search path for libraries; its debug symbols are in
fretboard-dbgsym. The dependencies are computed from the libraries, plus what
Qt and the window load at run time. The package's autopkgtests
(debian/tests) pass against the program unpacked from the package, on this
machine, which has their dependencies, as debian/control lists them.
"""

import argparse
import glob
import hashlib
import os
import re
import subprocess
import shutil
import sys


def in_c(environment):
    """The environment with the C locale's words: binutils and dpkg translate
    what they write (readelf's "Build ID:"), also under LC_ALL=C.UTF-8 where
    LANGUAGE names another language."""
    return dict({k: v for k, v in environment.items() if k != "LANGUAGE"}, LC_ALL="C.UTF-8")


# For the tools whose output is read here, whatever the user's locale.
C_LOCALE = in_c(os.environ)
ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, env=C_LOCALE).stdout.strip()
# What the project's build options add to dpkg-buildflags' on bookworm.
HARDENING = ["-fstack-clash-protection"] + (["-fcf-protection"] if ARCH in ("amd64", "i386") else [])


def check(condition, message):
    if not condition:
        print(f"FAILED: {message}", file=sys.stderr)
        sys.exit(1)
    print(f"ok: {message}")


def run(*command, env=None, **kwargs):
    env = in_c(env or os.environ)
    return subprocess.run(command, capture_output=True, text=True, check=True, env=env, **kwargs).stdout


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def differing_members(first, second, scratch):
    """What differs between two packages, to show where a build is not reproducible."""
    trees = []
    for index, package in enumerate((first, second)):
        tree = os.path.join(scratch, f"tree{index}")
        run("dpkg-deb", "-R", package, tree)
        trees.append(tree)
    result = subprocess.run(["diff", "-rq", *trees], capture_output=True, text=True, env=C_LOCALE)
    return result.stdout.strip() or "the members are the same; the archives differ in their headers or order"


def compiler_flags(tree, log):
    """Every compile and link command of the build had dpkg-buildflags' flags
    and the project's own hardening flags, each once."""
    env = dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+all")
    flags = lambda name: run("dpkg-buildflags", "--get", name, cwd=tree, env=env).split()
    compile_flags = list(dict.fromkeys(flags("CXXFLAGS") + flags("CPPFLAGS") + HARDENING))
    link_flags = flags("LDFLAGS")
    # ninja -v writes each command after its count, "[3/45] /usr/bin/c++ ...".
    commands = [re.sub(r"^\[\d+/\d+\] ", "", line).split("&& ", 1)[-1].split()
                for line in open(log, errors="replace")]
    commands = [c for c in commands if c[:1] == ["/usr/bin/c++"] and "-E" not in c]
    compiles = [c for c in commands if "-c" in c]
    links = [c for c in commands if "-c" not in c and "-o" in c]
    check(compiles and links, f"the log shows {len(compiles)} compile and {len(links)} link commands")
    problems = [f"{c[-1]} has {[(f, c.count(f)) for f in compile_flags if c.count(f) != 1]}" for c in compiles
                if any(c.count(f) != 1 for f in compile_flags)]
    problems += [f"{c[c.index('-o') + 1]} has {[(f, c.count(f)) for f in link_flags if c.count(f) != 1]}"
                 for c in links if any(c.count(f) != 1 for f in link_flags)]
    check(not problems, f"compiled with {compile_flags} and linked with {link_flags}, each once {problems}")


def hardening_in_producers(debug_file):
    """Every C++ unit of the program was compiled with the flags that
    bookworm's dpkg-buildflags leaves out and the project's options add."""
    # GCC records -fcf-protection as its default level, full.
    wanted = ["-fstack-clash-protection"] + (["-fcf-protection=full"] if ARCH in ("amd64", "i386") else [])
    info = run("readelf", "--debug-dump=info", "--wide", debug_file)
    producers = re.findall(r"DW_AT_producer\s*:.*?(GNU C\+\+.*)$", info, re.M)
    check(producers, f"the debug information names the compiler of {len(producers)} units")
    lacking = [p for p in producers if not all(w in p.split() for w in wanted)]
    check(not lacking, f"each unit's producer records {wanted} {lacking[:1]}")
    print(f"producer: {producers[0]}")


def control_paragraphs(path):
    """The paragraphs of a deb822 file as dicts, continuation lines joined."""
    paragraphs, current, key = [], {}, None
    for line in open(path, encoding="utf-8"):
        if line.startswith("#"):
            continue
        if not line.strip():
            if current:
                paragraphs.append(current)
            current, key = {}, None
        elif line[0] in " \t" and key:
            current[key] += " " + line.strip()
        else:
            key, value = line.split(":", 1)
            current[key] = value.strip()
    if current:
        paragraphs.append(current)
    return paragraphs


def package_names(relations):
    return [re.split(r"[\s(<\[]", r.strip())[0] for r in relations.split(",") if r.strip()]


def autopkgtests(source, tree, scratch):
    """Runs debian/tests as autopkgtest would, against the unpacked program;
    each test's dependencies are the machine's, named in debian/control."""
    paragraphs = control_paragraphs(os.path.join(source, "debian/tests/control"))
    build_depends = set(package_names(control_paragraphs(os.path.join(source, "debian/control"))[0]["Build-Depends"]))
    check(paragraphs, "debian/tests/control names tests")
    for paragraph in paragraphs:
        depends = [name for name in package_names(paragraph.get("Depends", "")) if name != "fretboard"]
        stray = [name for name in depends if name not in build_depends]
        check(not stray, f"debian/control lists what the tests {paragraph['Tests']} depend on {stray}")
        status = {name: subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status}", name],
                                       capture_output=True, text=True, env=C_LOCALE).stdout for name in depends}
        missing = [name for name, state in status.items() if state != "installed"]
        check(not missing, f"the dependencies of {paragraph['Tests']} are installed {missing}")
        restrictions = paragraph.get("Restrictions", "").replace(",", " ").split()
        for test in paragraph["Tests"].replace(",", " ").split():
            temporary = os.path.join(scratch, f"autopkgtest-{test}")
            os.makedirs(temporary)
            env = dict(os.environ, PATH=os.path.join(tree, "usr/bin") + os.pathsep + os.environ["PATH"],
                       AUTOPKGTEST_TMP=temporary)
            result = subprocess.run([os.path.join(source, "debian/tests", test)], cwd=source, env=env,
                                    capture_output=True, text=True, timeout=600)
            print(f"--- autopkgtest {test}:\n{result.stdout.strip()}")
            quiet = not result.stderr or "allow-stderr" in restrictions
            check(result.returncode == 0 and quiet,
                  f"the autopkgtest {test} passes (exit status {result.returncode}) {result.stderr.strip()}")


def source_status(source):
    """What git sees changed in the source tree (build folders are ignored)."""
    return subprocess.run(["git", "-C", source, "status", "--porcelain", "--untracked-files=all"],
                          capture_output=True, text=True, env=C_LOCALE).stdout


def build(source, folder, *options):
    env = dict(os.environ)
    env.setdefault("DEB_BUILD_OPTIONS", "parallel=4")
    log = os.path.join(os.path.dirname(folder), os.path.basename(folder) + ".log")
    with open(log, "w") as out:
        process = subprocess.Popen([os.path.join(source, "tools/package"), folder, *options], env=env,
                                   stdout=out, stderr=subprocess.STDOUT)
    return process, log


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    shutil.rmtree(args.out, ignore_errors=True)
    scratch = os.path.join(args.out, "scratch")
    os.makedirs(scratch)
    full, binary = os.path.join(args.out, "full"), os.path.join(args.out, "binary")
    status = source_status(args.source)
    builds = [build(args.source, full, "-us", "-uc"), build(args.source, binary, "-us", "-uc", "-b")]
    for process, log in builds:
        if process.wait() != 0:
            print(open(log, errors="replace").read()[-6000:], file=sys.stderr)
            check(False, f"tools/package built the packages (log: {log})")

    check(source_status(args.source) == status, "the builds left the source tree as it was")

    # The project's version with a Debian revision: 3.0 (quilt), from an
    # upstream tarball of the tree less debian/.
    version = run("dpkg-parsechangelog", "-l", os.path.join(args.source, "debian/changelog"), "-S", "Version").strip()
    check(re.fullmatch(rf"{re.escape(args.version)}-\d+", version) is not None,
          f"the package's version {version} is the project's {args.version} with a Debian revision")
    names = [f"fretboard_{version}_{ARCH}.deb", f"fretboard-dbgsym_{version}_{ARCH}.deb"]
    for folder in (full, binary):
        check(sorted(os.path.basename(p) for p in glob.glob(f"{folder}/*.deb")) == sorted(names),
              f"{os.path.basename(folder)} build made {names}")
    check(os.path.exists(f"{full}/fretboard_{version}.dsc"), "the source package was made")
    upstream = run("tar", "-tf", f"{full}/fretboard_{args.version}.orig.tar.xz").split()
    check(f"fretboard-{args.version}/CMakeLists.txt" in upstream and
          not any(name.startswith(f"fretboard-{args.version}/debian/") for name in upstream),
          f"the upstream tarball holds the tree less debian/ ({len(upstream)} members)")
    for name in names:
        first, second = (os.path.join(folder, name) for folder in (full, binary))
        print(f"sha256 {name}: {sha256(first)} {sha256(second)}")
        if sha256(first) != sha256(second):
            check(False, f"{name} is the same in both builds: {differing_members(first, second, scratch)}")
        check(True, f"{name} is the same in both builds")

    package, dbgsym = (os.path.join(full, name) for name in names)
    for path in (package, dbgsym):
        print(f"size {os.path.basename(path)}: {os.path.getsize(path)} bytes")
    field = lambda name: run("dpkg-deb", "--field", package, name).strip()
    check(field("Version") == version, f"the binary package's version is {version}")
    depends = field("Depends")
    libraries = ("libqt6widgets6", "libqt6gui6", "libqt6core6", "libc6", "libstdc++6")
    check(all(re.search(rf"(^|, ){re.escape(library)}\b", depends) for library in libraries),
          f"Depends names the libraries {libraries}: {depends}")
    check("qt6-qpa-plugins" in depends, "Depends names Qt's platform plugins, which Qt loads at run time")
    check("fonts-liberation2" in depends, "Depends names the font the window is laid out for")
    check("qt6-translations-l10n" in field("Recommends"), "Recommends Qt's translations")

    tree = os.path.join(scratch, "installed")
    run("dpkg-deb", "-x", package, tree)
    files = {os.path.relpath(os.path.join(root, name), tree) for root, _, found in os.walk(tree) for name in found}
    for expected in ("usr/bin/fretboard", "usr/share/man/man1/fretboard.1.gz", "usr/share/doc/fretboard/copyright",
                     "usr/share/doc/fretboard/changelog.Debian.gz"):
        check(expected in files, f"the package holds {expected}")
    program = os.path.join(tree, "usr/bin/fretboard")
    dynamic = run("readelf", "--dynamic", "--wide", program)
    check(not re.search(r"\((RPATH|RUNPATH)\)", dynamic), "no RPATH or RUNPATH")
    check(re.search(r"\(FLAGS\)\s+BIND_NOW", dynamic) and re.search(r"\(FLAGS_1\).*\bPIE\b", dynamic),
          "bound at start (bindnow) and position-independent")
    check("GNU_RELRO" in run("readelf", "--program-headers", "--wide", program), "read-only relocations (relro)")
    imports = run("readelf", "--dyn-syms", "--wide", program)
    check(re.search(r"\bUND __stack_chk_fail\b", imports), "the stack protector is in (imports __stack_chk_fail)")
    compiler_flags(os.path.join(full, "fretboard"), builds[0][1])

    symbols = os.path.join(scratch, "dbgsym")
    run("dpkg-deb", "-x", dbgsym, symbols)
    build_id = re.search(r"Build ID: (\w+)", run("readelf", "--notes", program)).group(1)
    debug_file = os.path.join(symbols, "usr/lib/debug/.build-id", build_id[:2], build_id[2:] + ".debug")
    check(os.path.exists(debug_file), "fretboard-dbgsym holds the program's debug symbols, by build id")
    hardening_in_producers(debug_file)

    autopkgtests(args.source, tree, scratch)

    changes = os.path.join(full, f"fretboard_{version}_{ARCH}.changes")
    # Until an ITP bug is filed for the first upload, there is none for the
    # changelog to close: that is the uploader's, as the Maintainer is (README,
    # Packaging).
    result = subprocess.run(["lintian", "--pedantic", "--info", "--display-experimental", "--tag-display-limit", "0",
                             "--suppress-tags", "initial-upload-closes-no-bugs",
                             "--fail-on", "error,warning,pedantic", changes], capture_output=True, text=True,
                            env=C_LOCALE)
    print("lintian --pedantic --info:", result.stdout.strip() or "(nothing to say)")
    check(result.returncode == 0 and not re.search(r"^[EWP]: ", result.stdout, re.M),
          f"lintian finds no error, warning or pedantic tag {result.stderr.strip()}")


if __name__ == "__main__":
    main()
