"""The long run: the client and the simulator under one faked clock on a virtual display,
an operator played from outside through the window, then the figures and the checks.

Run inside the network-isolation wrapper (scripts/longrun.sh does all of it):
    longrun.py --bin BUILD/bin --work FOLDER [--days N | --short]
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import time
from datetime import timedelta

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import checks  # noqa: E402
import plan as planning  # noqa: E402
from clock import TrialClock  # noqa: E402
from screen import Screen  # noqa: E402

PORT = 50138
IDLE_STRETCH = timedelta(minutes=30)  # after each day, to measure the idle client
SETTINGS = """[Client]
AutoConnect=1
Address=127.0.0.1
Port={port}
LastBatch={batch}
PacketStallSeconds=600
PacketLifetimeSeconds=3600
AutoLogoutDelay={logout}
[Ports]
Port1={port}
"""


def batch_text() -> str:
    fields = ('<FIELD attrname="FillNumber" fieldtype="i4" readonly="true" SUBTYPE="Autoinc"/>'
              '<FIELD attrname="Grade" fieldtype="string" WIDTH="40"/><FIELD attrname="Reel" fieldtype="i4"/>'
              '<FIELD attrname="Qty" fieldtype="r8"/>'
              + "".join(f'<FIELD attrname="P{n}" fieldtype="string" WIDTH="40"/>' for n in range(1, 5))
              + '<FIELD attrname="WaitForStart" fieldtype="boolean"/><FIELD attrname="Started" fieldtype="boolean"/>'
              '<FIELD attrname="Finished" fieldtype="boolean"/><FIELD attrname="StartTime" fieldtype="i4"/>'
              '<FIELD attrname="FinishTime" fieldtype="i4"/>')
    rows = "".join(f'<ROW FillNumber="{n + 1}" Grade="{grade}" Reel="{reel}" Qty="{qty}" P1="{job}" '
                   f'P2="WS-{reel}" P3="{1000 + n}" P4="" WaitForStart="FALSE" Started="FALSE" Finished="FALSE"/>'
                   for n, (reel, qty, job, grade) in enumerate(planning.ENTRIES))
    return ('<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>'
            f'{fields}</FIELDS><PARAMS AUTOINCVALUE="{len(planning.ENTRIES) + 1}"/></METADATA>'
            f'<ROWDATA>{rows}</ROWDATA></DATAPACKET>')


def proc_figures(pid: int) -> dict:
    with open(f"/proc/{pid}/status") as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return {
        "rss_kib": int(status["VmRSS"].split()[0]),
        "fds": len(os.listdir(f"/proc/{pid}/fd")),
        "threads": int(status["Threads"]),
        "cpu_s": (int(fields[11]) + int(fields[12])) / ticks,
    }


def file_sizes(folder: str) -> dict:
    sizes = {}
    for dirpath, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, folder)
            if name.startswith("Journal-") or rel.startswith("trial/"):
                continue
            try:
                sizes[rel] = os.path.getsize(path)
            except OSError:
                pass
    return sizes


class Trial:
    def __init__(self, args):
        self.args = args
        self.plan = planning.make_plan(args.days, args.short)
        self.work = os.path.abspath(args.work)
        self.program = os.path.join(self.work, "client")
        self.trial = os.path.join(self.program, "trial")
        self.events = []      # what the operator did, for the checks
        self.days = []        # figures at the end of each simulated day
        self.stops_for_ended = []  # Stops pressed on reels whose fill had ended at the server
        self.processes = []
        self.pictures = {}

    # --- set-up ----------------------------------------------------------------------
    def prepare(self):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.trial)
        for name in os.listdir(self.args.bin):
            if name.endswith(".so") and len(name) == 6:  # the language libraries
                shutil.copy(os.path.join(self.args.bin, name), self.program)
        assets = os.path.join(self.args.root, "assets")
        for name in ("StoneWall.bmp", "Metal01.bmp"):
            shutil.copy(os.path.join(assets, name), self.program)
        shutil.copytree(os.path.join(assets, "Help"), os.path.join(self.program, "Help"))
        self.batch = os.path.join(self.program, "Week.xml")
        with open(self.batch, "w") as f:
            f.write(batch_text())
        with open(os.path.join(self.program, "LbRemote.ini"), "w", newline="\r\n") as f:
            f.write(SETTINGS.format(port=PORT, batch=self.batch,
                                    logout=int(planning.AUTO_LOGOUT.total_seconds())))
        with open(os.path.join(self.trial, "schedule.txt"), "w") as f:
            f.write(self.plan.schedule_text())

    def start(self):
        self.display = ":%d" % (90 + os.getpid() % 100)
        self.processes.append(subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.clock = TrialClock(os.path.join(self.trial, "faketime.rc"), self.plan.start, planning.SPEED)
        env = dict(os.environ, **self.clock.environment())
        self.sim_log = open(os.path.join(self.trial, "lbsim.log"), "w")
        self.sim = subprocess.Popen([os.path.join(self.args.bin, "lbsim"), "--port", str(PORT),
                                     "--discovery-ports", str(PORT), "--flow", str(planning.FLOW), "--progress", "5000",
                                     "--schedule", os.path.join(self.trial, "schedule.txt"),
                                     "--truth", os.path.join(self.trial, "truth.log")],
                                    stdout=self.sim_log, stderr=subprocess.STDOUT, env=env)
        self.clock.simulator_started()
        self.processes.append(self.sim)
        self._wait_for(lambda: "listening tcp" in self._sim_text(), 30, "the simulator did not start")
        client_env = dict(env, DISPLAY=self.display, LB_PROGRAM_FOLDER=self.program,
                          LB_INSTANCE_FOLDER=os.path.join(self.program, "instance"), QT_QPA_PLATFORM="xcb")
        client_env.pop("WAYLAND_DISPLAY", None)
        self.client_out = open(os.path.join(self.trial, "client.out"), "w")
        self.client = subprocess.Popen([os.path.join(self.args.bin, "Lb_Clnt")], cwd=self.program,
                                       stdout=self.client_out, stderr=subprocess.STDOUT, env=client_env)
        self.processes.append(self.client)
        window = self._wait_for(self._find_window, 60, "the client's window did not appear")
        self.screen = Screen(self.display, window)
        self.screen_ready = self._wait_for(lambda: self.screen.page() == "pin", 60,
                                           "the client did not reach the PIN page")

    def _sim_text(self) -> str:
        with open(os.path.join(self.trial, "lbsim.log")) as f:
            return f.read()

    def _find_window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.client.pid)],
                             capture_output=True, text=True, env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"})
        ids = out.stdout.split()
        return ids[-1] if ids else None

    @staticmethod
    def _wait_for(condition, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.1)
        raise RuntimeError(what)

    # --- the operator ----------------------------------------------------------------
    def note(self, kind, **items):
        items.update(kind=kind, at=self.clock.now().isoformat())
        self.events.append(items)

    def keep_picture(self, why: str) -> None:
        """The window as the operator saw it, for the report: the first few of each kind."""
        kept = self.pictures.get(why, 0)
        if kept >= 5:
            return
        self.pictures[why] = kept + 1
        name = f"{why}-{kept + 1}.xwd"
        with open(os.path.join(self.trial, name), "wb") as f:
            f.write(self.screen.capture_bytes())
        self.events[-1]["picture"] = name

    def ensure_logged_in(self, operator: int) -> bool:
        page = self.screen.page()
        if page == "queue":
            return True
        if page != "pin":
            self.note("not-on-line", page=page)
            self.keep_picture("off-line")
            return False
        pin, name = planning.OPERATORS[operator]
        self.screen.type_text(pin)
        if self.screen.wait_page("queue", 10):
            self.note("login", operator=name)
            self.operator = name
            return True
        self.note("login-failed", operator=name)
        self.keep_picture("login-failed")
        return False

    def act(self, action: planning.Action):
        if action.kind == "login":
            self.ensure_logged_in(action.operator)
            return
        if not self.ensure_logged_in(action.operator):
            return
        if action.kind in ("start", "stop"):
            reel, qty, job, _ = planning.ENTRIES[action.row]
            state = self.screen.row_states(len(planning.ENTRIES))[action.row]
            wanted = action.kind == "start"
            if (state in ("running", "unknown")) == wanted:
                self.note(action.kind + "-not-offered", reel=reel, state=state)
                return
            self.screen.select_row(action.row)
            self.screen.press(action.kind)
            self.note(action.kind, reel=reel, job=job, operator=self.operator)
        elif action.kind == "stopall":
            self.stop_ended_fills()

    def stop_ended_fills(self):
        """Reels drawn running or unknown whose fill has ended at the server get one Stop,
        as an operator would press it; that is allowed for a fill that ended while the
        client was away (nobody told it)."""
        truth = checks.read_truth(os.path.join(self.trial, "truth.log"))
        states = self.screen.row_states(len(planning.ENTRIES))
        for row, (reel, *_) in enumerate(planning.ENTRIES):
            state = states[row]
            if state not in ("running", "unknown") or checks.flows_for_client(truth, reel):
                continue
            self.screen.select_row(row)
            self.screen.press("stop")
            self.note("stop-ended", reel=reel, state=state)
            self.stops_for_ended.append({"reel": reel, "state": state, "at": self.clock.now().isoformat()})

    def active_rows(self):
        states = self.screen.row_states(len(planning.ENTRIES))
        return [reel for row, (reel, *_) in enumerate(planning.ENTRIES) if states[row] in ("running", "unknown")]

    # --- the run ---------------------------------------------------------------------
    def run(self):
        for window in self.plan.windows:
            self.clock.jump_to(window.start)
            print(f"{window.label}: {window.start.astimezone(planning.LOCAL):%Y-%m-%d %H:%M %Z}", flush=True)
            for action in sorted(window.actions, key=lambda a: a.at):
                self.clock.sleep_until(action.at)
                self.act(action)
            self.clock.sleep_until(window.end)
            if self.screen.page() == "queue":
                still = [r for r in self.active_rows()
                         if not checks.flows_for_client(checks.read_truth(os.path.join(self.trial, "truth.log")), r)]
                if still:
                    self.note("active-after-window", reels=still)
            if window.day_end:
                self.day_figures(window)

    def day_figures(self, window):
        before = proc_figures(self.client.pid)
        self.clock.sleep_until(window.end + IDLE_STRETCH)
        after = proc_figures(self.client.pid)
        idle_hour = (after["cpu_s"] - before["cpu_s"]) * timedelta(hours=1) / IDLE_STRETCH
        figures = dict(after, day=window.end.astimezone(planning.LOCAL).strftime("%a %Y-%m-%d"),
                       cpu_s_per_idle_hour=round(idle_hour, 3), files=file_sizes(self.program))
        self.days.append(figures)
        print(f"  day end: rss {after['rss_kib']} KiB, fds {after['fds']}, threads {after['threads']}, "
              f"cpu {after['cpu_s']:.1f} s, idle hour {idle_hour:.2f} s cpu", flush=True)

    def finish(self):
        # The operator ends the day: log out (waiting for the automatic logout if a fill
        # still flows), then Exit on the PIN page.
        if self.screen.page() == "queue":
            self.screen.press("logout")
            self.screen.wait_page("pin", 20)
        self.screen.click(335, 430)  # Exit
        try:
            self.client.wait(30)
        except subprocess.TimeoutExpired:
            self.note("exit-hung")
            self.client.terminate()
            self.client.wait(10)
        self.sim.send_signal(signal.SIGTERM)
        self.sim.wait(10)

    def stop_all(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.kill()
                p.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    parser.add_argument("--days", type=int, default=8)
    parser.add_argument("--short", action="store_true")
    args = parser.parse_args()
    trial = Trial(args)
    trial.prepare()
    began = time.monotonic()
    try:
        trial.start()
        trial.run()
        trial.finish()
    finally:
        trial.stop_all()
    report = checks.judge(trial, time.monotonic() - began)
    report["events"] = trial.events
    report["stops_for_ended"] = trial.stops_for_ended
    with open(os.path.join(trial.trial, "report.json"), "w") as f:
        json.dump(report, f, indent=1, default=str)
    checks.print_report(report)
    return 0 if report["passed"] else 1


if __name__ == "__main__":
    sys.exit(main())
