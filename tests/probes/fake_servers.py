"""Servers on 127.0.0.1 for the probes: a language model that streams its answer slowly, and a
software catalogue (index, manifests, an installer sent in slow pieces), so a kill can land in
the middle of a chat answer or a download."""
import hashlib
import io
import json
import sqlite3
import tempfile
import threading
import time
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path


class _Server:
    def __init__(self, handler):
        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.daemon_threads = True
        self.httpd.owner = self
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.origin = f"http://127.0.0.1:{self.httpd.server_address[1]}"

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class _Quiet(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, pieces=1, pause=0.0):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        step = max(1, len(body) // pieces)
        try:
            for at in range(0, len(body), step):
                self.wfile.write(body[at:at + step])
                self.wfile.flush()
                time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError):
            pass


class _ModelHandler(_Quiet):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        owner = self.server.owner
        try:
            for i in range(owner.pieces):
                delta = {"content": f"word{i} "}
                if i == 0:
                    delta["role"] = "assistant"
                self._event({"choices": [{"index": 0, "delta": delta, "finish_reason": None}]})
                time.sleep(owner.pause)
            self._event({"choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]})
            self._event({"choices": [], "usage": {"prompt_tokens": 90, "completion_tokens": 10,
                                                  "total_tokens": 100}})
            self.wfile.write(b"data: [DONE]\n\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def _event(self, chunk):
        self.wfile.write(f"data: {json.dumps(chunk)}\n\n".encode())
        self.wfile.flush()


class ModelServer(_Server):
    """Answers every chat with `pieces` words, `pause` seconds apart."""

    def __init__(self, pieces=20, pause=0.02):
        self.pieces, self.pause = pieces, pause
        super().__init__(_ModelHandler)

    @property
    def url(self):
        return f"{self.origin}/api/v1"


PACKAGE = {"id": "Contoso.Notepad", "name": "Contoso Notepad", "version": "2.1.0",
           "publisher": "Contoso Ltd.", "file": "ContosoNotepadSetup.exe"}


def _index_package():
    """The catalogue index: schema 2.0 in SQLite, as "Public/index.db" of a ZIP package."""
    with tempfile.TemporaryDirectory() as folder:
        db = Path(folder) / "index.db"
        connection = sqlite3.connect(db)
        connection.executescript("""
            CREATE TABLE metadata(name TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
            CREATE TABLE packages(rowid INTEGER PRIMARY KEY, id TEXT NOT NULL, name TEXT NOT NULL,
              moniker TEXT, latest_version TEXT NOT NULL, arp_min_version TEXT,
              arp_max_version TEXT, hash BLOB);
            CREATE TABLE tags2(rowid INTEGER PRIMARY KEY, tag TEXT NOT NULL);
            CREATE TABLE tags2_map(tag INT64 NOT NULL, package INT64 NOT NULL,
              PRIMARY KEY(tag, package)) WITHOUT ROWID;
            CREATE TABLE commands2(rowid INTEGER PRIMARY KEY, command TEXT NOT NULL);
            CREATE TABLE commands2_map(command INT64 NOT NULL, package INT64 NOT NULL,
              PRIMARY KEY(command, package)) WITHOUT ROWID;
            INSERT INTO metadata VALUES('majorVersion', '2'), ('minorVersion', '0');
        """)
        for column in ("pfn", "productcode", "upgradecode", "norm_name", "norm_publisher"):
            connection.execute(f"CREATE TABLE {column}s2({column} TEXT NOT NULL, package INT64 "
                               f"NOT NULL, PRIMARY KEY({column}, package)) WITHOUT ROWID")
        connection.execute("INSERT INTO packages(id, name, latest_version) VALUES(?, ?, ?)",
                           (PACKAGE["id"], PACKAGE["name"], PACKAGE["version"]))
        connection.commit()
        connection.close()
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as package:
            package.write(db, "Public/index.db")
        return out.getvalue()


class _CatalogueHandler(_Quiet):
    def do_GET(self):
        owner = self.server.owner
        body = owner.files.get(self.path)
        if body is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path.startswith("/installers/"):
            self.send_body(body, owner.pieces, owner.pause)
        else:
            self.send_body(body)


class CatalogueServer(_Server):
    """One package whose installer of `size` bytes goes out in `pieces`, `pause` seconds apart."""

    def __init__(self, size=4 << 20, pieces=40, pause=0.02):
        self.pieces, self.pause = pieces, pause
        super().__init__(_CatalogueHandler)
        installer = bytes((i * 31 + 1) & 0xFF for i in range(size))
        p = PACKAGE
        head = f"PackageIdentifier: {p['id']}\nPackageVersion: {p['version']}\n"
        folder = f"/manifests/c/Contoso/Notepad/{p['version']}/{p['id']}"
        self.files = {
            "/cache/source2.msix": _index_package(),
            f"/installers/{p['file']}": installer,
            f"{folder}.yaml": f"{head}DefaultLocale: en-US\nManifestType: version\n"
                              "ManifestVersion: 1.6.0\n",
            f"{folder}.locale.en-US.yaml": f"{head}PackageLocale: en-US\nPublisher: "
                                           f"{p['publisher']}\nPackageName: {p['name']}\n"
                                           "License: Proprietary\nShortDescription: A test.\n"
                                           "ManifestType: defaultLocale\nManifestVersion: 1.6.0\n",
            f"{folder}.installer.yaml": f"{head}Installers:\n  - Architecture: x64\n"
                                        f"    Scope: machine\n    InstallerUrl: {self.origin}"
                                        f"/installers/{p['file']}\n    InstallerSha256: "
                                        f"{hashlib.sha256(installer).hexdigest().upper()}\n"
                                        "ManifestType: installer\nManifestVersion: 1.6.0\n",
        }
        self.files = {k: (v.encode() if isinstance(v, str) else v) for k, v in self.files.items()}

    @property
    def url(self):
        return f"{self.origin}/"
