"""The long run's calendar: which stretches of the simulated week run at the trial's
speed, what the operator does in them, and what the simulator plays (its schedule).

Everything here is a pure function of the number of days: the same plan every run.
Times are aware datetimes in UTC; the calendar is laid out in the workshop's local time
(Europe/Berlin), where 2026-10-25 has 25 hours and 2026-10-31 ends the month.
"""

from dataclasses import dataclass, field
from datetime import date, datetime, time, timedelta, timezone
from zoneinfo import ZoneInfo

LOCAL = ZoneInfo("Europe/Berlin")
FIRST_DAY = date(2026, 10, 24)  # a Saturday
SPEED = 60                      # simulated seconds per real second inside a window
FLOW = 0.1                      # units a second: a short fill takes a minute or two

# The queue the operator works from: one entry a reel, each with its own job. Reels 1 and
# 3 are shared with another workstation.
ENTRIES = [
    # reel, quantity, job, grade (the reel's tank in the simulator's site)
    (1, 12.0, "J-101", "15W-40 Engine Oil"),
    (3, 8.0, "J-103", "10W-30 Engine Oil"),
    (4, 15.0, "J-104", "5W-30 Engine Oil"),
    (8, 100.0, "J-108", "Hydraulic Oil ISO 68"),  # the long fill: 17 minutes
    (9, 6.0, "J-109", "Coolant 50/50"),
]
LONG_ENTRY = 3  # row of the long fill
SHORT_ROWS = [0, 1, 2, 4]
OPERATORS = [("1234", "Ann Fitter"), ("4321", "Bob Lube")]
OTHER_REELS = [1, 3]

CYCLE = timedelta(minutes=8)          # one operator's visit: log in, a fill, walk away
AUTO_LOGOUT = timedelta(minutes=4)    # the client's automatic logout delay
OTHER_FILL_EVERY = timedelta(minutes=7)


def local(day: date, hh: int, mm: int = 0, fold: int = 0) -> datetime:
    return datetime.combine(day, time(hh, mm), LOCAL).replace(fold=fold).astimezone(timezone.utc)


@dataclass
class Action:
    at: datetime          # UTC
    kind: str             # login, start, stop, logout, stopall
    row: int = -1
    operator: int = 0


@dataclass
class Window:
    """A stretch the trial runs through at SPEED; between windows the clock is jumped."""
    start: datetime
    end: datetime
    label: str
    actions: list = field(default_factory=list)
    day_end: bool = False  # the last window of a simulated day: figures are taken after it


@dataclass
class Plan:
    start: datetime
    windows: list
    schedule: list  # (UTC datetime, schedule line without its time)

    def schedule_text(self) -> str:
        lines = ["# the simulated week, time since the simulator started"]
        for at, line in sorted(self.schedule, key=lambda item: item[0]):
            lines.append(f"{offset_text(at - self.start)} {line}")
        return "\n".join(lines) + "\n"

    def real_seconds(self) -> float:
        return sum((w.end - w.start).total_seconds() for w in self.windows) / SPEED


def offset_text(delta: timedelta) -> str:
    total = delta.total_seconds()
    days, rest = divmod(total, 86400)
    hours, rest = divmod(rest, 3600)
    minutes, seconds = divmod(rest, 60)
    text = f"{int(hours):02d}:{int(minutes):02d}:{seconds:06.3f}"
    return f"{int(days)}d{text}" if days else text


def visits(window: Window, first_operator: int, long_fill_at: datetime | None = None) -> int:
    """Fills the window with operator visits: each logs in, starts one fill (every third
    visit stops it again a minute later), and walks away so the automatic logout runs.
    The last visit ends a quarter of an hour before the window does, so that the fills
    have ended when the clock is jumped. Returns the next operator's index."""
    at = window.start + timedelta(minutes=1)
    operator = first_operator
    visit = 0
    while at + timedelta(minutes=15) <= window.end:
        window.actions.append(Action(at, "login", operator=operator))
        if long_fill_at and long_fill_at <= at + CYCLE and long_fill_at >= at:
            window.actions.append(Action(long_fill_at, "start", row=LONG_ENTRY, operator=operator))
            long_fill_at = None
        else:
            row = SHORT_ROWS[visit % len(SHORT_ROWS)]
            window.actions.append(Action(at + timedelta(seconds=20), "start", row=row, operator=operator))
            if visit % 3 == 2:
                window.actions.append(Action(at + timedelta(seconds=80), "stop", row=row, operator=operator))
        visit += 1
        operator = 1 - operator
        at += CYCLE
    window.actions.append(Action(window.end - timedelta(minutes=5), "stopall", operator=operator))
    return operator


