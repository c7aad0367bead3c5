#!/usr/bin/env python3
"""Every start-up, page-load, idle and memory figure of the client against
its floors, from paired, interleaved rounds (bench/run is the command).

Every program is started as a user starts it (the shipped binary, no test
hooks, no option) and observed the same way, from outside its process:
  - its window's first frame is the first drawing into its top-level window
    that the X server reports (the Damage extension; bench/gtk/first_frame
    starts the program and watches), timed from just before the exec;
  - a page's load is the page's own report, read from the local service's
    stdout (nothing polls the network), timed from the same start;
  - memory is the PSS of each of its processes a moment after the load.

Contenders, each started fresh in every round, in an order that rotates from
round to round so that none always runs first or last:

  empty     an empty GTK 4 window (bench/gtk/empty_window): the spinner's floor
  client    velorin-duvoru (Release, no test hooks)
  bare      a bare GTK 4 + WebKitGTK window (bench/engine/bare_window): the engine's floor
  bare-cpu  the same window painting its pages on the CPU, as the client chooses
            on a machine without a GPU, but composited (the client also leaves
            the engine's compositor out there): what CPU painting alone gives
  chromium  chromium --app, when installed: what users pick instead

Pages: the service's sign-in page (/login, small), and a heavy page: a real
code editor (Monaco, the editor of VS Code, from the npm registry: its
unminified build, about 10 MB of scripts and a style sheet, served with a
year's max-age as a service serves its versioned files) opening a source
file; its load is the moment the editor has drawn the file.

Profiles: "cold" starts with empty folders (HOME and the XDG folders), as a
first start does; "warm" keeps one set of folders per program for the whole
run (the engine's caches, cookies, compiled GL shaders), as a daily user has,
warmed by the first, uncounted round.

Machines: "quiet" rounds each wait (up to --quiet-wait seconds in all) until
the rest of the machine uses less than --quiet-cpu of a CPU; "busy" rounds
run beside a load that the bench starts itself, one busy loop per CPU at
normal priority, the same for every program. Every round records the load
average and the CPU that the rest of the machine used just before it.

In full mode (without --quick) the sign-in page's cold lives also give the
idle CPU and the CPU per navigation: the page goes on by itself through a
chain of link-like navigations (the demo service's --chain).

Everything runs in the end-to-end tests' isolation (tests/e2e/harness.py:
private mount and network namespaces, a private /tmp/.X11-unix, the demo CA
trusted only there), on one Xvfb and one session bus shared by all. Needs
root. Figures are printed; nothing is asserted.

  bench/run [--rounds 10] [--machine quiet,busy] [--quick] [--no-chromium]
            [--no-instructions] [--no-heavy] [--quiet-cpu 0.3] [--quiet-wait 900]

--quick: 3 rounds on the quiet machine (unless told otherwise), start-up
figures only (no idle, navigation or instruction figures).
"""

import argparse
import base64
import glob
import hashlib
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

PORT = 8443  # the default service host, localhost:8443
URL = f"https://localhost:{PORT}/login"
CHAIN = 10  # navigations per round
SETTLE = 2.0  # seconds from load to the memory reading
# Seconds from load to the idle CPU reading, and its length: on a machine
# without a GPU the engine paints the first screens of a page for a few
# seconds after its load.
IDLE_FROM, IDLE = 6.0, 3.0
CHAIN_DELAY = IDLE_FROM + IDLE + 0.5  # from load to the first navigation of the chain
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
TARGETS = ["velorin-duvoru", "engine_bare_window", "startup_probe", "empty_window", "first_frame"]
CPUS = os.cpu_count() or 1

# The heavy page: a real web application of about 10 MB of scripts, from the
# npm registry, pinned by version and by the registry's own integrity hash,
# which is checked here again before anything of it is served.
APP_PACKAGE = "monaco-editor@0.52.2"
APP_INTEGRITY = "sha512-GEQWEZmfkOGLdd3XK8ryrfWz3AIP8YymVXiPHEdewrUq7mh0qrKrfHLNCXcbB6sTnMLnOZ3ztSiKcciFUkIJwQ=="
APP_FOLDER = "package/dev"  # the unminified AMD build: vs/loader.js, vs/editor/editor.main.js


# --------------------------------------------------------------- set-up

