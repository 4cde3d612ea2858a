"""The little world the end-to-end suite runs harvest in.

Everything here lives inside a network and mount namespace that
e2e_test.py enters before importing this module: loopback only, our own
/etc/hosts, /etc/resolv.conf and CA store bind-mounted over the real ones
(the mounts vanish with the namespace), a test CA made with the openssl
CLI, nginx serving the fixture sites over HTTP and HTTPS, and a few small
Python peers for the network faults nginx can't play.
"""

import dataclasses
import os
import pty
import select
import signal
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

# Every virtual host the suite uses and the loopback address it lives on.
# nginx listens on 127.0.0.1 (and 127.0.0.7 for a front page with a bad
# certificate); the Python peers each get an address of their own so that
# links can name them on the ordinary ports.
HOSTS = {
    "news.example": "127.0.0.1",
    "a.example": "127.0.0.1",
    "b.example": "127.0.0.1",
    "selfsigned.example": "127.0.0.1",
    "wrong.example": "127.0.0.1",
    "expired.example": "127.0.0.1",
    "notyet.example": "127.0.0.1",
    "hang.example": "127.0.0.2",      # accepts, never says a word
    "trickle.example": "127.0.0.3",   # answers one byte a second
    "reset.example": "127.0.0.4",     # accepts, then resets
    "stall.example": "127.0.0.5",     # answers a page after a few seconds
    "probe.example": "127.0.0.6",     # counts connections (must stay 0)
    "refused.example": "127.0.0.9",   # nothing listens there
}
BAD_CERT_IP = "127.0.0.7"  # nginx serves news.example with an expired cert
STALL_PROXY_IP = "127.0.0.8"  # nginx's HTTPS behind a proxy that stalls first
PROBE_PORT = 7070
TLS_FAILURE_HOSTS = {
    # host -> what is wrong with the certificate it presents
    "selfsigned.example": "selfsigned",
    "wrong.example": "mismatch",
    "expired.example": "expired",
    "notyet.example": "notyet",
}


def sh(*argv, **kw):
    """Run a helper command, failing loudly with its output."""
    proc = subprocess.run(argv, capture_output=True, text=True, **kw)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, argv))} failed:\n"
                           f"{proc.stdout}{proc.stderr}")
    return proc.stdout


# --------------------------------------------------------------------------
# Certificates