def other_fills(plan_schedule: list, window: Window) -> None:
    at = window.start + timedelta(minutes=3)
    turn = 0
    while at + timedelta(minutes=15) <= window.end:
        reel = OTHER_REELS[turn % len(OTHER_REELS)]
        plan_schedule.append((at, f"other-fill reel={reel} qty=30 job=OTHER-{turn + 1}"))
        turn += 1
        at += OTHER_FILL_EVERY


def make_plan(days: int = 8, short: bool = False) -> Plan:
    """The trial's plan for `days` simulated days from Saturday 2026-10-24 06:00 local
    time. `short`: one day's compressed version (the test command's), which still runs
    through the summer-time change."""
    start = local(FIRST_DAY, 6)
    windows: list[Window] = []
    schedule: list = []
    operator = 0

    def add(w: Window, long_fill_at=None):
        nonlocal operator
        operator = visits(w, operator, long_fill_at)
        other_fills(schedule, w)
        windows.append(w)

    if short:
        sat, sun = FIRST_DAY, FIRST_DAY + timedelta(days=1)
        add(Window(start, local(sat, 6, 30), "Sat morning"))
        schedule.append((local(sat, 6, 10), "down for=00:04:00"))
        # 02:40 summer time to 02:15 winter time: 35 minutes across the change.
        add(Window(local(sun, 2, 40), local(sun, 2, 15, fold=1), "Sun, clocks go back"))
        schedule.append((local(sun, 2, 5, fold=1), "cut mid=fill"))
        windows[-1].day_end = True
        return Plan(start, windows, schedule)

    for n in range(days):
        day = FIRST_DAY + timedelta(days=n)
        weekday = day.weekday()  # Monday 0
        # The server restarts every night at 02:00 for a quarter of an hour.
        if n > 0:
            schedule.append((local(day, 2, 0, fold=1 if day == date(2026, 10, 25) else 0), "down for=00:15:00"))
        if n == 0:
            add(Window(start, local(day, 9), "Sat 24"))
        elif day == date(2026, 10, 25):
            add(Window(local(day, 1, 40), local(day, 2, 40, fold=1), "Sun 25, clocks go back"))
        elif weekday < 5:
            morning_end = local(day, 12, 30) if weekday == 2 else local(day, 9)
            add(Window(local(day, 7), morning_end, f"{day:%a %d} morning"))
            add(Window(local(day, 12) if weekday != 2 else local(day, 12, 30), local(day, 13), f"{day:%a %d} noon"))
            add(Window(local(day, 16), local(day, 17), f"{day:%a %d} afternoon"))
            if weekday == 1:   # Tuesday: a restart in working hours
                schedule.append((local(day, 7, 30), "down for=00:10:00"))
            if weekday == 2:   # Wednesday: the server is away for hours
                schedule.append((local(day, 9, 30), "down for=02:30:00"))
            if weekday == 3:   # Thursday: the network drops, mid-fill and mid-packet
                schedule.append((local(day, 12, 21), "cut mid=fill"))
                schedule.append((local(day, 16, 10), "cut mid=packet"))
                schedule.append((local(day, 16, 10) + timedelta(seconds=10), "cut mid=fill for=00:05:00"))
            if weekday == 4:   # Friday: a drop of half an hour
                schedule.append((local(day, 7, 45), "cut mid=fill for=00:30:00"))
        elif day == date(2026, 10, 31):
            add(Window(local(day, 8), local(day, 9), "Sat 31 morning"))
            # The month ends during a fill: the long one starts at 23:50.
            add(Window(local(day, 23, 40), local(day + timedelta(days=1), 0, 30), "Sat 31, month end"),
                long_fill_at=local(day, 23, 50))
        else:
            add(Window(local(day, 10), local(day, 11), f"{day:%a %d}"))
        windows[-1].day_end = True
    return Plan(start, windows, schedule)


if __name__ == "__main__":
    import sys
    plan = make_plan(int(sys.argv[1]) if len(sys.argv) > 1 else 8, "--short" in sys.argv)
    for w in plan.windows:
        print(f"{w.label:28} {w.start.astimezone(LOCAL):%Y-%m-%d %H:%M %Z} .. "
              f"{w.end.astimezone(LOCAL):%Y-%m-%d %H:%M %Z}  {len(w.actions)} actions")
    print(f"real time in windows: {plan.real_seconds() / 60:.1f} min")
    print(plan.schedule_text())