def install_packages(chromium):
    listing = os.path.join(ROOT, "scripts", "bench-packages.txt")
    wanted = [line.split("#")[0].strip() for line in open(listing)]
    wanted = [p for p in wanted if p and (chromium or p != "chromium")]
    # Node's own packages bring npm without Debian's npm package.
    wanted = [p for p in wanted if not (p == "npm" and shutil.which("npm"))]
    missing = [p for p in wanted if subprocess.run(
        ["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True).stdout != "install ok installed"]
    if missing:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        print("bench: installing " + " ".join(missing), file=sys.stderr)
        subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True)
        subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), stdout=subprocess.DEVNULL)


def fetch_app(folder):
    """The heavy page's files, fetched once with npm into the build folder;
    returns the folder to serve."""
    name, version = APP_PACKAGE.rsplit("@", 1)
    target = os.path.join(folder, "app", f"{name}-{version}")
    served = os.path.join(target, APP_FOLDER)
    if os.path.isfile(os.path.join(served, "vs", "loader.js")):
        return served
    with tempfile.TemporaryDirectory() as download:
        subprocess.run(["npm", "pack", APP_PACKAGE, "--silent", "--pack-destination", download], check=True,
                       stdout=subprocess.DEVNULL, cwd=download)
        tarball = os.path.join(download, f"{name}-{version}.tgz")
        with open(tarball, "rb") as f:
            found = "sha512-" + base64.b64encode(hashlib.sha512(f.read()).digest()).decode()
        if found != APP_INTEGRITY:
            sys.exit(f"bench/run: {APP_PACKAGE} is not the package this bench was written for "
                     f"(integrity {found}); nothing of it is served")
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        with tarfile.open(tarball) as archive:
            archive.extractall(target, filter="data")
    return served


def build(folder):
    subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVELORIN_BUILD_TESTS=OFF", "-DVELORIN_BUILD_BENCHMARKS=ON", "-DVELORIN_TEST_HOOKS=OFF",
                    "-DVELORIN_SANITIZE=OFF", f"-DVELORIN_SERVICE_HOST=localhost:{PORT}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--target", *TARGETS], check=True, stdout=subprocess.DEVNULL)
    certs = os.path.join(folder, "certs")
    subprocess.run([os.path.join(ROOT, "tools", "demo-service", "make-certs.sh"), certs], check=True,
                   stdout=subprocess.DEVNULL)
    return certs