class Pki:
    """A test CA and the certificates the virtual hosts present."""

    def __init__(self, root: Path):
        self.dir = root / "pki"
        (self.dir / "newcerts").mkdir(parents=True)
        (self.dir / "index.txt").write_text("")
        (self.dir / "serial").write_text("1000\n")
        self.ca_key, self.ca_crt = self.dir / "ca.key", self.dir / "ca.crt"
        sh("openssl", "req", "-x509", "-newkey", "ec",
           "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", self.ca_key, "-out", self.ca_crt, "-days", "30",
           "-subj", "/CN=harvest e2e test CA",
           "-addext", "basicConstraints=critical,CA:TRUE",
           "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        (self.dir / "ca.cnf").write_text(f"""
[ ca ]
default_ca = e2e
[ e2e ]
dir = {self.dir}
database = {self.dir}/index.txt
new_certs_dir = {self.dir}/newcerts
serial = {self.dir}/serial
certificate = {self.ca_crt}
private_key = {self.ca_key}
default_md = sha256
policy = anything
unique_subject = no
[ anything ]
commonName = supplied
[ leaf ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
extendedKeyUsage = serverAuth
""")

    def leaf(self, name, dns_names, start="-1d", end="+30d"):
        """A CA-signed server certificate; start/end are offsets in days
        from now, so an expired or not-yet-valid one is as easy as a good
        one (openssl x509 -days can't go negative, openssl ca can)."""
        key, csr, crt = (self.dir / f"{name}.{ext}" for ext in ("key", "csr", "crt"))
        ext = self.dir / f"{name}.ext"
        ext.write_text("[ leaf ]\nbasicConstraints = CA:FALSE\n"
                       "extendedKeyUsage = serverAuth\nsubjectAltName = "
                       + ",".join(f"DNS:{d}" for d in dns_names) + "\n")
        sh("openssl", "req", "-new", "-newkey", "ec",
           "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", key, "-out", csr, "-subj", f"/CN={dns_names[0]}")
        sh("openssl", "ca", "-batch", "-notext", "-config", self.dir / "ca.cnf",
           "-startdate", self._stamp(start), "-enddate", self._stamp(end),
           "-extfile", ext, "-extensions", "leaf", "-in", csr, "-out", crt)
        return crt, key

    def self_signed(self, name, dns_name):
        key, crt = self.dir / f"{name}.key", self.dir / f"{name}.crt"
        sh("openssl", "req", "-x509", "-newkey", "ec",
           "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", key, "-out", crt, "-days", "30", "-subj", f"/CN={dns_name}",
           "-addext", f"subjectAltName=DNS:{dns_name}")
        return crt, key

    @staticmethod
    def _stamp(offset):
        days = int(offset.rstrip("d"))
        return time.strftime("%Y%m%d%H%M%SZ", time.gmtime(time.time() + days * 86400))


# --------------------------------------------------------------------------
# nginx


@dataclasses.dataclass
class Served:
    """One file nginx serves, with the headers that come with it."""
    path: str                       # URL path, also the file's place under www/
    body: bytes
    content_type: str = "text/html; charset=utf-8"
    content_encoding: str | None = None
    set_cookie: str | None = None


@dataclasses.dataclass
class Redirect:
    path: str
    status: int
    location: str


@dataclasses.dataclass
class LogEntry:
    scheme: str
    host: str
    port: str
    uri: str
    status: str
    user_agent: str
    accept_encoding: str
    cookie: str


LOG_FORMAT = ("$scheme\\t$host\\t$server_port\\t$request_uri\\t$status\\t"
              "$http_user_agent\\t$http_accept_encoding\\t$http_cookie")


class Nginx:
    """Debian's nginx on 127.0.0.1:80/:443 (+ :8443) with name-based
    virtual hosts. The access log (host, port, URI, status and a few
    request headers) is the evidence of which requests went out."""

    def __init__(self, root: Path, pki: Pki, served, redirects):
        self.root = root / "nginx"
        self.www = self.root / "www"
        self.news = self.root / "news"
        for d in (self.www, self.news, self.root / "tmp"):
            d.mkdir(parents=True, exist_ok=True)
        self.access_log = self.root / "access.log"
        self.access_log.touch()
        self.pid_file = self.root / "nginx.pid"
        for item in served:
            target = self.www / item.path.lstrip("/")
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(item.body)
        self.conf = self.root / "nginx.conf"
        self.conf.write_text(self._config(pki, served, redirects))

    def _config(self, pki, served, redirects):
        sites = pki.leaf("sites", ["a.example", "b.example"])
        news = pki.leaf("news", ["news.example"])
        bad = {
            "selfsigned": pki.self_signed("selfsigned", "selfsigned.example"),
            "mismatch": pki.leaf("mismatch", ["other.example"]),
            "expired": pki.leaf("expired", ["expired.example"], "-60d", "-30d"),
            "notyet": pki.leaf("notyet", ["notyet.example"], "+30d", "+60d"),
        }
        news_expired = pki.leaf("news-expired", ["news.example"], "-60d", "-30d")
        t = self.root / "tmp"

        def tls(cert):
            return f"ssl_certificate {cert[0]}; ssl_certificate_key {cert[1]};"

        locations = []
        for item in served:
            extra = ""
            if item.content_encoding:
                extra += f' add_header Content-Encoding "{item.content_encoding}";'
            if item.set_cookie:
                extra += f' add_header Set-Cookie "{item.set_cookie}";'
            content_type = item.content_type.replace('"', '\\"')
            locations.append(f'location = {item.path} {{ default_type "{content_type}";'
                             f'{extra} try_files {item.path} =404; }}')
        for r in redirects:
            locations.append(f'location = {r.path} {{ return {r.status} "{r.location}"; }}')
        site_locations = "\n    ".join(locations)
        listen = "listen 127.0.0.1:80; listen 127.0.0.1:443 ssl; listen 127.0.0.1:8443 ssl;"

        # Hosts whose certificate must be refused serve the same site, so
        # that a client that doesn't verify would get paragraphs and show it.
        bad_servers = "\n".join(
            f"server {{ listen 127.0.0.1:443 ssl; server_name {host}; {tls(bad[kind])}"
            f" root {self.www}; error_page 404 /errors/404.html; }}"
            for host, kind in TLS_FAILURE_HOSTS.items())

        return f"""
user root;
worker_processes 1;
pid {self.pid_file};
error_log {self.root}/error.log info;
events {{ worker_connections 256; }}
http {{
  log_format e2e "{LOG_FORMAT}";
  access_log {self.access_log} e2e;
  client_body_temp_path {t}/body; proxy_temp_path {t}/proxy;
  fastcgi_temp_path {t}/fastcgi; uwsgi_temp_path {t}/uwsgi; scgi_temp_path {t}/scgi;
  types {{ }}
  default_type "text/html; charset=utf-8";
  keepalive_timeout 5s;

  server {{
    {listen}
    server_name a.example b.example;
    {tls(sites)}
    root {self.www};
    error_page 404 /errors/404.html;
    error_page 500 /errors/500.html;
    location /errors/ {{ internal; }}
    location = /p/err500 {{ return 500; }}
    {site_locations}
  }}

  server {{
    listen 127.0.0.1:443 ssl;
    server_name news.example;
    {tls(news)}
    root {self.news};
    # The front page; flag files make it come with status 500, declare
    # the charset euc-kr or stand behind a redirect.
    error_page 500 /front.html;
    location = / {{
      if (-f $document_root/FAIL500) {{ return 500; }}
      if (-f $document_root/EUC-KR) {{ rewrite ^ /front-euc-kr last; }}
      if (-f $document_root/REDIRECT) {{ return 302 https://news.example/front.html; }}
      try_files /front.html =404;
    }}
    location = /front-euc-kr {{
      internal;
      default_type "text/html; charset=euc-kr";
      try_files /front.html =404;
    }}
  }}

  server {{
    listen {BAD_CERT_IP}:443 ssl;
    server_name news.example;
    {tls(news_expired)}
    root {self.news};
    location = / {{ try_files /front.html =404; }}
  }}

  {bad_servers}
}}
"""

    def start(self):
        sh("nginx", "-p", self.root, "-c", self.conf, "-t")
        sh("nginx", "-p", self.root, "-c", self.conf)
        deadline = time.monotonic() + 10
        while not self.pid_file.exists():
            if time.monotonic() > deadline:
                raise RuntimeError("nginx did not start: "
                                   + (self.root / "error.log").read_text())
            time.sleep(0.05)

    def stop(self):
        if self.pid_file.exists():
            pid = int(self.pid_file.read_text().split()[0])
            os.kill(pid, signal.SIGQUIT)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    return
                time.sleep(0.05)
            os.kill(pid, signal.SIGKILL)

    def set_front(self, html: bytes, status500=False, euc_kr=False, redirect=False):
        (self.news / "front.html").write_bytes(html)
        for flag, wanted in (("FAIL500", status500), ("EUC-KR", euc_kr), ("REDIRECT", redirect)):
            if wanted:
                (self.news / flag).touch()
            elif (self.news / flag).exists():
                (self.news / flag).unlink()

    def log_offset(self):
        return self.access_log.stat().st_size

    def entries_since(self, offset):
        """Access-log lines written since offset. nginx logs a request
        after it has sent the response, so the client may be gone a moment
        before the line lands: wait (bounded) until the log stops growing."""
        deadline, last = time.monotonic() + 3, -1
        while time.monotonic() < deadline:
            size = self.access_log.stat().st_size
            if size == last:
                break
            last = size
            time.sleep(0.25)
        with open(self.access_log, "rb") as f:
            f.seek(offset)
            lines = f.read().decode("utf-8", "replace").splitlines()
        return [LogEntry(*line.split("\t")) for line in lines if line]


# --------------------------------------------------------------------------
# Python peers for what nginx can't do


class Peer:
    """A bounded TCP server on (ip, port): one accept thread, one thread
    per connection, every connection closed after `lifetime` seconds at the
    latest. Records (accepted, closed) monotonic times per connection."""

    def __init__(self, ip, port, lifetime=100.0):
        self.ip, self.port, self.lifetime = ip, port, lifetime
        self.connections = []   # [accepted, closed or None]
        self._stop = threading.Event()
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind((ip, port))
        self._sock.listen(16)
        self._sock.settimeout(0.2)
        self._thread = threading.Thread(target=self._accept_loop, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        self._thread.join(5)
        self._sock.close()

    def _accept_loop(self):
        while not self._stop.is_set():
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            record = [time.monotonic(), None]
            self.connections.append(record)
            threading.Thread(target=self._serve, args=(conn, record), daemon=True).start()

    def _serve(self, conn, record):
        try:
            conn.settimeout(1.0)
            self.handle(conn, time.monotonic() + self.lifetime)
        except OSError:
            pass
        finally:
            record[1] = time.monotonic()
            conn.close()

    def stopping(self, deadline):
        return self._stop.is_set() or time.monotonic() > deadline

    def wait_closed(self, conn, deadline):
        """Hold the connection until the client closes it."""
        while not self.stopping(deadline):
            try:
                if conn.recv(4096) == b"":
                    return
            except socket.timeout:
                continue

    def read_request(self, conn, deadline):
        """Read up to the end of the request's headers; False when the
        client closes first."""
        request = b""
        while b"\r\n\r\n" not in request and not self.stopping(deadline):
            try:
                chunk = conn.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                return False
            request += chunk
        return True

    def pause(self, seconds, deadline):
        """Say nothing for a while, or until the peer stops."""
        until = time.monotonic() + seconds
        while time.monotonic() < until and not self.stopping(deadline):
            time.sleep(0.1)

    def handle(self, conn, deadline):
        raise NotImplementedError


class SilentPeer(Peer):
    """Accepts and never answers, not even the TLS handshake."""

    def handle(self, conn, deadline):
        self.wait_closed(conn, deadline)


class ProbePeer(SilentPeer):
    """Stands where no connection may arrive; the count is the evidence."""


class ResetPeer(Peer):
    """Accepts and resets the connection at once."""

    def handle(self, conn, deadline):
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")


class TricklePeer(Peer):
    """Plain HTTP: answers 200 at once, then one chunk of body a second.
    Only after `late_after` seconds does a paragraph come and the body
    end, so a client without a whole-fetch time limit writes it."""

    LATE_PARAGRAPH = "trickled in late"

    def __init__(self, ip, port, late_after=100.0):
        super().__init__(ip, port, lifetime=late_after + 10)
        self.late_after = late_after

    def handle(self, conn, deadline):
        if not self.read_request(conn, deadline):
            return
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                     b"Transfer-Encoding: chunked\r\n\r\n")
        late = time.monotonic() + self.late_after
        while time.monotonic() < late:
            if self.stopping(deadline):
                return
            conn.sendall(b"1\r\n \r\n")
            time.sleep(1.0)
        body = f"<p>{self.LATE_PARAGRAPH}</p>".encode()
        conn.sendall(b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body))
        self.wait_closed(conn, deadline)


class StallPeer(Peer):
    """Plain HTTP: reads the request, says nothing for `stall` seconds,
    then answers a small page and closes."""

    PARAGRAPH = "answered after a stall"

    def __init__(self, ip, port, stall=3.5):
        super().__init__(ip, port, lifetime=stall + 10)
        self.stall = stall

    def handle(self, conn, deadline):
        if not self.read_request(conn, deadline):
            return
        self.pause(self.stall, deadline)
        body = f"<p>{self.PARAGRAPH}</p>".encode()
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                     b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))


