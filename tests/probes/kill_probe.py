#!/usr/bin/env python3
"""Kills the program (SIGKILL) at random moments of its long operations and checks what is left.

For each operation the probe first times one whole run, then starts it COUNT more times and kills
it after a delay drawn from the fixed seed, spread over that length (early, mid and late kills).
After every kill:
  - the program starts and lists every record (scripts, templates, downloads, drivers, the ISO
    workspace, the injected update; chats through the service), and every JSON file of the data
    root parses;
  - the program's own actions bring the workspace back (the same action again, or the recovery
    the program names, e.g. deleting and re-importing the ISO); no step needs a shell;
  - after that next start and write, no temporary file, mount folder, mount or loop device of the
    run is left.

Usage: kill_probe.py [--count N] [--seed S] [--only NAME,...] PROGRAM ISO
Needs root for the flash (a loop device); without root the flash is left out.
"""
import argparse
import json
import os
import random
import shutil
import sys
import tempfile
import time
from pathlib import Path

from fake_servers import PACKAGE, CatalogueServer, ModelServer
from probe_support import Home, Service, wait_until

LISTINGS = [["scripts", "list"], ["templates", "list"], ["software", "list"],
            ["drivers", "list"], ["iso", "info"], ["msu", "status"]]


def json_result(home, args):
    lines = home.must(["--json", *args]).strip().splitlines()
    return json.loads(lines[-1])["result"]


def check_records(home):
    """Every listing answers and every JSON file of the data root parses. An update injection
    that was cut off may answer with the recovery it asks for: that is its record read."""
    for args in LISTINGS:
        code, out, err = home.run(["--json", *args])
        if code != 0 and not (args[0] == "msu" and "requires recovery" in out):
            raise AssertionError(f"brevault {' '.join(args)} exited {code}: {out.strip()}")
    for path in home.root.rglob("*.json"):
        try:
            json.loads(path.read_text())
        except ValueError as error:
            raise AssertionError(f"{path} does not parse: {error}")


def workspace_holds_iso(home):
    folder = home.root / "iso"
    return folder.is_dir() and any(folder.iterdir())


def fresh_workspace(home, upto):
    """The ISO workspace rebuilt by the program: deleted, imported and, per `upto`, extracted and
    one edition selected."""
    if workspace_holds_iso(home):
        home.must(["iso", "delete"])
    steps = [["iso", "import", str(home.iso)], ["iso", "extract"], ["iso", "select", "2"]]
    for step in steps[:upto]:
        home.must(step)


def first_that_works(home, plans):
    """Runs the recovery plans in order until one ends well; returns its name."""
    failures = []
    for name, steps in plans:
        try:
            for step in steps:
                step() if callable(step) else home.must(step)
            return name
        except AssertionError as error:
            failures.append(f"{name}: {error}")
    raise AssertionError("no recovery worked:\n  " + "\n  ".join(failures))


class CliOperation:
    """An operation that is one run of the program."""

    name = ""

    def setup(self, home):
        pass

    def prepare(self, home):
        pass

    def args(self, home):
        raise NotImplementedError

    def recover(self, home):
        return first_that_works(home, [("again", [self.args(home)])])

    def whole_run(self, home):
        self.prepare(home)
        started = time.monotonic()
        home.must(self.args(home))
        return time.monotonic() - started

    def kill_after(self, home, delay):
        """Starts the operation and kills it after `delay` s; whether it was still running."""
        self.prepare(home)
        process = home.start(self.args(home))
        try:
            process.wait(timeout=delay)
            return False
        except Exception:
            process.kill()
            process.wait()
            return True


class ScriptSave(CliOperation):
    name = "script save"

    def setup(self, home):
        self.script = home.work / "probe.ps1"
        self.script.write_text("Write-Host 'probe'\n" * 20000)
        self.asset = home.work / "setup.bin"
        self.asset.write_bytes(os.urandom(16 << 20))

    def prepare(self, home):
        # Every other run creates the script with its asset; the others update its text.
        self.runs = getattr(self, "runs", 0) + 1
        if self.runs % 2 and (home.root / "Softwares" / "custom" / "Probe").exists():
            home.must(["scripts", "delete", "Probe"])

    def args(self, home):
        asset = (home.root / "Softwares" / "custom" / "Probe" / self.asset.name).exists()
        return ["scripts", "save", "Probe", "--file", str(self.script),
                *([] if asset else ["--asset", str(self.asset)])]

    def recover(self, home):
        return first_that_works(home, [("again", [lambda: home.must(self.args(home))]),
                                       ("delete, save", [["scripts", "delete", "Probe"],
                                                         lambda: home.must(self.args(home))])])


