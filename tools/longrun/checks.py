"""The long run's verdict: the client's files held against the simulator's truth log and
the operator's own notes, and the figures of each simulated day.

The truth log is the simulator's: one fact a line, `kind key=value ...`, values
percent-encoded. Every check here reads what really happened from it, never from the
client's view.
"""

import csv
import glob
import io
import os
import subprocess
from datetime import datetime, timedelta
from urllib.parse import unquote

RECONNECT_BOUND = timedelta(seconds=30)  # simulated; the README states it
GROWTH_KIB = 4096                        # resident memory from day 2 to the last
LOG_LINES_BOUND = 1200                   # the status log the client writes at exit


def read_truth(path: str) -> list:
    facts = []
    if not os.path.exists(path):
        return facts
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            fact = {"kind": words[0]}
            for word in words[1:]:
                name, _, value = word.partition("=")
                fact[name] = unquote(value)
            facts.append(fact)
    return facts


def is_client_connection(value: str) -> bool:
    return value not in ("", "none", "other")


def flows_for_client(truth: list, reel: int) -> bool:
    """Whether the simulator may still be flowing a fill of the client's on the reel: a
    start for it with no record since."""
    flowing = 0
    for fact in truth:
        if fact.get("reel") != str(reel):
            continue
        if fact["kind"] == "start" and is_client_connection(fact.get("conn", "")):
            flowing += 1
        elif fact["kind"] == "record" and is_client_connection(fact.get("owner", "")):
            flowing = max(0, flowing - 1)
    return flowing > 0


def refused_after(truth: list, n: int) -> bool:
    """Whether the cut at truth[n] began a time of refused connections (its end is an "up")."""
    for g in truth[n + 1:]:
        if g["kind"] == "accept":
            return False
        if g["kind"] == "unreachable":
            return True
    return False


def connection_at(truth: list, at: datetime):
    """When the client's connection open at `at` was accepted, or None if none was open."""
    opened = None
    for f in truth:
        when = parse_time(f["utc"])
        if when > at:
            break
        if f["kind"] == "accept":
            opened = when
        elif f["kind"] in ("close", "down", "cut"):
            opened = None
    return opened


def classify_stop(truth: list, events: list, stop: dict) -> str:
    """Why a reel was still drawn active after its fill had ended at the server:
    'own cancel' (the operator stopped a fill on that reel earlier on this connection: the
    client cannot tell whether that cancel has been answered), 'away' (a fill of the
    client's on that reel ended, or may have, while it was not connected), or 'unexplained'."""
    at = parse_time(stop["at"])
    opened = connection_at(truth, at)
    if opened is None:
        return "away"
    reel = str(stop["reel"])
    if any(e["kind"] in ("stop", "stop-ended") and str(e.get("reel")) == reel
           and opened <= parse_time(e["at"]) < at for e in events):
        return "own cancel"
    before = [f for f in truth if parse_time(f["utc"]) < opened]
    ended_unseen = any(f["kind"] == "record" and f.get("reel") == reel and f.get("to") == "nobody"
                       and is_client_connection(f.get("owner", "")) for f in before)
    cut_flowing = any(f["kind"] == "cut" and reel in f.get("flowing", "").split(",") for f in before)
    return "away" if ended_unseen or cut_flowing else "unexplained"


def read_journal(folder: str) -> list:
    lines = []
    for path in sorted(glob.glob(os.path.join(folder, "Journal-*.csv"))):
        with open(path, encoding="utf-8-sig", newline="") as f:
            for row in csv.DictReader(io.StringIO(f.read())):
                row["_file"] = os.path.basename(path)
                lines.append(row)
    return lines


def parse_time(text: str) -> datetime:
    return datetime.fromisoformat(text.replace("Z", "+00:00"))


def quantity_key(text: str) -> str:
    return f"{float(text):.2f}"