class StallProxy(Peer):
    """Accepts, says nothing for `stall` seconds, then passes the bytes
    both ways between the client and `target`, so that an HTTPS site of
    nginx's answers late (the TLS handshake waits)."""

    def __init__(self, ip, port, target, stall=3.5):
        super().__init__(ip, port, lifetime=stall + 30)
        self.target, self.stall = target, stall

    def handle(self, conn, deadline):
        self.pause(self.stall, deadline)
        with socket.create_connection(self.target, timeout=5) as upstream:
            ends = (conn, upstream)
            while not self.stopping(deadline):
                ready, _, _ = select.select(ends, [], [], 0.5)
                for end in ready:
                    data = end.recv(65536)
                    if not data:
                        return
                    (upstream if end is conn else conn).sendall(data)


# --------------------------------------------------------------------------
# Running harvest


@dataclasses.dataclass
class RunResult:
    returncode: int
    stdout: bytes
    stderr: bytes
    duration: float
    day_names: set            # acceptable names of the day's file
    cwd: Path
    log: list                 # nginx access-log entries of this run
    peer_connections: dict    # peer name -> [[accepted, closed]] during this run

    @property
    def peer_counts(self):
        return {name: len(conns) for name, conns in self.peer_connections.items()}

    @property
    def day_file(self) -> Path | None:
        for name in self.day_names:
            if (self.cwd / name).exists():
                return self.cwd / name
        return None

    def content(self) -> bytes | None:
        f = self.day_file
        return f.read_bytes() if f else None

    def requests(self, host=None, uri=None):
        return [e for e in self.log
                if (host is None or e.host == host) and (uri is None or e.uri == uri)]

    def listing(self):
        return sorted(os.listdir(self.cwd))