class TemplateSave(CliOperation):
    name = "template save"

    def setup(self, home):
        self.file = home.work / "template.json"
        self.file.write_text(json.dumps({"accounts": [
            {"username": f"user{i}", "password": "pw", "accountType": "Administrator"} for i in range(50)]}))

    def args(self, home):
        return ["templates", "save", "Probe", "--file", str(self.file)]


class DriverImport(CliOperation):
    name = "driver import"

    def setup(self, home):
        self.folder = home.work / "netdrivers"
        self.folder.mkdir(exist_ok=True)
        for i in range(300):
            (self.folder / f"driver{i:03}.sys").write_bytes(os.urandom(64 << 10))
        (self.folder / "netdriver.inf").write_text("[Version]\nSignature=\"$Windows NT$\"\n")

    def prepare(self, home):
        if (home.root / "PEDrivers" / "netdrivers").exists():
            home.must(["drivers", "delete", "netdrivers"])

    def args(self, home):
        return ["drivers", "import", str(self.folder)]

    def recover(self, home):
        return first_that_works(home, [("again", [self.args(home)]),
                                       ("delete, import", [["drivers", "delete", "netdrivers"],
                                                           self.args(home)])])


class IsoImport(CliOperation):
    name = "ISO import"

    def prepare(self, home):
        if workspace_holds_iso(home):
            home.must(["iso", "delete"])

    def args(self, home):
        return ["iso", "import", str(home.iso)]

    def recover(self, home):
        return first_that_works(home, [("again", [self.args(home)]),
                                       ("delete, import", [["iso", "delete"], self.args(home)])])


class IsoExtract(CliOperation):
    name = "ISO extraction"

    def prepare(self, home):
        fresh_workspace(home, 1)

    def args(self, home):
        return ["iso", "extract"]

    def recover(self, home):
        return first_that_works(home, [
            ("again", [self.args(home)]),
            ("delete, import, extract", [lambda: fresh_workspace(home, 2)])])


class EditionSelect(CliOperation):
    name = "edition selection"

    def prepare(self, home):
        fresh_workspace(home, 2)

    def args(self, home):
        return ["iso", "select", "2"]

    def recover(self, home):
        return first_that_works(home, [
            ("again", [self.args(home)]),
            ("delete, import, extract, select", [lambda: fresh_workspace(home, 3)])])


class UpdateInjection(CliOperation):
    name = "update injection"

    def setup(self, home):
        self.package = home.work / "windows11.0-kb5034123-x64.msu"
        self.package.write_bytes(b"cumulative update")

    def prepare(self, home):
        fresh_workspace(home, 3)

    def args(self, home):
        return ["msu", "inject", str(self.package)]

    def recover(self, home):
        return first_that_works(home, [
            ("again", [self.args(home)]),
            ("ISO deleted and reimported, inject",
             [lambda: fresh_workspace(home, 3), self.args(home)])])


class Flash(CliOperation):
    name = "flash"

    def setup(self, home):
        (home.usb / "stick.json").write_text(json.dumps({
            "image": "stick.img", "vendor": "Brevault", "product": "Probe Stick",
            "serial": "PROBE1", "uniqueId": ""}))
        with open(home.usb / "stick.img", "wb") as image:
            image.truncate(3 << 30)
        home.images = [home.usb / "stick.img"]
        fresh_workspace(home, 3)
        home.must(["templates", "save", "Probe"])

    def args(self, home):
        return ["usb", "flash", "--drive", "0", "--template", "Probe", "--yes"]


class ServiceOperation(CliOperation):
    """An operation of the service: the service is started, the operation begun over HTTP, and
    the service killed."""

    service_args = ()

    def begin(self, service):
        raise NotImplementedError

    def finished(self, service):
        raise NotImplementedError

    def start(self, home):
        service = Service(home, self.service_args)
        self.ready(service)
        return service

    def ready(self, service):
        pass

    def whole_run(self, home):
        service = self.start(home)
        try:
            started = time.monotonic()
            self.begin(service)
            wait_until(lambda: self.finished(service), 60, f"the {self.name} to finish")
            return time.monotonic() - started
        finally:
            service.stop()

    def kill_after(self, home, delay):
        service = self.start(home)
        self.begin(service)
        try:
            service.process.wait(timeout=delay)
            return False
        except Exception:
            running = not self.finished(service)
            service.kill()
            return running

    def recover(self, home):
        service = self.start(home)
        try:
            self.check(service)
            self.begin(service)
            wait_until(lambda: self.finished(service), 60, f"the {self.name} to finish")
            return "again"
        finally:
            service.stop()

    def check(self, service):
        pass


