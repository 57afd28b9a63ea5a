"""The long run's plan and its judge, without running anything: the plan holds the
calendar's hard days inside stretches that run, and the judge finds each kind of fault in
small hand-made files."""

import os
import sys
import tempfile
import unittest
from datetime import date, datetime, timedelta, timezone
from types import SimpleNamespace

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "longrun"))

import checks  # noqa: E402
import clock  # noqa: E402
import plan  # noqa: E402

UTC = timezone.utc


class TheFakeClockLibrary(unittest.TestCase):
    def test_it_is_found_under_whatever_multiarch_folder_the_machine_has(self):
        cases = [
            ("x86_64", ["x86_64-linux-gnu"], "x86_64-linux-gnu/faketime/libfaketime.so.1"),
            ("arm64", ["aarch64-linux-gnu"], "aarch64-linux-gnu/faketime/libfaketime.so.1"),
            ("32-bit", ["i386-linux-gnu"], "i386-linux-gnu/faketime/libfaketime.so.1"),
            ("no multiarch folder", [""], "faketime/libfaketime.so.1"),
        ]
        for name, folders, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as lib:
                os.makedirs(os.path.join(lib, "python3"))  # a folder without it
                for folder in folders:
                    os.makedirs(os.path.join(lib, folder, "faketime"))
                    open(os.path.join(lib, folder, "faketime", "libfaketime.so.1"), "w").close()
                self.assertEqual(clock.libfaketime(lib), os.path.join(lib, expected))

    def test_without_it_the_trial_says_how_to_install_it(self):
        with tempfile.TemporaryDirectory() as lib:
            with self.assertRaisesRegex(RuntimeError, "scripts/setup.sh installs the package faketime"):
                clock.libfaketime(lib)


class ThePlan(unittest.TestCase):
    def covered(self, p, when):
        return any(w.start <= when <= w.end for w in p.windows)

    def test_the_week_runs_through_the_clock_change_and_the_month_end_during_a_fill(self):
        p = plan.make_plan(8)
        # Summer time ends 2026-10-25 01:00 UTC (03:00 CEST becomes 02:00 CET).
        self.assertTrue(self.covered(p, datetime(2026, 10, 25, 1, 0, tzinfo=UTC)))
        midnight = datetime(2026, 10, 31, 23, 0, tzinfo=UTC)  # 00:00 CET on 1 November
        starts = [a for w in p.windows for a in w.actions if a.kind == "start" and a.row == plan.LONG_ENTRY]
        self.assertEqual(len(starts), 1)
        reel, qty, *_ = plan.ENTRIES[plan.LONG_ENTRY]
        ends = starts[0].at + timedelta(seconds=qty / plan.FLOW)
        self.assertLess(starts[0].at, midnight)
        self.assertLess(midnight, ends)
        self.assertTrue(self.covered(p, ends))
        self.assertEqual(sum(w.day_end for w in p.windows), 8)

    def test_windows_follow_each_other_and_every_action_lies_inside_its_own(self):
        for p in (plan.make_plan(8), plan.make_plan(1, short=True)):
            for before, after in zip(p.windows, p.windows[1:]):
                self.assertLessEqual(before.end, after.start)
            for w in p.windows:
                for a in w.actions:
                    self.assertTrue(w.start <= a.at <= w.end, (w.label, a))

    def test_every_restart_and_drop_in_working_hours_ends_inside_the_window(self):
        # A server that comes back while the clock is jumped is met at the next morning.
        p = plan.make_plan(8)
        for at, line in p.schedule:
            if "for=" not in line or not self.covered(p, at):
                continue
            hh, mm, ss = line.split("for=")[1].split(":")
            back = at + timedelta(hours=int(hh), minutes=int(mm), seconds=float(ss))
            self.assertTrue(self.covered(p, back), line)

    def test_schedule_times_count_from_the_start(self):
        p = plan.make_plan(8)
        text = p.schedule_text().splitlines()
        self.assertTrue(text[0].startswith("#"))
        self.assertIn("1d", " ".join(text))
        self.assertEqual(plan.offset_text(timedelta(days=2, hours=3, minutes=4, seconds=5.5)), "2d03:04:05.500")

    def test_the_short_version_runs_the_clock_change_in_under_three_minutes(self):
        p = plan.make_plan(1, short=True)
        self.assertTrue(self.covered(p, datetime(2026, 10, 25, 1, 0, tzinfo=UTC)))
        self.assertLess(p.real_seconds() + 30, 150)


