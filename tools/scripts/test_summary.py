#!/usr/bin/env python3
"""usage: tools/scripts/test_summary.py REPORT...

test.sh's closing line over every run it made: "tests: P passed, F failed, S skipped", and exit
code 1 when a test failed or a report does not say how its run went. A REPORT ending in .xml
is CTest's JUnit file (ctest --output-junit); any other is a page test's output, whose last
line is in CTest's form ("N% tests passed, F tests failed out of C").
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def ctest_counts(path):
    """CTest's own totals put a test it could not start among the skipped and count a skipped
    one as passed: each test case is read instead."""
    passed = failed = skipped = 0
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        status = case.get("status")
        skip = case.find("skipped")
        if status == "run":
            passed += 1
        elif status == "disabled" or (
                status == "notrun" and skip is not None and skip.get("message", "").startswith("SKIP_")):
            skipped += 1  # SKIP_RETURN_CODE=N, SKIP_REGULAR_EXPRESSION_MATCHED
        else:
            failed += 1  # failed, timed out, or not found
    return passed, failed, skipped


def page_counts(path):
    with open(path) as f:
        lines = f.read().splitlines()
    match = re.fullmatch(r"\d+% tests passed, (\d+) tests failed out of (\d+)", lines[-1] if lines else "")
    if not match:
        raise ValueError("it does not end with the line counting its checks")
    failed, total = int(match.group(1)), int(match.group(2))
    return total - failed, failed, 0


def main(reports):
    if reports in (["--help"], ["-h"]):
        print(__doc__.strip())
        return 0
    if not reports:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    totals = [0, 0, 0]
    complete = True
    for report in reports:
        try:
            counts = ctest_counts(report) if report.endswith(".xml") else page_counts(report)
        except (OSError, ElementTree.ParseError, ValueError) as error:
            print(f"test_summary: {report}: {error}", file=sys.stderr)
            complete = False
            continue
        totals = [total + count for total, count in zip(totals, counts)]
    passed, failed, skipped = totals
    print(f"tests: {passed} passed, {failed} failed, {skipped} skipped")
    return 0 if failed == 0 and complete else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
