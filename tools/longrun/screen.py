"""What the operator sees, read from the client's window on the X display (xwd), and the
operator's hands (xdotool). Places are the window's design coordinates (446 x 464)."""

import struct
import subprocess
import time

# The queue page: the grid's rows and the buttons along the bottom.
FIRST_ROW_Y = 55
ROW_HEIGHT = 17
ROW_X = 150              # inside the Qty column, away from a cell's text
BUTTONS = {"logout": (124, 430), "start": (214, 430), "stop": (292, 430)}
EMPTY_GRID = (300, 385)   # white only on the queue page
PIN_FIELD = (222, 211)    # white only on the PIN page


class Screen:
    def __init__(self, display: str, window: str):
        self.display = display
        self.window = window

    def _run(self, *args: str) -> bytes:
        return subprocess.run(args, check=True, capture_output=True,
                              env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"}).stdout

    def capture_bytes(self) -> bytes:
        return self._run("xwd", "-silent", "-id", self.window)

    def capture(self) -> "Picture":
        return Picture(self.capture_bytes())

    def click(self, x: int, y: int) -> None:
        self._run("xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def type_text(self, text: str) -> None:
        self._run("xdotool", "type", "--window", self.window, "--delay", "30", text)

    def press(self, name: str) -> None:
        self.click(*BUTTONS[name])

    def select_row(self, row: int) -> None:
        self.click(ROW_X, FIRST_ROW_Y + row * ROW_HEIGHT)

    def page(self) -> str:
        return self.capture().page()

    def row_states(self, rows: int) -> list:
        """Each row's state as drawn, read with no row selected: a click on the grid's empty
        part clears the selection, which a report may bring back at once, so it is tried
        again a few times."""
        for _ in range(5):
            self.click(*EMPTY_GRID)
            picture = self.capture()
            states = [picture.row_state(row) for row in range(rows)]
            if "selected" not in states:
                return states
            time.sleep(0.05)
        return states

    def wait_page(self, wanted: str, seconds: float) -> bool:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.page() == wanted:
                return True
            time.sleep(0.1)
        return False


class Picture:
    """An XWD file of a window (ZPixmap, 24 or 32 bits a pixel)."""

    def __init__(self, data: bytes):
        header = struct.unpack(">25I", data[:100])
        header_size, width, height = header[0], header[4], header[5]
        bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
        byte_order = header[7]  # 0: least significant byte first
        self.width, self.height = width, height
        self._bpp = bits_per_pixel // 8
        self._line = bytes_per_line
        self._lsb = byte_order == 0
        self._pixels = data[header_size + ncolors * 12:]

    def rgb(self, x: int, y: int) -> tuple:
        at = y * self._line + x * self._bpp
        b = self._pixels[at:at + self._bpp]
        value = int.from_bytes(b, "little" if self._lsb else "big")
        return (value >> 16) & 255, (value >> 8) & 255, value & 255

    def page(self) -> str:
        if self.rgb(*EMPTY_GRID) == (255, 255, 255):
            return "queue"
        if self.rgb(*PIN_FIELD) == (255, 255, 255):
            return "pin"
        return "other"

    def row_state(self, row: int) -> str:
        """idle (white), running (green), unknown (amber), finished (grey), selected."""
        r, g, b = self.rgb(ROW_X, FIRST_ROW_Y + row * ROW_HEIGHT)
        if (r, g, b) in ((255, 255, 255), (255, 255, 220)):  # the grid's two row colours
            return "idle"
        if g > r + 15 and g > b + 15:
            return "running"
        if r > 200 and g > 150 and b < 160 and r > b + 60:
            return "unknown"
        if b > r + 40:
            return "selected"
        if abs(r - g) < 12 and abs(g - b) < 12:
            return "finished"
        return f"rgb{(r, g, b)}"