JOURNAL_HEADER = ("Date,Computer,Operator,Reel,Grade,Quantity,Units,Requested,Free Flow,Prompt1,P1,Prompt2,P2,"
                  "Prompt3,P3,Prompt4,P4,Start,Finish,Batch,Status,Received,Chain\r\n")


def journal_line(when, operator, reel, qty, job, batch, status):
    return f"{when},vm,{operator},{reel},G,{qty},L,{qty},0,Job,{job},,,,,,,,,{batch},{status},,x\r\n"


class TheJudge(unittest.TestCase):
    """Each case is sound but for one fault, which the judge must name."""

    def judge(self, truth_lines, journal_lines, events, verify_status=0):
        folder = tempfile.mkdtemp()
        # lbjournal's verdict stands in: its own tests check the chain.
        with open(os.path.join(folder, "lbjournal"), "w") as f:
            f.write(f"#!/bin/sh\necho 'Result: stand-in'\nexit {verify_status}\n")
        os.chmod(os.path.join(folder, "lbjournal"), 0o755)
        os.makedirs(os.path.join(folder, "trial"))
        with open(os.path.join(folder, "trial", "truth.log"), "w") as f:
            f.write("".join(line + "\n" for line in truth_lines))
        with open(os.path.join(folder, "Journal-2026-10-vm.csv"), "w", encoding="utf-8-sig", newline="") as f:
            f.write(JOURNAL_HEADER + "".join(journal_lines))
        with open(os.path.join(folder, "Tcp.log.txt"), "wb") as f:
            f.write(b"Connected to: 127.0.0.1:50138\r\n")
        trial = SimpleNamespace(trial=os.path.join(folder, "trial"), program=folder, events=events, days=[],
                                stops_for_ended=[], batch="/x/Week.xml",
                                args=SimpleNamespace(bin=folder, short=True))
        return checks.judge(trial, 1.0)["faults"]

    ours = "record utc=2026-10-24T04:10:00.000Z conn=1 to=owner reel=3 qty=8.00 job=J-103 owner=1 cancelled=0"
    others = "record utc=2026-10-24T04:20:00.000Z conn=1 to=canceller reel=1 qty=30.00 job=OTHER-1 owner=other cancelled=1"
    start = {"kind": "start", "reel": 3, "job": "J-103", "operator": "Ann Fitter", "at": ""}
    accept = "accept utc=2026-10-24T04:00:00.000Z conn=1"

    def sound(self):
        return ([self.accept, self.ours, self.others],
                [journal_line("2026-10-24T06:10:00+02:00", "Ann Fitter", 3, "8.00", "J-103", "Week.xml", ""),
                 journal_line("2026-10-24T06:20:00+02:00", "", 1, "30.00", "", "", "not started here")],
                [self.start])

    def test_sound_files_pass(self):
        self.assertEqual(self.judge(*self.sound()), [])

    def test_each_fault_is_named(self):
        truth, journal, events = self.sound()
        cases = {
            "record not journalled": (truth, journal[:1], events),
            "journal line with no record sent": (truth[:2], journal, events),
            "journalled as 'ours'": (truth, [journal[0], journal_line("2026-10-24T06:20:00+02:00", "Ann Fitter", 1,
                                                                     "30.00", "J-101", "Week.xml", "")], events),
            "with job": (truth, [journal_line("2026-10-24T06:10:00+02:00", "Ann Fitter", 3, "8.00", "J-104",
                                              "Week.xml", ""), journal[1]], events),
            "with batch": (truth, [journal_line("2026-10-24T06:10:00+02:00", "Ann Fitter", 3, "8.00", "J-103",
                                                "Other.xml", ""), journal[1]], events),
            "names operator": (truth, [journal_line("2026-10-24T06:10:00+02:00", "Bob Lube", 3, "8.00", "J-103",
                                                    "Week.xml", ""), journal[1]], events),
            "before the line above": (truth, [journal[0], journal_line("2026-10-24T06:05:00+02:00", "", 1, "30.00",
                                                                       "", "", "not started here")], events),
            "never back on line": (truth + ["up utc=2026-10-24T05:00:00.000Z"], journal, events),
            "back on line": (truth + ["up utc=2026-10-24T03:00:00.000Z"], journal, events),
        }
        for expected, case in cases.items():
            with self.subTest(expected):
                faults = self.judge(*case)
                self.assertTrue(any(expected in f for f in faults), faults)
        self.assertTrue(any("--verify failed" in f for f in self.judge(truth, journal, events, verify_status=1)))

    def test_the_clock_change_keeps_order_when_the_offset_is_written(self):
        # 02:30 summer time comes before 02:10 winter time.
        truth, _, events = self.sound()
        journal = [journal_line("2026-10-25T02:30:00+02:00", "Ann Fitter", 3, "8.00", "J-103", "Week.xml", ""),
                   journal_line("2026-10-25T02:10:00+01:00", "", 1, "30.00", "", "", "not started here")]
        self.assertEqual(self.judge(truth, journal, events), [])

    def test_a_reel_left_active_is_judged_by_what_came_before_on_its_connection(self):
        truth = checks.read_truth(os.devnull) + [
            {"kind": "accept", "utc": "2026-10-24T04:00:00.000Z", "conn": "1"},
            {"kind": "start", "utc": "2026-10-24T04:01:00.000Z", "conn": "1", "reel": "3"},
            {"kind": "cut", "utc": "2026-10-24T04:02:00.000Z", "conn": "1", "flowing": "3"},
            {"kind": "record", "utc": "2026-10-24T04:02:20.000Z", "reel": "5", "to": "nobody", "owner": "1"},
            {"kind": "accept", "utc": "2026-10-24T04:03:00.000Z", "conn": "2"},
        ]
        stopped = {"kind": "stop", "reel": 4, "at": "2026-10-24T04:04:00+00:00"}
        cases = [
            ("a fill cut off on the reel before this connection", 3, [], "away"),
            ("a fill of the client's ended while no one was connected", 5, [], "away"),
            ("the operator stopped a fill there on this connection", 4, [stopped], "own cancel"),
            ("nothing explains it", 4, [], "unexplained"),
            ("a Stop on another connection explains nothing", 4,
             [{"kind": "stop", "reel": 4, "at": "2026-10-24T04:00:30+00:00"}], "unexplained"),
            ("drawn while no connection was open", 4, [stopped], "away", "2026-10-24T04:02:30+00:00"),
        ]
        for name, reel, events, expected, *at in cases:
            with self.subTest(name):
                stop = {"reel": reel, "state": "running", "at": (at or ["2026-10-24T04:05:00+00:00"])[0]}
                self.assertEqual(checks.classify_stop(truth, events, stop), expected)

    def test_a_fill_flows_for_the_client_from_its_start_to_its_record(self):
        truth = checks.read_truth(os.devnull)
        self.assertFalse(checks.flows_for_client(truth, 3))
        started = [{"kind": "start", "conn": "1", "reel": "3"}]
        self.assertTrue(checks.flows_for_client(started, 3))
        self.assertFalse(checks.flows_for_client(started + [{"kind": "record", "owner": "1", "reel": "3"}], 3))
        self.assertFalse(checks.flows_for_client([{"kind": "start", "conn": "none", "reel": "3"}], 3))


if __name__ == "__main__":
    unittest.main()