def day_name(tz_offset_hours=0, when=None):
    when = time.time() if when is None else when
    return time.strftime("%Y-%m-%d", time.gmtime(when + tz_offset_hours * 3600)) + "_articles.txt"


class Harvest:
    """Starts the binary under test with a clean environment."""

    def __init__(self, world, binary: Path):
        self.world, self.binary = world, binary

    def environment(self, extra):
        env = {"PATH": "/usr/bin:/bin", "HOME": str(self.world.root), "TZ": "UTC",
               "LC_ALL": "C"}
        # A sanitizer build's settings reach the binary under test.
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def start(self, cwd, env=None, args=(), umask=0o022, stderr_tty=False, rss_file=None):
        """Start harvest; returns (process, read-back function for stderr).
        With rss_file, GNU time writes the run's peak RSS (KiB) there."""
        def preexec():
            os.umask(umask)
        master = None
        if stderr_tty:
            master, slave = pty.openpty()
            stderr = slave
        else:
            stderr = subprocess.PIPE
        wrapper = ["/usr/bin/time", "-f", "%M", "-o", str(rss_file)] if rss_file else []
        proc = subprocess.Popen([*wrapper, str(self.binary), *args], cwd=cwd,
                                env=self.environment(env or {}),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=stderr, preexec_fn=preexec)
        if master is not None:
            os.close(slave)
        return proc, master

    def run(self, cwd, env=None, args=(), umask=0o022, stderr_tty=False,
            timeout=120, tz_offset_hours=0, on_running=None, rss_file=None):
        """Run harvest to its end (killing it after `timeout`), collecting
        what it wrote and the requests it made. on_running(proc) is called
        while it runs, e.g. to send it a signal."""
        cwd = Path(cwd)
        world = self.world
        offset = world.nginx.log_offset()
        marks = {name: len(p.connections) for name, p in world.peers.items()}
        names = {day_name(tz_offset_hours)}
        started = time.monotonic()
        proc, master = self.start(cwd, env, args, umask, stderr_tty, rss_file)
        tty_output = []
        reader = None
        if master is not None:
            reader = threading.Thread(target=_drain_pty, args=(master, tty_output), daemon=True)
            reader.start()
        if on_running:
            on_running(proc)
        try:
            stdout, stderr = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            stdout, stderr = proc.communicate()
            stderr = (stderr or b"") + f"\n[e2e: killed after {timeout}s]".encode()
        duration = time.monotonic() - started
        if reader:
            reader.join(5)
            stderr = b"".join(tty_output)
        names.add(day_name(tz_offset_hours))  # the run may have crossed midnight
        return RunResult(proc.returncode, stdout or b"", stderr or b"", duration, names,
                         cwd, world.nginx.entries_since(offset),
                         {name: p.connections[marks[name]:] for name, p in world.peers.items()})


