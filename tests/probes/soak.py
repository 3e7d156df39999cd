#!/usr/bin/env python3
"""A day of use in a few minutes: one service process flashes and verifies a virtual stick again
and again, saves scripts and templates, and chats with a language model served here. Its open file
descriptors, threads and resident memory, and the mounts and loop devices of the run, are taken
after the first round and after the last; the probe prints both and fails when a count grew.

Usage: soak.py [--flashes N] [--saves N] [--chats N] PROGRAM ISO   (as root, for the stick)
"""
import argparse
import json
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from fake_servers import ModelServer
from probe_support import Home, Service, wait_until

# Resident memory may move a little with allocator caches; more than this is a leak.
RSS_SLACK_KIB = 16 * 1024


def figures(service, home, image):
    pid = service.pid
    status = Path(f"/proc/{pid}/status").read_text()
    rss = next(int(line.split()[1]) for line in status.splitlines() if line.startswith("VmRSS:"))
    with open("/proc/self/mountinfo") as mountinfo:
        mounts = sum(1 for line in mountinfo if str(home.work) in line.split()[4])
    loops = subprocess.run(["losetup", "-j", str(image)], capture_output=True, text=True).stdout
    return {
        "fds": len(list(Path(f"/proc/{pid}/fd").iterdir())),
        "threads": len(list(Path(f"/proc/{pid}/task").iterdir())),
        "mounts": mounts,
        "loops": len(loops.splitlines()),
        "rssKiB": rss,
    }


def spread(total, rounds, i):
    """How many of `total` actions round `i` of `rounds` does, spread evenly; the first round
    does at least one, so every kind of work has run before the first figures."""
    def ceil(n):
        return -(-n * total // rounds)

    return ceil(i + 1) - ceil(i)


class Day:
    def __init__(self, service, home):
        self.service = service
        self.home = home
        self.saves = 0
        self.chats = 0
        self.drive = next(d for d in service.call("ListUsbDrives") if d["product"] == "Soak Stick")
        self.chat = service.call("CreateAgentChat", "Soak")["id"]

    def flash_and_verify(self):
        self.service.call("FlashUSB", self.drive, ["Soak"], timeout=300)
        result = self.service.call("VerifyUSB", self.drive, ["Soak"], timeout=300)
        if result.get("mismatches"):
            raise AssertionError(f"verification found {result['mismatches']}")

    def save(self):
        self.saves += 1
        n = self.saves
        if n % 2:
            self.service.call("SaveScript", "Soak" if n > 1 else "", "Soak", False,
                              f"Write-Host 'save {n}'\n" * 50, [])
        else:
            accounts = [{"username": f"user{n}", "password": "pw", "accountType": "Administrator"}]
            self.service.call("UpdateTemplate", "Soak", "Soak", accounts, [], True)

    def chat_once(self):
        self.chats += 1
        self.service.call("StartAgentRun", self.chat, f"soak-{self.chats}", f"hello {self.chats}")
        wait_until(lambda: not self.service.call("GetActiveAgentRun").get("active"), 60,
                   "the chat answer")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", type=Path)
    parser.add_argument("iso", type=Path)
    parser.add_argument("--flashes", type=int, default=30)
    parser.add_argument("--saves", type=int, default=200)
    parser.add_argument("--chats", type=int, default=20)
    options = parser.parse_args()
    rounds = max(options.flashes, 2)

    work = Path(tempfile.mkdtemp(prefix="brevault-soak-"))
    model = ModelServer(pieces=5, pause=0.0)
    service = None
    try:
        home = Home(work, options.program.resolve())
        (home.usb / "stick.json").write_text(json.dumps({
            "image": "stick.img", "vendor": "Brevault", "product": "Soak Stick",
            "serial": "SOAK1", "uniqueId": ""}))
        image = home.usb / "stick.img"
        with open(image, "wb") as stick:
            stick.truncate(3 << 30)
        for step in (["iso", "import", str(options.iso.resolve())], ["iso", "extract"],
                     ["iso", "select", "2"], ["templates", "save", "Soak"]):
            home.must(step)
        service = Service(home, ("--test-model-url", model.url))
        service.call("SaveAgentApiKey", "sk-or-soak-key")
        day = Day(service, home)
        first = None
        started = time.monotonic()
        for i in range(rounds):
            if i < options.flashes:
                day.flash_and_verify()
            for _ in range(spread(options.saves, rounds, i)):
                day.save()
            for _ in range(spread(options.chats, rounds, i)):
                day.chat_once()
            if i == 0:
                first = figures(service, home, image)
        last = figures(service, home, image)
        print(f"soak: {min(options.flashes, rounds)} flashes and verifications, {day.saves} saves, "
              f"{day.chats} chats in {time.monotonic() - started:.0f} s")
        print(f"soak: {'':8} {'after round 1':>14} {'after round ' + str(rounds):>16}")
        for key in first:
            print(f"soak: {key:8} {first[key]:>14} {last[key]:>16}")
        grew = [key for key in ("fds", "threads", "mounts", "loops") if last[key] > first[key]]
        if last["rssKiB"] > first["rssKiB"] + RSS_SLACK_KIB:
            grew.append("rssKiB")
        if grew:
            print(f"soak: FAILED: grew: {', '.join(grew)}")
            return 1
        print("soak: 1 passed, 0 failed")
        return 0
    finally:
        if service:
            service.stop()
        model.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
