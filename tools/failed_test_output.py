#!/usr/bin/env python3
"""Prints the last lines of output of every failed test of a ctest run, read from the run's
log (Testing/Temporary/LastTest.log), so that the reason of a failure stands at the end of a
long CI log. usage: failed_test_output.py BUILD_DIR [LINES]"""
import os
import sys


def failed_outputs(log_text):
    """(name, output lines) of each test the log records as not passed."""
    for record in log_text.split("\n----------------------------------------------------------\n\n"):
        if "Test Passed." in record or " Testing: " not in record:
            continue
        name = record.split(" Testing: ", 1)[1].split("\n", 1)[0]
        output = record.split("\nOutput:\n", 1)[-1].split("<end of output>", 1)[0]
        lines = output.splitlines()
        if lines and set(lines[0]) == {"-"}:
            lines = lines[1:]
        yield name, lines


def main():
    build, keep = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 60
    path = os.path.join(build, "Testing", "Temporary", "LastTest.log")
    if not os.path.exists(path):
        return
    with open(path, encoding="utf-8", errors="replace") as f:
        for name, lines in failed_outputs(f.read()):
            print(f"== output of failed test {name} (last {keep} lines)")
            print("\n".join(lines[-keep:]))


if __name__ == "__main__":
    main()
