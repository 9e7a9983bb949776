#!/usr/bin/env python3
"""Writes the expectations of a golden case from the reference model.

Usage:
    make_case.py CASE_DIR            write expected.stdout, expected.stderr,
                                     expected.rc and expected.files/ (the
                                     output file and any output grid file)
    make_case.py --check CASE_DIR... run the model and compare with the
                                     expectations already in each folder
                                     (the elapsed-time line is not compared)

The run takes its arguments from CASE_DIR/args (one per line) and its input
files from CASE_DIR; nothing is written into the folder except the
expectations.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import refmodel  # noqa: E402

ELAPSED = re.compile(r"^Total time was [-0-9.e+]* sec$", re.M)


def read_args(case):
    with open(os.path.join(case, "args")) as f:
        return [line.rstrip("\r\n") for line in f if line.rstrip("\r\n") != "" or False]


def normalise(text):
    return ELAPSED.sub("Total time was <elapsed> sec", text)


def run_case(case):
    return refmodel.run(read_args(case), case)


def write_case(case):
    out, err, rc, files = run_case(case)
    with open(os.path.join(case, "expected.stdout"), "w") as f:
        f.write(out)
    with open(os.path.join(case, "expected.stderr"), "w") as f:
        f.write(err)
    with open(os.path.join(case, "expected.rc"), "w") as f:
        f.write("%d\n" % rc)
    if files:
        d = os.path.join(case, "expected.files")
        os.makedirs(d, exist_ok=True)
        for name, text in files.items():
            with open(os.path.join(d, name), "w") as f:
                f.write(text)


def check_case(case):
    out, err, rc, files = run_case(case)
    problems = []

    def same(label, path, actual):
        if not os.path.exists(path):
            return
        with open(path) as f:
            want = f.read()
        if normalise(want) != normalise(actual):
            a = normalise(want).splitlines()
            b = normalise(actual).splitlines()
            for i, (x, y) in enumerate(zip(a + [""] * len(b), b + [""] * len(a))):
                if x != y:
                    problems.append("%s line %d:\n  expected %r\n  model    %r" %
                                    (label, i + 1, x, y))
                    break

    same("stdout", os.path.join(case, "expected.stdout"), out)
    same("stderr", os.path.join(case, "expected.stderr"), err)
    rc_path = os.path.join(case, "expected.rc")
    if os.path.exists(rc_path):
        with open(rc_path) as f:
            if int(f.read().strip()) != rc:
                problems.append("exit status %d" % rc)
    d = os.path.join(case, "expected.files")
    if os.path.isdir(d):
        for name in sorted(os.listdir(d)):
            if name not in files:
                problems.append("file %s not written" % name)
            else:
                same("file " + name, os.path.join(d, name), files[name])
    name = os.path.basename(os.path.normpath(case))
    if problems:
        print("FAIL %s" % name)
        for p in problems:
            print("  " + p)
        return False
    print("PASS %s" % name)
    return True


def main(argv):
    if len(argv) >= 2 and argv[0] == "--check":
        ok = all([check_case(c) for c in argv[1:]])
        return 0 if ok else 1
    if len(argv) != 1:
        print(__doc__)
        return 2
    write_case(argv[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