def spki_hash(cert):
    der = subprocess.run(f"openssl x509 -in '{cert}' -pubkey -noout | openssl pkey -pubin -outform der",
                         shell=True, check=True, capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


# --------------------------------------------------------------- process tree

def tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def pss_mib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def cpu_ms(pids):
    """User + system time of the processes, their exited threads included
    (clock ticks: fine for the hundreds of ms of a chain)."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return total * 1000 / CLOCK_TICK


def thread_ns(pid, tid):
    try:
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 0


def threads_ns(pids):
    """Time on CPU of every live thread, in ns: precise enough for an idle
    window of a few seconds."""
    total = 0
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        total += sum(thread_ns(pid, tid) for tid in tids)
    return total


def wakeups(pid):
    """Context switches of a process's main thread: how often it ran."""
    count = 0
    try:
        with open(f"/proc/{pid}/task/{pid}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    count += int(line.split()[1])
    except OSError:
        pass
    return count


def stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(10)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


def process_kind(pid, program):
    """The UI process, the web content, the network, or the rest (the
    sandbox's helpers, Chromium's zygotes and GPU process)."""
    if pid == program:
        return "ui"
    try:
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmdline = f.read().decode(errors="replace")
    except OSError:
        return "other"
    if comm.startswith("WebKitWebProces") or "--type=renderer" in cmdline:
        return "web"
    if comm.startswith("WebKitNetworkPr") or "network.mojom.NetworkService" in cmdline:
        return "network"
    return "other"


def pss_by_kind(program):
    found = {}
    for pid in tree(program):
        kind = process_kind(pid, program)
        found[kind] = found.get(kind, 0.0) + pss_mib([pid])
    return found


# --------------------------------------------------------------- the machine

def busy_jiffies():
    with open("/proc/stat") as f:
        fields = [int(x) for x in f.readline().split()[1:]]
    idle = fields[3] + fields[4]  # idle, iowait
    return sum(fields[:8]) - idle


def others_cpu(seconds=1.0):
    """CPUs' worth that the rest of the machine uses, while the bench runs
    nothing but its idle Xvfb, service and bus."""
    before = busy_jiffies()
    time.sleep(seconds)
    return (busy_jiffies() - before) / CLOCK_TICK / seconds


def load_average():
    return os.getloadavg()[0]


class Spinners:
    """The busy machine's load: one busy loop per CPU at normal priority."""

    def __init__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"], start_new_session=True)
                      for _ in range(CPUS)]

    def stop(self):
        for proc in self.procs:
            proc.kill()
            proc.wait()


# --------------------------------------------------------------- one life

class Watched:
    """A program started under first_frame: its first frame, as the X server
    saw it, arrives on the watcher's stdout."""

    def __init__(self, watcher, argv, env, exit_at_frame=False):
        self.start = time.time()
        self.proc = subprocess.Popen([watcher, *(["--exit"] if exit_at_frame else []), "--", *argv], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     start_new_session=True)
        self.frame = None
        self._seen = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("first-frame ") and self.frame is None:
                created, mapped, drawn = (float(x) for x in line.split()[1:4])
                self.frame = {"frame": drawn, "created": created, "mapped": mapped}
                self._seen.set()
        self._seen.set()

    def wait_frame(self, timeout=60):
        if not self._seen.wait(timeout) or self.frame is None:
            raise RuntimeError(f"no first frame from {self.proc.args[-1]}")
        return self.frame

    def program(self):
        """The watched program's pid (the watcher's one child)."""
        for pid in tree(self.proc.pid):
            if pid != self.proc.pid:
                return pid
        return self.proc.pid

    def stop(self):
        stop(self.proc)


def window_life(watcher, argv, env):
    watched = Watched(watcher, argv, env, exit_at_frame=True)
    try:
        result = dict(watched.wait_frame())
        watched.proc.wait(20)
        return result
    finally:
        watched.stop()


def browser_life(name, watcher, argv, env, service, page, extra=False):
    """exec -> first frame, exec -> load, PSS per process; with extra, also
    idle CPU and CPU per navigation, for one fresh process."""
    service.show(page)
    seq = service.last_seq()
    watched = Watched(watcher, argv, env)
    try:
        path = "/login"
        loaded = service.wait_report(f"{name}'s load", harness.is_load(path), after=seq, timeout=120)
        result = {"load": (loaded["time"] - watched.start) * 1000}
        result.update(watched.wait_frame(10))
        time.sleep(max(0.0, loaded["time"] + SETTLE - time.time()))
        program = watched.program()
        kinds = pss_by_kind(program)
        result["pss"] = sum(kinds.values())
        for kind in ("ui", "web", "network", "other"):
            result["pss_" + kind] = kinds.get(kind, 0.0)
        # When the page's request reached the service: what comes before it
        # is the browser's own start, what comes after it the page's load.
        asked = [r["time"] for r in service.call("/control/requests")["requests"]
                 if r["method"] == "GET" and r["path"] == path and r["time"] >= watched.start]
        if asked:
            result["request"] = (min(asked) - watched.start) * 1000
        if not extra:
            return result

        time.sleep(max(0.0, loaded["time"] + IDLE_FROM - time.time()))
        pids = tree(program)
        t0, tree0, ui0, wake0 = time.monotonic(), threads_ns(pids), thread_ns(program, program), wakeups(program)
        time.sleep(IDLE)
        elapsed = time.monotonic() - t0
        pids = tree(program)
        result["idle"] = (threads_ns(pids) - tree0) / 1e6 / elapsed  # ms of CPU per s = 0.1 %
        result["idle_ui"] = (thread_ns(program, program) - ui0) / 1e6 / elapsed
        result["idle_wakeups"] = (wakeups(program) - wake0) / elapsed

        before = cpu_ms(tree(program))
        last = service.wait_report(name + "'s navigations", harness.is_load(f"/chain/{CHAIN}"), after=loaded["seq"],
                                   timeout=60)
        # The last page's own completion (the progress bar going) belongs to it.
        time.sleep(max(0.0, last["time"] + 0.3 - time.time()))
        result["navigation"] = (cpu_ms(tree(program)) - before) / CHAIN
        return result
    finally:
        watched.stop()
        time.sleep(0.5)  # let the helpers of this life go before the next starts


# --------------------------------------------------------------- instructions

def callgrind(argv, env, extra, wait_for_dump=False):
    """Runs argv under callgrind; returns {thread: instructions} of the first
    dump (or of the whole run)."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "cg")
        proc = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *extra, *argv],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            if wait_for_dump:
                harness.wait_for("a callgrind dump", lambda: glob.glob(out + ".1*"), timeout=600, interval=0.5)
                time.sleep(2)  # let it finish writing
            else:
                proc.wait(600)
        finally:
            stop(proc)
        counts = {}
        for path in sorted(glob.glob(out + "*")):
            if wait_for_dump and ".1" not in os.path.basename(path):
                continue
            thread = path.rsplit("-", 1)[1] if "-" in os.path.basename(path) else "all"
            with open(path) as f:
                for line in f:
                    if line.startswith(("totals:", "summary:")):
                        counts[thread] = int(line.split()[1])
                        break
        return counts


# --------------------------------------------------------------- figures

def quartiles(values):
    if len(values) < 2:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return statistics.median(values), q[0], q[2]


def spread(values, unit, digits=1):
    if not values:
        return "   (none)"
    median, low, high = quartiles(values)
    return f"{median:8.{digits}f} {unit:4} [{low:.{digits}f} .. {high:.{digits}f}]"


class BenchService(harness.Service):
    page = "form"

    def show(self, page):
        if page != self.page:
            self.call("/control/login-page?page=" + page, "POST")
            self.page = page


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, help="paired rounds per machine (10; 3 with --quick)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--machine", help="quiet, busy or both: quiet,busy (with --quick: quiet)")
    parser.add_argument("--quiet-cpu", type=float, default=0.3,
                        help="a quiet round waits until the rest of the machine uses less than this many CPUs")
    parser.add_argument("--quiet-wait", type=float,
                        help="seconds a run may wait for quiet spells in all (900; 60 with --quick); "
                             "then the rounds go on, and the figures say how busy the machine was")
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--no-heavy", action="store_true", help="without the heavy page")
    parser.add_argument("--no-instructions", action="store_true")
    parser.add_argument("--quick", action="store_true",
                        help="start-up only: first frames, loads and memory; no idle or navigation figures, "
                             "no instruction counts, Chromium on the sign-in page only")
    args = parser.parse_args()
    if args.rounds is None:
        args.rounds = 3 if args.quick else 10
    if args.machine is None:
        args.machine = "quiet" if args.quick else "quiet,busy"
    if args.quiet_wait is None:
        args.quiet_wait = 60 if args.quick else 900
    machines = [m for m in args.machine.split(",") if m]
    if not machines or any(m not in ("quiet", "busy") for m in machines):
        parser.error("--machine takes quiet, busy or quiet,busy")

    if os.environ.get("VELORIN_E2E_ISOLATED") != "1":
        if os.geteuid() != 0:
            sys.exit("bench/run: needs root, for the end-to-end tests' isolation")
        install_packages(chromium=not args.no_chromium)
        harness.CONFIG.update(certs=build(args.build))
        # Fetched out here: inside, the network namespace has only loopback.
        if not args.no_heavy:
            fetch_app(args.build)
    else:
        harness.CONFIG.update(certs=os.path.join(args.build, "certs"))
    harness.CONFIG["service"] = os.path.join(ROOT, "tools", "demo-service", "demo_service.py")
    harness.enter_isolation(sys.argv)

    build_dir = args.build
    app = None if args.no_heavy else fetch_app(build_dir)
    display = harness.Display()
    service = BenchService(PORT, ["--chain", str(CHAIN), "--chain-delay", str(CHAIN_DELAY),
                                  *(["--app", app] if app else [])])
    # One session bus for every contender, as a desktop has: without one the
    # engines start differently (no accessibility or portal look-ups).
    bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1", "--print-pid=1"],
                         check=True, capture_output=True, text=True).stdout.split()
    bus_address, bus_pid = bus[0], int(bus[1])

    watcher = os.path.join(build_dir, "bench", "gtk", "first_frame")
    bare = os.path.join(build_dir, "bench", "engine", "engine_bare_window")
    programs = {
        "empty": lambda home: [os.path.join(build_dir, "bench", "gtk", "empty_window")],
        "client": lambda home: [os.path.join(build_dir, "src", "velorin-duvoru")],
        "bare": lambda home: [bare, URL],
    }
    if not harness.has_gpu():
        programs["bare-cpu"] = lambda home: ["env", "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1", bare, URL]
    chromium = shutil.which("chromium")
    if chromium and not args.no_chromium:
        spki = spki_hash(os.path.join(harness.CONFIG["certs"], "server.crt"))
        # --no-sandbox: this runs as root, which Chromium's sandbox refuses.
        programs["chromium"] = lambda home: [
            chromium, "--no-sandbox", f"--user-data-dir={home}/chromium", "--no-first-run",
            "--no-default-browser-check", "--password-store=basic", "--disable-background-networking",
            "--window-size=1280,800", f"--ignore-certificate-errors-spki-list={spki}", f"--app={URL}"]

    # (program, profile, page): page None is a window without a page.
    lives = [("empty", "cold", None), ("empty", "warm", None)]
    lives += [(name, "cold", "form") for name in ("client", "bare", "bare-cpu", "chromium") if name in programs]
    if app:
        heavy = ["client", "bare"] + ([] if args.quick else [n for n in ("bare-cpu", "chromium") if n in programs])
        lives += [(name, profile, "app") for profile in ("cold", "warm") for name in heavy]

    warm_homes = {name: tempfile.mkdtemp(prefix=f"velorin-bench-warm-{name}-") for name in programs}

    def environment(home):
        for sub in ("data", "cache", "config"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        return dict(os.environ, DISPLAY=display.name, DBUS_SESSION_BUS_ADDRESS=bus_address, HOME=home,
                    GTK_A11Y="none", WEBKIT_A11Y_BUS_ADDRESS="", GSK_RENDERER="cairo", NO_AT_BRIDGE="1",
                    XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache", XDG_CONFIG_HOME=home + "/config")

    def one(life, extra):
        name, profile, page = life
        home = warm_homes[name] if profile == "warm" else tempfile.mkdtemp(prefix="velorin-bench-")
        try:
            env = environment(home)
            argv = programs[name](home)
            if page is None:
                return window_life(watcher, argv, env)
            return browser_life(name, watcher, argv, env, service, page, extra)
        finally:
            if profile != "warm":
                shutil.rmtree(home, ignore_errors=True)

    results = {}
    machine_state = {}
    counts = {}
    quiet_budget = [args.quiet_wait]
    try:
        for life in lives:  # warms the page cache and the warm profiles; not counted
            one(life, False)
        for machine in machines:
            spinners = Spinners() if machine == "busy" else None
            try:
                states = machine_state.setdefault(machine, [])
                for round_ in range(args.rounds):
                    if machine == "quiet":
                        waited = wait_for_quiet(args.quiet_cpu, quiet_budget)
                    else:
                        waited = 0.0
                    state = {"load": load_average(), "waited": waited}
                    if machine == "quiet":
                        state["others"] = others_cpu()
                    states.append(state)
                    shift = round_ % len(lives)
                    for life in lives[shift:] + lives[:shift]:
                        extra = not args.quick and machine == "quiet" and life[2] == "form"
                        results.setdefault((machine,) + life, []).append(one(life, extra))
                    print(f"bench: {machine} round {round_ + 1} of {args.rounds} done "
                          f"(load average {state['load']:.2f})", file=sys.stderr, flush=True)
            finally:
                if spinners:
                    spinners.stop()
        if not args.no_instructions and not args.quick:
            counts = instructions(build_dir, environment, bare)
    finally:
        os.kill(bus_pid, signal.SIGTERM)
        service.stop()
        display.stop()
        for home in warm_homes.values():
            shutil.rmtree(home, ignore_errors=True)

    report(results, machine_state, counts, args, programs)


def wait_for_quiet(limit, budget):
    """Waits until the rest of the machine uses less than `limit` CPUs, taking
    the time from the run's budget; returns the seconds waited."""
    waited = 0.0
    while budget[0] > 0:
        if others_cpu(2.0) < limit:
            break
        budget[0] -= 2.0
        waited += 2.0
    return waited


def instructions(build_dir, environment, bare):
    """callgrind, once per program: the UI thread's instructions up to the
    first frame (probe, empty) and the UI process's up to the call that
    starts the page load (client, bare). They back the wall-clock figures,
    which a shared machine makes noisy."""
    home = tempfile.mkdtemp(prefix="velorin-bench-")
    try:
        env = environment(home)
        counts = {}
        # Up to the first frame: both quit the application there, and what
        # either does after that (leaving the main loop, the client's work
        # after its first frame) is not the spinner's.
        for name, argv in (("empty", [os.path.join(build_dir, "bench", "gtk", "empty_window"),
                                      "--quit-at-first-frame"]),
                           ("probe", [os.path.join(build_dir, "src", "startup_probe")])):
            counts[name] = callgrind(argv, env, ["--separate-threads=yes", "--dump-before=g_application_quit"],
                                     wait_for_dump=True)
        for name, argv in (("client", [os.path.join(build_dir, "src", "velorin-duvoru")]), ("bare", [bare, URL])):
            counts[name] = callgrind(argv, env, ["--dump-before=webkit_web_view_load_uri"], wait_for_dump=True)
            shutil.rmtree(home + "/data", ignore_errors=True)
        return counts
    finally:
        shutil.rmtree(home, ignore_errors=True)


def report(results, machine_state, counts, args, programs):
    def values(key, field):
        return [r[field] for r in results.get(key, []) if field in r]

    def ratios(a, b, field):
        return [x[field] / y[field] for x, y in zip(results.get(a, []), results.get(b, []))
                if field in x and field in y and y[field] > 0]

    print(f"\nPaired, interleaved rounds: {args.rounds} per machine; median [interquartile range]; "
          f"every program observed from outside (first frame on the X server, load reported by the page)")
    verdicts = []
    for machine in results and [m for m in ("quiet", "busy") if m in machine_state]:
        states = machine_state[machine]
        print(f"\n=== {machine} machine ===")
        print(f"  load average (1 min) at each round's start: {spread([s['load'] for s in states], '', 2)}")
        if machine == "quiet":
            print(f"  CPUs used by the rest of the machine before each round: "
                  f"{spread([s['others'] for s in states], '', 2)}; waited {sum(s['waited'] for s in states):.0f} s "
                  f"in all for rounds below {args.quiet_cpu:g}")
        else:
            print(f"  beside {CPUS} busy loops that the bench started (one per CPU)")
        for profile in ("cold", "warm"):
            print(f"\n  -- {profile} profile --")
            print("  exec -> first frame")
            # Not Chromium's: its window is filled by the X server before it
            # draws, in a colour that this observation cannot tell apart.
            for name, page in (("empty", None), ("client", "form"), ("client", "app"), ("bare", "form"),
                               ("bare", "app")):
                key = (machine, name, profile, page)
                if results.get(key):
                    where = {None: "", "form": " (sign-in)", "app": " (editor)"}[page]
                    print(f"    {name + where:20} {spread(values(key, 'frame'), 'ms')}"
                          f"   mapped at {spread(values(key, 'mapped'), 'ms')}")
            for page, title in (("form", "sign-in page"), ("app", "heavy page (editor)")):
                names = [n for n in ("client", "bare", "bare-cpu", "chromium") if results.get((machine, n, profile, page))]
                if not names:
                    continue
                print(f"  {title}: exec -> load; PSS {SETTLE:g} s after it, whole tree and per process")
                for name in names:
                    key = (machine, name, profile, page)
                    print(f"    {name:9} load {spread(values(key, 'load'), 'ms', 0)}   "
                          f"PSS {spread(values(key, 'pss'), 'MiB')}")
                    print(f"    {'':9} the page's request at the service {spread(values(key, 'request'), 'ms', 0)}")
                    print(f"    {'':9} PSS ui {statistics.median(values(key, 'pss_ui')):.1f}, "
                          f"web {statistics.median(values(key, 'pss_web')):.1f}, "
                          f"network {statistics.median(values(key, 'pss_network')):.1f}, "
                          f"other {statistics.median(values(key, 'pss_other')):.1f} MiB (medians)")
            if profile == "cold" and any("idle" in r for r in results.get((machine, "client", "cold", "form"), [])):
                print(f"  sign-in page: idle CPU from {IDLE_FROM:g} s after load for {IDLE:g} s; "
                      f"{CHAIN} navigations a round")
                for field, label, unit, digits in (("navigation", "CPU per navigation", "ms", 1),
                                                   ("idle", "idle CPU, whole tree", "ms/s", 2),
                                                   ("idle_ui", "idle CPU, UI thread", "ms/s", 2),
                                                   ("idle_wakeups", "UI thread runs", "/s", 1)):
                    print(f"    {label}")
                    for name in ("client", "bare", "bare-cpu", "chromium"):
                        key = (machine, name, "cold", "form")
                        if values(key, field):
                            print(f"      {name:9} {spread(values(key, field), unit, digits)}")

        print(f"\n  Goals on the {machine} machine, as per-round ratios: median [IQR], n")
        goals = []
        for profile in ("cold", "warm"):
            # The empty window of the same profile: a warm one keeps its folders too.
            spinner_page = "form" if profile == "cold" else "app"
            goals.append((f"{profile}: spinner, client / empty window",
                          ratios((machine, "client", profile, spinner_page), (machine, "empty", profile, None), "frame"),
                          1.05))
        goals += [("cold: sign-in load, client / bare", ratios((machine, "client", "cold", "form"),
                                                               (machine, "bare", "cold", "form"), "load"), 0.95),
                  ("cold: sign-in load, client / chromium", ratios((machine, "client", "cold", "form"),
                                                                   (machine, "chromium", "cold", "form"), "load"), 0.75),
                  ("cold: editor load, client / bare", ratios((machine, "client", "cold", "app"),
                                                              (machine, "bare", "cold", "app"), "load"), 0.95),
                  ("warm: editor load, client / bare", ratios((machine, "client", "warm", "app"),
                                                              (machine, "bare", "warm", "app"), "load"), 0.90),
                  ("cold: CPU per navigation, client / bare", ratios((machine, "client", "cold", "form"),
                                                                     (machine, "bare", "cold", "form"), "navigation"),
                   1.02),
                  ("cold: idle CPU of the tree, client / bare", ratios((machine, "client", "cold", "form"),
                                                                       (machine, "bare", "cold", "form"), "idle"), 1.00)]
        figures = [("cold: sign-in PSS, client / bare", ratios((machine, "client", "cold", "form"),
                                                               (machine, "bare", "cold", "form"), "pss")),
                   ("warm: editor PSS, client / bare", ratios((machine, "client", "warm", "app"),
                                                              (machine, "bare", "warm", "app"), "pss")),
                   ("warm: editor PSS of the UI process, client / bare",
                    ratios((machine, "client", "warm", "app"), (machine, "bare", "warm", "app"), "pss_ui")),
                   ("cold: editor load, client / bare-cpu", ratios((machine, "client", "cold", "app"),
                                                                   (machine, "bare-cpu", "cold", "app"), "load")),
                   ("warm: editor load, client / bare-cpu", ratios((machine, "client", "warm", "app"),
                                                                   (machine, "bare-cpu", "warm", "app"), "load")),
                   ("warm / cold editor load, client", ratios((machine, "client", "warm", "app"),
                                                              (machine, "client", "cold", "app"), "load")),
                   ("warm / cold editor load, bare", ratios((machine, "bare", "warm", "app"),
                                                            (machine, "bare", "cold", "app"), "load"))]
        for label, found, limit in goals:
            if not found:
                continue
            median, low, high = quartiles(found)
            verdict = "met" if median <= limit else "MISSED"
            verdicts.append((machine, label, verdict))
            print(f"    {label:44} x{median:.3f} [{low:.3f} .. {high:.3f}] n={len(found):<3} "
                  f"goal <= {limit:.2f} {verdict}")
        for label, found in figures:
            if found:
                median, low, high = quartiles(found)
                print(f"    {label:44} x{median:.3f} [{low:.3f} .. {high:.3f}] n={len(found):<3} (no goal)")

    if counts:
        print("\nInstructions (callgrind, one run each)")
        empty_ui, probe_ui = counts["empty"].get("01"), counts["probe"].get("01")
        if empty_ui and probe_ui:
            # A dump before a call holds the calling thread only: the UI thread.
            print(f"  UI thread, exec -> first frame: probe {probe_ui / 1e6:.1f} M, "
                  f"empty {empty_ui / 1e6:.1f} M: x{probe_ui / empty_ui:.3f}")
        client, bare = sum(counts["client"].values()), sum(counts["bare"].values())
        if client and bare:
            print(f"  UI process, exec -> webkit_web_view_load_uri: client {client / 1e6:.1f} M, "
                  f"bare {bare / 1e6:.1f} M: x{client / bare:.3f}")
    if verdicts:
        missed = [f"{m}: {label}" for m, label, v in verdicts if v != "met"]
        print(f"\n{len(verdicts) - len(missed)} of {len(verdicts)} goals met" +
              ("; missed: " + "; ".join(missed) if missed else ""))


if __name__ == "__main__":
    main()
