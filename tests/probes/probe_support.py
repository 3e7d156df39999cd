"""What the probes share: the program run as a user runs it (its own homes, a virtual USB folder,
the fake DISM first on PATH), the service started headless and called over HTTP with its token,
and the leftovers a killed run may leave on the machine."""
import json
import os
import re
import signal
import subprocess
import threading
import time
import urllib.request
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]


def wait_until(predicate, seconds, what):
    """Polls `predicate` until it is true; raises naming `what` once `seconds` have passed."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


class Home:
    """A data home, cache, temporary folder and virtual USB folder of one probe run."""

    def __init__(self, work: Path, program: Path):
        self.work = work
        self.program = program
        self.data = work / "data"
        self.root = self.data / "Brevault"
        self.tmp = work / "tmp"
        self.usb = work / "usb"
        self.bin = work / "bin"
        for folder in (self.data, self.tmp, self.usb, self.bin, work / "cache"):
            folder.mkdir(parents=True, exist_ok=True)
        dism = self.bin / "dism"
        if not dism.exists():
            dism.symlink_to(SOURCE_DIR / "tests/fixtures/fake-dism")
        self.scenario = work / "dism-scenario.json"
        self.scenario.write_text("{}")

    def env(self):
        return {
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.work / "cache"),
            "HOME": str(self.work),
            "TMPDIR": str(self.tmp),
            "PATH": f"{self.bin}:{os.environ['PATH']}",
            "FAKE_DISM_SCENARIO": str(self.scenario),
        }

    def argv(self, args):
        return [str(self.program), "--virtual-usb", str(self.usb), *args]

    def run(self, args, timeout=300):
        """Runs the program to its end; returns (exit code, stdout, stderr)."""
        done = subprocess.run(self.argv(args), env=self.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)
        return done.returncode, done.stdout, done.stderr

    def must(self, args):
        code, out, err = self.run(args)
        if code != 0:
            raise AssertionError(f"brevault {' '.join(args)} exited {code}: {err.strip()}")
        return out

    def start(self, args):
        return subprocess.Popen(self.argv(args), env=self.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def leftovers(self, images=()):
        """Temporary files under the data home, mount folders, our mounts, and loop devices of
        the stick images that are still there."""
        found = [str(p) for p in self.data.rglob("*") if ".tmp" in p.name]
        found += [str(p) for p in self.tmp.iterdir() if p.name.startswith("brevault-")]
        with open("/proc/self/mountinfo") as mountinfo:
            found += [line.split()[4] for line in mountinfo if str(self.work) in line.split()[4]]
        for image in images:
            loops = subprocess.run(["losetup", "-j", str(image)], capture_output=True, text=True)
            found += [line for line in loops.stdout.splitlines() if line.strip()]
        return found


class Service:
    """The program serving its UI headless; methods called with the printed token."""

    def __init__(self, home: Home, extra_args=()):
        self.home = home
        self.process = subprocess.Popen(home.argv([*extra_args, "--headless"]), env=home.env(),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.url = None
        line = self.process.stdout.readline()
        match = re.search(r"Brevault UI: (http://127\.0\.0\.1:(\d+))/\?token=(\w+)", line)
        if not match:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"the service printed no address: {line!r}")
        self.origin, self.token = match.group(1), match.group(3)
        # Keep reading so a full pipe never blocks the service.
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    @property
    def pid(self):
        return self.process.pid

    def call(self, method, *args, timeout=60):
        """The method's result; raises with the service's error text."""
        request = urllib.request.Request(
            f"{self.origin}/api/call/{method}", data=json.dumps(list(args)).encode(),
            headers={"Authorization": f"Bearer {self.token}", "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=timeout) as response:
            answer = json.loads(response.read())
        if "error" in answer:
            raise AssertionError(f"{method}: {answer['error']}")
        return answer.get("result")

    def kill(self):
        self.process.kill()
        self.process.wait()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.kill()
