"""tavo_drive.py: a tavo-run process for the bench scripts, its stdout read line by line as it comes."""
import os
import select
import signal
import subprocess
import time


class Run:
    def __init__(self, cmd):
        self.p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                  start_new_session=True)
        self.buf = b""

    def next_line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                return None, None
            r, _, _ = select.select([self.p.stdout], [], [], left)
            if not r:
                continue
            chunk = os.read(self.p.stdout.fileno(), 65536)
            if not chunk:
                return None, None
            self.buf += chunk
        at = time.monotonic()
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode(), at

    def lines_within(self, seconds):
        out = []
        while True:
            line, _ = self.next_line(seconds)
            if line is None:
                return out
            out.append(line)

    def stop(self):
        try:
            os.killpg(self.p.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            _, err = self.p.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.p.pid, signal.SIGKILL)
            _, err = self.p.communicate()
        return err.decode(errors="replace")
