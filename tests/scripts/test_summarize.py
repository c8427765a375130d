"""scripts/summarize.py: the closing line is green only when every test that exists ran and passed."""
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "summarize.py"

# Reports as GoogleTest 1.12 writes them: a skipped case is marked on the case, not on the root.
CASES = {
    "passed": '<testcase name="{case}" status="run" result="completed" classname="{suite}" />',
    "failed": '<testcase name="{case}" status="run" result="completed" classname="{suite}">'
              '<failure message="x" type=""/></testcase>',
    "skipped": '<testcase name="{case}" status="run" result="skipped" classname="{suite}">'
               '<skipped message="not here"/></testcase>',
    "disabled": '<testcase name="DISABLED_{case}" status="notrun" result="suppressed" classname="{suite}" />',
}


def gtest_report(cases):
    body = "".join(CASES[verdict].format(suite="S", case=name) for name, verdict in cases)
    return (f'<?xml version="1.0" encoding="UTF-8"?><testsuites tests="{len(cases)}" failures="0" disabled="0" '
            f'errors="0" name="AllTests"><testsuite name="S">{body}</testsuite></testsuites>')


def listing(names):
    return "Running main() from gtest_main.cc\nS.\n" + "".join(f"  {n}\n" for n in names)


class Fixture:
    """One CTest suite on disk: the test list, the JUnit report, the XML reports and the listings."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.tests, self.junit = [], []
        for sub in ("results", "lists"):
            (self.folder / sub).mkdir()

    def gtest(self, name, cases=None, listed=None, ctest="run", ctest_failed=False, disabled=False):
        """cases: (name, verdict) pairs in its report, None for no report; listed: its listing."""
        properties = [{"name": "DISABLED", "value": True}] if disabled else []
        self.tests.append({"name": name, "command": [f"/bin/{name}", f"--gtest_output=xml:/r/{name}.xml"],
                           "properties": properties})
        if cases is not None:
            (self.folder / "results" / f"{name}.xml").write_text(gtest_report(cases))
        names = listed if listed is not None else [c for c, v in cases or [] if v != "disabled"]
        (self.folder / "lists" / f"{name}.txt").write_text(listing(names))
        self.ran(name, ctest, ctest_failed)

    def script(self, name, ctest="run", ctest_failed=False):
        self.tests.append({"name": name, "command": ["/bin/sh", "x.sh"], "properties": []})
        self.ran(name, ctest, ctest_failed)

    def ran(self, name, status, failed):
        if status == "missing":
            return
        inner = '<failure message="Failed"/>' if failed else ('<skipped/>' if status in ("notrun", "disabled") else "")
        self.junit.append(f'<testcase name="{name}" classname="{name}" status="{status}">{inner}</testcase>')

    def summarize(self, exit_code=0):
        (self.folder / "tests.json").write_text(json.dumps({"kind": "ctestInfo", "tests": self.tests}))
        (self.folder / "junit.xml").write_text(f'<testsuite name="(empty)">{"".join(self.junit)}</testsuite>')
        args = ["report", "--suite", "t", str(self.folder / "tests.json"), str(self.folder / "junit.xml"),
                str(self.folder / "results"), str(self.folder / "lists"), str(exit_code)]
        done = subprocess.run([sys.executable, str(SCRIPT), *args], capture_output=True, text=True)
        return done.returncode, done.stdout.strip().splitlines()[-1]


class ClosingLine(unittest.TestCase):
    def run_case(self, build, exit_code=0):
        with tempfile.TemporaryDirectory() as folder:
            fixture = Fixture(folder)
            fixture.gtest("good", [("A", "passed"), ("B", "passed")])
            fixture.script("shell")
            build(fixture)
            return fixture.summarize(exit_code)

    def test_all_passed_is_green(self):
        self.assertEqual(self.run_case(lambda f: None), (0, "3 passed, 0 failed, 0 not run"))

    def test_each_way_of_not_passing_turns_it_red(self):
        cases = [
            ("a skipped case", lambda f: f.gtest("x", [("A", "passed"), ("B", "skipped")]), "4 passed, 0 failed, 1 not run"),
            ("a disabled case", lambda f: f.gtest("x", [("A", "passed"), ("B", "disabled")]), "4 passed, 0 failed, 1 not run"),
            ("a failed case", lambda f: f.gtest("x", [("A", "failed")], ctest_failed=True), "3 passed, 1 failed, 0 not run"),
            ("a test CTest did not run", lambda f: f.gtest("x", None, ["A"], ctest="notrun"), "3 passed, 0 failed, 1 not run"),
            ("a test missing from CTest's report", lambda f: f.gtest("x", None, ["A"], ctest="missing"),
             "3 passed, 0 failed, 1 not run"),
            ("a test CTest disabled", lambda f: f.gtest("x", None, ["A"], ctest="disabled", disabled=True),
             "3 passed, 0 failed, 1 not run"),
            ("a script CTest did not run", lambda f: f.script("y", ctest="notrun"), "3 passed, 0 failed, 1 not run"),
            ("a program that wrote no report", lambda f: f.gtest("x", None, ["A", "B", "C"]),
             "3 passed, 0 failed, 3 not run"),
            ("a program that crashed before its report", lambda f: f.gtest("x", None, ["A", "B"], ctest_failed=True),
             "3 passed, 1 failed, 2 not run"),
            ("a program that registered no test", lambda f: f.gtest("x", [], []), "3 passed, 0 failed, 1 not run"),
            ("a listed case missing from the report", lambda f: f.gtest("x", [("A", "passed")], ["A", "B"]),
             "4 passed, 0 failed, 1 not run"),
            ("a crash after its cases", lambda f: f.gtest("x", [("A", "passed")], ctest_failed=True),
             "4 passed, 1 failed, 0 not run"),
            ("a program that could not be listed", lambda f: (f.gtest("x", [("A", "passed")]),
                                                             (f.folder / "lists" / "x.txt").unlink()),
             "4 passed, 0 failed, 1 not run"),
        ]
        for name, build, line in cases:
            with self.subTest(name):
                self.assertEqual(self.run_case(build), (1, line))

    def test_ctests_own_exit_code_counts(self):
        self.assertEqual(self.run_case(lambda f: None, exit_code=8), (1, "3 passed, 1 failed, 0 not run"))

    def test_parameterized_names_match_the_listing(self):
        def build(f):
            f.tests.append({"name": "p", "command": ["/bin/p", "--gtest_output=xml:/r/p.xml"], "properties": []})
            (f.folder / "results" / "p.xml").write_text(
                '<testsuites><testsuite name="F/D"><testcase name="Run/One" value_param="x" status="run" '
                'result="completed" classname="F/D" /></testsuite></testsuites>')
            (f.folder / "lists" / "p.txt").write_text("F/D.\n  Run/One  # GetParam() = x\n")
            f.ran("p", "run", False)
        self.assertEqual(self.run_case(build), (0, "4 passed, 0 failed, 0 not run"))


if __name__ == "__main__":
    unittest.main()