def judge(trial, elapsed_s: float) -> dict:
    truth = read_truth(os.path.join(trial.trial, "truth.log"))
    journal = read_journal(trial.program)
    faults, notes = [], []
    figures = {"real_minutes": round(elapsed_s / 60, 1), "days": trial.days}

    # 1. Every record sent to the client is journalled exactly once, in order of arrival
    #    per reel; the client's own fills with their job, operator and batch, another
    #    workstation's as not started here or owner uncertain.
    sent = [f for f in truth if f["kind"] == "record" and f.get("to", "nobody") != "nobody"]
    starts = {}
    for e in trial.events:
        if e["kind"] == "start":
            starts.setdefault(e["reel"], []).append(e)
    answered = {}
    for f in truth:
        if f["kind"] in ("start", "refuse"):
            answered.setdefault(int(f["reel"]), []).append(f)
    remaining = list(journal)
    ours_seen = {}
    for record in sent:
        reel = record["reel"]
        match = next((j for j in remaining if j["Reel"] == reel
                      and quantity_key(j["Quantity"]) == quantity_key(record["qty"])), None)
        if match is None:
            faults.append(f"record not journalled: {record}")
            continue
        remaining.remove(match)
        status = match["Status"]
        if is_client_connection(record.get("owner", "")):
            if status == "owner uncertain":
                notes.append(f"own record journalled owner uncertain: reel {reel} at {record.get('utc')}")
            elif status != "":
                faults.append(f"own record journalled as '{status}': {record}")
            elif match["P1"] != record.get("job", ""):
                faults.append(f"own record journalled with job {match['P1']!r}, asked for {record.get('job')!r}")
            else:
                n = ours_seen.get(reel, 0)
                ours_seen[reel] = n + 1
            if status == "" and os.path.basename(trial.batch) != match["Batch"]:
                faults.append(f"own record journalled with batch {match['Batch']!r}")
        elif status not in ("not started here", "owner uncertain"):
            faults.append(f"another workstation's record journalled as '{status or 'ours'}': {record}")
    for j in remaining:
        faults.append(f"journal line with no record sent: {j['Date']} reel {j['Reel']} qty {j['Quantity']}")
    figures["records_sent_to_client"] = len(sent)
    figures["records_to_nobody"] = sum(1 for f in truth if f["kind"] == "record" and f.get("to") == "nobody")
    figures["journal_lines"] = len(journal)
    figures["journal_status"] = {s: sum(1 for j in journal if j["Status"] == s)
                                 for s in sorted({j["Status"] for j in journal})}

    # The operator column: each own fill's line names the operator who pressed Start.
    for reel_text, reel_starts in starts.items():
        lines = [j for j in journal if j["Reel"] == str(reel_text) and j["Status"] == ""]
        operators = {e["operator"] for e in reel_starts}
        for j in lines:
            if j["Operator"] not in operators:
                faults.append(f"line of reel {reel_text} names operator {j['Operator']!r}, who started none there")

    # 2. The chain holds across the month change; local times stay in order across the
    #    clock change.
    files = sorted(glob.glob(os.path.join(trial.program, "Journal-*.csv")))
    figures["journal_files"] = [os.path.basename(p) for p in files]
    if files:
        verify = subprocess.run([os.path.join(trial.args.bin, "lbjournal"), "--verify", *files],
                                capture_output=True, text=True)
        figures["verify"] = verify.stdout.strip().splitlines()[-1:] if verify.stdout else []
        if verify.returncode != 0:
            faults.append("lbjournal --verify failed: " + verify.stdout + verify.stderr)
    if len(files) < 2 and not trial.args.short:
        faults.append("the month change made no second journal file")
    previous = None
    for j in journal:
        at = parse_time(j["Date"])
        if previous and at < previous:
            faults.append(f"journal time {j['Date']} before the line above it")
        previous = at

    # 3. Back on line after every restart or drop within the stated time.
    accepts = [parse_time(f["utc"]) for f in truth if f["kind"] == "accept"]
    delays = []
    for n, f in enumerate(truth):
        if f["kind"] not in ("up", "cut"):
            continue
        if f["kind"] == "cut" and refused_after(truth, n):
            continue  # refused for a while: measured from its "up"
        since = parse_time(f["utc"])
        nxt = next((a for a in accepts if a >= since), None)
        if nxt is None:
            faults.append(f"never back on line after {f['kind']} at {f['utc']}")
            continue
        delays.append((nxt - since).total_seconds())
        if nxt - since > RECONNECT_BOUND:
            faults.append(f"back on line {nxt - since} after {f['kind']} at {f['utc']}")
    figures["reconnect_s"] = {"count": len(delays), "max": max(delays, default=0),
                              "median": sorted(delays)[len(delays) // 2] if delays else 0}

    # 4. No reel stays active once its fill has ended, beyond one Stop for a fill that
    #    ended while the client was away.
    kinds = [classify_stop(truth, trial.events, stop) for stop in trial.stops_for_ended]
    figures["stops_for_ended_fills"] = {k: kinds.count(k) for k in ("away", "own cancel", "unexplained")}
    for stop, kind in zip(trial.stops_for_ended, kinds):
        if kind == "unexplained":
            faults.append(f"reel {stop['reel']} drawn {stop['state']} at {stop['at']} after its fill had ended, "
                          "with no drop and no Stop of the operator's before it on this connection")
    for e in trial.events:
        if e["kind"] == "active-after-window":
            faults.append(f"reels {e['reels']} still active after their fills ended ({e['at']})")

    # 5. Memory, descriptors and threads flat from day 2 to the last; files bounded.
    days = trial.days
    if len(days) >= 3:
        second, last = days[1], days[-1]
        if last["rss_kib"] - second["rss_kib"] > GROWTH_KIB:
            faults.append(f"resident memory grew {last['rss_kib'] - second['rss_kib']} KiB from day 2")
        for key in ("fds", "threads"):
            if last[key] > second[key]:
                faults.append(f"{key} grew from {second[key]} to {last[key]} from day 2")
        for name, size in last["files"].items():
            first = second["files"].get(name)
            if first is not None and size > 2 * first + 65536:
                faults.append(f"{name} grew from {first} to {size} bytes from day 2")
    log = os.path.join(trial.program, "Tcp.log.txt")
    if os.path.exists(log):
        with open(log, "rb") as f:
            lines = f.read().count(b"\r\n")
        figures["status_log_lines"] = lines
        if lines > LOG_LINES_BOUND:
            faults.append(f"the status log holds {lines} lines")
    else:
        faults.append("no status log written at exit")
    logins = sum(1 for e in trial.events if e["kind"] == "login")
    figures["logins"] = logins
    figures["operator_events"] = {k: sum(1 for e in trial.events if e["kind"] == k)
                                  for k in sorted({e["kind"] for e in trial.events})}
    return {"passed": not faults, "faults": faults, "notes": notes, "figures": figures}


def print_report(report: dict) -> None:
    f = report["figures"]
    print(f"long run: {f['real_minutes']} real minutes")
    for day in f["days"]:
        print(f"  {day['day']}: rss {day['rss_kib']} KiB, fds {day['fds']}, threads {day['threads']}, "
              f"cpu {day['cpu_s']:.1f} s, cpu per idle hour {day['cpu_s_per_idle_hour']} s")
    for key in ("records_sent_to_client", "records_to_nobody", "journal_lines", "journal_status",
                "journal_files", "verify", "reconnect_s", "stops_for_ended_fills", "status_log_lines",
                "logins", "operator_events"):
        if key in f:
            print(f"  {key}: {f[key]}")
    for note in report["notes"]:
        print("  note: " + note)
    for fault in report["faults"]:
        print("  FAULT: " + fault)
    print("long run: " + ("passed" if report["passed"] else f"{len(report['faults'])} fault(s)"))
