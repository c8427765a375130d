#!/usr/bin/env python3
"""Counts test cases from GoogleTest XML reports and CTest's JUnit report; prints 'N passed, N failed'.

A CTest test with a GoogleTest report counts its cases; one without (a script, or a
program that crashed before writing it) counts as one case with CTest's verdict."""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

passed = failed = skipped = 0
for junit, results in zip(sys.argv[1::2], sys.argv[2::2]):
    if not Path(junit).exists():
        failed += 1
        print(f"missing CTest report {junit}")
        continue
    for case in ET.parse(junit).getroot().iter("testcase"):
        name = case.get("name")
        status = case.get("status", "run")
        ctest_failed = case.find("failure") is not None or case.find("error") is not None
        report = Path(results) / f"{name}.xml"
        if status != "notrun" and report.exists():
            root = ET.parse(report).getroot()
            total = int(root.get("tests", 0))
            bad = int(root.get("failures", 0)) + int(root.get("errors", 0))
            skip = int(root.get("disabled", 0)) + int(root.get("skipped", 0))
            if ctest_failed and bad == 0:
                bad = 1  # it failed after its cases (a crash, a leak report)
            passed += max(total - bad - skip, 0)
            failed += bad
            skipped += skip
        elif case.find("skipped") is not None and not ctest_failed:
            skipped += 1
        elif ctest_failed:
            failed += 1
        else:
            passed += 1
print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
sys.exit(1 if failed else 0)
