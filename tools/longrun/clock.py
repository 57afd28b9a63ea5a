"""The trial's clock: libfaketime reads its offset and speed from a file that every
process of the trial shares; rewriting the offset jumps them all alike.

libfaketime scales the time from each process's own start: a process started s real
seconds after the simulator runs (SPEED - 1) * s simulated seconds behind it. The client
is started right after the simulator, so the two differ by a few simulated seconds.
"""

import glob
import os
import time
from datetime import datetime, timedelta, timezone


def libfaketime(lib: str = "/usr/lib") -> str:
    """Debian's libfaketime, under the machine's own multiarch folder (or none)."""
    found = sorted(glob.glob(os.path.join(lib, "*", "faketime", "libfaketime.so.1"))) \
        + glob.glob(os.path.join(lib, "faketime", "libfaketime.so.1"))
    if not found:
        raise RuntimeError("no libfaketime: scripts/setup.sh installs the package faketime")
    return found[0]


class TrialClock:
    def __init__(self, stamp_file: str, start: datetime, speed: int):
        self.stamp_file = stamp_file
        self.speed = speed
        self.offset = 0.0
        self._reference = None  # real time of the simulator's start
        self._start = start
        self._write(start.timestamp() - time.time())

    def _write(self, offset: float) -> None:
        self.offset = offset
        tmp = self.stamp_file + ".new"
        with open(tmp, "w") as f:
            f.write(f"{offset:+.3f} x{self.speed}\n")
        os.replace(tmp, self.stamp_file)

    def environment(self) -> dict:
        return {"LD_PRELOAD": libfaketime(), "FAKETIME_TIMESTAMP_FILE": self.stamp_file,
                "FAKETIME_NO_CACHE": "1", "TZ": "Europe/Berlin"}

    def simulator_started(self) -> None:
        """Call right after starting the simulator: its clock is the trial's."""
        self._reference = time.time()
        # Its clock reads the trial's start now: offset + start + speed * 0.
        self._write(self._start.timestamp() - self._reference)

    def now(self) -> datetime:
        """The simulator's time."""
        real = time.time()
        fake = self._reference + self.offset + self.speed * (real - self._reference)
        return datetime.fromtimestamp(fake, timezone.utc)

    def jump_to(self, when: datetime) -> None:
        if when <= self.now():
            return
        real = time.time()
        self._write(when.timestamp() - self._reference - self.speed * (real - self._reference))

    def sleep_until(self, when: datetime) -> None:
        while True:
            left = (when - self.now()).total_seconds() / self.speed
            if left <= 0:
                return
            time.sleep(min(left, 0.5))

    def real_seconds(self, simulated: timedelta) -> float:
        return simulated.total_seconds() / self.speed