def _drain_pty(master, sink):
    while True:
        try:
            ready, _, _ = select.select([master], [], [], 1.0)
            if ready:
                data = os.read(master, 65536)
                if not data:
                    break
                sink.append(data)
        except OSError:  # EIO once the child has closed its end
            break
    os.close(master)


# --------------------------------------------------------------------------
# The world


class World:
    """Sets up and tears down everything above inside the namespace."""

    def __init__(self, binary: Path, served, redirects):
        self.root = Path(tempfile.mkdtemp(prefix="harvest-e2e-"))
        self.binary = binary
        self.served, self.redirects = served, redirects
        self.peers = {}
        self.nginx = None
        self.harvest = Harvest(self, binary)

    def start(self):
        sh("ip", "link", "set", "lo", "up")
        self.pki = Pki(self.root)
        self._mount_system_files()
        self.nginx = Nginx(self.root, self.pki, self.served, self.redirects)
        self.nginx.start()
        self.peers = {
            "hang": SilentPeer(HOSTS["hang.example"], 443).start(),
            "trickle": TricklePeer(HOSTS["trickle.example"], 80).start(),
            "reset": ResetPeer(HOSTS["reset.example"], 443).start(),
            "stall": StallPeer(HOSTS["stall.example"], 80).start(),
            "front-stall": StallProxy(STALL_PROXY_IP, 443, ("127.0.0.1", 443)).start(),
            "probe": ProbePeer(HOSTS["probe.example"], PROBE_PORT).start(),
        }
        return self

    def stop(self):
        for peer in self.peers.values():
            peer.stop()
        if self.nginx:
            self.nginx.stop()

    def _mount_system_files(self):
        etc = self.root / "etc"
        (etc / "certs").mkdir(parents=True)
        self.hosts_file = etc / "hosts"
        self.set_hosts({})
        # Nothing answers DNS on loopback, so a name missing from our hosts
        # file fails at once instead of going anywhere.
        (etc / "resolv.conf").write_text("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
        # The CA store holds the test CA and nothing else.
        (etc / "certs" / "ca-certificates.crt").write_bytes(self.pki.ca_crt.read_bytes())
        for src, dst in ((self.hosts_file, "/etc/hosts"),
                         (etc / "resolv.conf", "/etc/resolv.conf"),
                         (etc / "certs", "/etc/ssl/certs")):
            sh("mount", "--bind", src, dst)

    def set_hosts(self, overrides):
        """Rewrite our hosts file in place (the bind mount follows the
        inode), e.g. to move news.example somewhere nothing answers; an
        address of None leaves the name out."""
        hosts = dict(HOSTS, **overrides)
        text = "127.0.0.1 localhost\n" + "".join(f"{ip} {name}\n" for name, ip in hosts.items()
                                                 if ip is not None)
        with open(self.hosts_file, "w") as f:
            f.write(text)

    def workdir(self, name):
        d = self.root / "runs" / name
        d.mkdir(parents=True)
        return d

    def mount_tmpfs(self, path, options):
        sh("mount", "-t", "tmpfs", "-o", options, "tmpfs", path)

    def remount(self, path, options):
        sh("mount", "-o", f"remount,{options}", path)