class ChatAnswer(ServiceOperation):
    name = "chat answer"

    def setup(self, home):
        self.model = ModelServer()
        self.service_args = ("--test-model-url", self.model.url)
        self.runs = 0
        service = self.start(home)
        self.chat = service.call("CreateAgentChat", "Probe chat")["id"]
        service.stop()

    def ready(self, service):
        service.call("SaveAgentApiKey", "sk-or-probe-key")

    def begin(self, service):
        self.runs += 1
        service.call("StartAgentRun", self.chat, f"run-{self.runs}", f"message {self.runs}")

    def finished(self, service):
        return not service.call("GetActiveAgentRun").get("active")

    def check(self, service):
        chats = service.call("ListAgentChats")
        if not any(chat["id"] == self.chat for chat in chats):
            raise AssertionError(f"the chat is gone: {chats}")


class SoftwareDownload(ServiceOperation):
    name = "software download"

    def setup(self, home):
        self.catalogue = CatalogueServer()
        self.service_args = ("--test-catalogue-url", self.catalogue.url)

    def record(self, home):
        records = json_result(home, ["software", "list"]) or []
        return next((r for r in records if r.get("packageId") == PACKAGE["id"]), None)

    def ready(self, service):
        if self.record(service.home):
            service.call("DeleteDownloadedSoftware", PACKAGE["id"])

    def begin(self, service):
        service.call("DownloadSoftware", PACKAGE["id"], PACKAGE["name"], PACKAGE["version"])

    def finished(self, service):
        record = self.record(service.home)
        return record is not None and record.get("status") in ("completed", "failed")


OPERATIONS = [ScriptSave, TemplateSave, DriverImport, IsoImport, IsoExtract, EditionSelect,
              UpdateInjection, SoftwareDownload, ChatAnswer, Flash]


def probe(operation, home, count, rng):
    operation.setup(home)
    length = operation.whole_run(home)
    killed = 0
    recoveries = {}
    for i in range(count):
        # Stratified: kill i of count lands in the i-th slice of the run (plus a margin for a
        # slower run than the timed one).
        delay = length * 1.1 * rng.uniform(i / count, (i + 1) / count)
        was_running = operation.kill_after(home, delay)
        killed += was_running
        check_records(home)
        how = operation.recover(home)
        recoveries[how] = recoveries.get(how, 0) + 1
        check_records(home)
        left = home.leftovers(getattr(home, "images", []))
        if left:
            raise AssertionError(f"left after the next start and write (kill at {delay:.3f} s): "
                                 f"{left}")
    return length, killed, recoveries


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", type=Path)
    parser.add_argument("iso", type=Path)
    parser.add_argument("--count", type=int, default=2, help="kills per operation")
    parser.add_argument("--seed", type=int, default=25)
    parser.add_argument("--only", default="", help="operation names, comma-separated")
    options = parser.parse_args()

    rng = random.Random(options.seed)
    chosen = [op for op in OPERATIONS
              if not options.only or op.name in options.only.split(",")]
    if os.geteuid() != 0:
        print("kill probe: not root, the flash is left out")
        chosen = [op for op in chosen if op is not Flash]
    work = Path(tempfile.mkdtemp(prefix="brevault-kill-probe-"))
    failed = 0
    try:
        home = Home(work, options.program.resolve())
        home.iso = options.iso.resolve()
        for kind in chosen:
            operation = kind()
            started = time.monotonic()
            try:
                length, killed, recoveries = probe(operation, home, options.count, rng)
                print(f"kill probe: {operation.name}: ok, run {length:.2f} s, {killed} of "
                      f"{options.count} kills mid-run, recovered by {recoveries} "
                      f"({time.monotonic() - started:.1f} s)", flush=True)
            except AssertionError as error:
                failed += 1
                print(f"kill probe: {operation.name}: FAILED: {error}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"kill probe: {len(chosen) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
