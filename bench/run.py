#!/usr/bin/env python3
"""Every start-up, navigation, idle and memory figure of the client against
its floors, from one paired, interleaved run (bench/run is the command).

Contenders, each started fresh in every round, in an order that rotates from
round to round so that none always runs first or last:

  empty     an empty GTK 4 window (bench/gtk/empty_window): the spinner's floor
  probe     the client's own start-up up to its spinner (bench/gtk/startup_probe)
  client    velorin-duvoru (Release, no test hooks)
  bare      a bare GTK 4 + WebKitGTK window (bench/engine/bare_window): the engine's floor
  bare-cpu  the same window painting its pages on the CPU, as the client chooses
            on a machine without a GPU: what is left is the client's own cost
  chromium  chromium --app, when installed: what users pick instead

For the three browsers, one round is one life: exec -> the page's `load`
event (reported by the page itself, read from the demo service's stdout, so
nothing polls the network), PSS of the whole process tree a moment later,
CPU of the whole tree while the loaded page sits idle, then the page goes on
by itself through a chain of link-like navigations (the demo service's
--chain) and the tree's CPU per navigation is taken.

Everything runs in the end-to-end tests' isolation (tests/e2e/harness.py:
private mount and network namespaces, a private /tmp/.X11-unix, the demo CA
trusted only there), on one Xvfb and one session bus shared by all. Needs
root. Figures are printed; nothing is asserted.

Instruction counts back the wall-clock figures, which a shared machine makes
noisy: callgrind, once per program, counts the UI thread's instructions up to
the first frame (probe, empty) and the UI process's up to the call that
starts the page load (client, bare).

  bench/run [--rounds 10] [--no-chromium] [--no-instructions]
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
import tempfile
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
TARGETS = ["velorin-duvoru", "engine_bare_window", "startup_probe", "empty_window"]


# --------------------------------------------------------------- set-up

def install_packages():
    listing = os.path.join(ROOT, "scripts", "bench-packages.txt")
    wanted = [line.split("#")[0].strip() for line in open(listing)]
    missing = [p for p in wanted if p and subprocess.run(
        ["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True).stdout != "install ok installed"]
    if missing:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        print("bench: installing " + " ".join(missing), file=sys.stderr)
        subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True)
        subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), stdout=subprocess.DEVNULL)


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


# --------------------------------------------------------------- one round

def browser_life(name, argv, env, service, quick=False):
    """exec -> load, PSS, idle CPU, CPU per navigation, for one fresh process."""
    seq = service.last_seq()
    start = time.time()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        loaded = service.wait_report(name + "'s load", harness.is_load("/login"), after=seq, timeout=60)
        result = {"load": (loaded["time"] - start) * 1000}
        time.sleep(max(0.0, loaded["time"] + SETTLE - time.time()))
        pids = tree(proc.pid)
        result["pss"] = pss_mib(pids)
        result["processes"] = len(pids)
        if quick:
            return result

        time.sleep(max(0.0, loaded["time"] + IDLE_FROM - time.time()))
        pids = tree(proc.pid)
        t0, tree0, ui0, wake0 = time.monotonic(), threads_ns(pids), thread_ns(proc.pid, proc.pid), wakeups(proc.pid)
        time.sleep(IDLE)
        elapsed = time.monotonic() - t0
        pids = tree(proc.pid)
        result["idle"] = (threads_ns(pids) - tree0) / 1e6 / elapsed  # ms of CPU per s = 0.1 %
        result["idle_ui"] = (thread_ns(proc.pid, proc.pid) - ui0) / 1e6 / elapsed
        result["idle_wakeups"] = (wakeups(proc.pid) - wake0) / elapsed

        before = cpu_ms(tree(proc.pid))
        last = service.wait_report(name + "'s navigations", harness.is_load(f"/chain/{CHAIN}"), after=loaded["seq"],
                                   timeout=60)
        # The last page's own completion (the progress bar going) belongs to it.
        time.sleep(max(0.0, last["time"] + 0.3 - time.time()))
        result["navigation"] = (cpu_ms(tree(proc.pid)) - before) / CHAIN
        return result
    finally:
        stop(proc)
        time.sleep(0.5)  # let the helpers of this life go before the next starts


def first_frame(argv, env):
    start = time.monotonic_ns()
    out = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=60).stdout
    for line in out.splitlines():
        if line.startswith("first-frame "):
            fields = line.split()
            result = {"frame": (int(fields[1]) * 1000 - start) / 1e6}
            if len(fields) >= 4:
                # The UI thread's time on a CPU, waiting for one, and neither
                # (blocked: a lock, a file, the X server), until the frame.
                result["frame_cpu"] = int(fields[2]) / 1e6
                result["frame_runnable"] = int(fields[3]) / 1e6
                result["frame_blocked"] = result["frame"] - result["frame_cpu"] - result["frame_runnable"]
            return result
    raise RuntimeError(f"{argv[0]} printed no first frame")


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
    median, low, high = quartiles(values)
    return f"{median:8.{digits}f} {unit:4} [{low:.{digits}f} .. {high:.{digits}f}]"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--no-instructions", action="store_true")
    parser.add_argument("--quick", action="store_true",
                        help="start-up only: first frames, load and memory; no idle or navigation figures")
    args = parser.parse_args()

    if os.environ.get("VELORIN_E2E_ISOLATED") != "1":
        if os.geteuid() != 0:
            sys.exit("bench/run: needs root, for the end-to-end tests' isolation")
        if not args.no_chromium:
            install_packages()
        harness.CONFIG.update(certs=build(args.build))
    else:
        harness.CONFIG.update(certs=os.path.join(args.build, "certs"))
    harness.CONFIG["service"] = os.path.join(ROOT, "tools", "demo-service", "demo_service.py")
    harness.enter_isolation(sys.argv)

    display = harness.Display()
    service = harness.Service(PORT, ["--chain", str(CHAIN), "--chain-delay", str(CHAIN_DELAY)])
    # One session bus for every contender, as a desktop has: without one the
    # engines start differently (no accessibility or portal look-ups).
    bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1", "--print-pid=1"],
                         check=True, capture_output=True, text=True).stdout.split()
    bus_address, bus_pid = bus[0], int(bus[1])

    build_dir = args.build
    programs = {
        "empty": ("frame", lambda home: [os.path.join(build_dir, "bench", "gtk", "empty_window")]),
        "probe": ("frame", lambda home: [os.path.join(build_dir, "src", "startup_probe")]),
        "client": ("life", lambda home: [os.path.join(build_dir, "src", "velorin-duvoru")]),
        "bare": ("life", lambda home: [os.path.join(build_dir, "bench", "engine", "engine_bare_window"), URL]),
    }
    if not harness.has_gpu():
        programs["bare-cpu"] = ("life", lambda home: [
            "env", "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1",
            os.path.join(build_dir, "bench", "engine", "engine_bare_window"), URL])
    chromium = shutil.which("chromium")
    if chromium and not args.no_chromium:
        spki = spki_hash(os.path.join(harness.CONFIG["certs"], "server.crt"))
        # --no-sandbox: this runs as root, which Chromium's sandbox refuses.
        programs["chromium"] = ("life", lambda home: [
            chromium, "--no-sandbox", f"--user-data-dir={home}/chromium", "--no-first-run",
            "--no-default-browser-check", "--password-store=basic", "--disable-background-networking",
            "--window-size=1280,800", f"--ignore-certificate-errors-spki-list={spki}", f"--app={URL}"])

    def environment(home):
        return dict(os.environ, DISPLAY=display.name, DBUS_SESSION_BUS_ADDRESS=bus_address, HOME=home,
                    GTK_A11Y="none", WEBKIT_A11Y_BUS_ADDRESS="", GSK_RENDERER="cairo", NO_AT_BRIDGE="1",
                    XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache", XDG_CONFIG_HOME=home + "/config")

    def one(name):
        kind, argv = programs[name]
        home = tempfile.mkdtemp(prefix="velorin-bench-")
        try:
            env = environment(home)
            return first_frame(argv(home), env) if kind == "frame" else browser_life(name, argv(home), env, service, args.quick)
        finally:
            shutil.rmtree(home, ignore_errors=True)

    results = {name: [] for name in programs}
    counts = {}
    try:
        names = list(programs)
        for name in names:  # warm the page cache; not counted
            one(name)
        for round_ in range(args.rounds):
            order = names[round_ % len(names):] + names[:round_ % len(names)]
            for name in order:
                results[name].append(one(name))
            print(f"bench: round {round_ + 1} of {args.rounds} done", file=sys.stderr, flush=True)
        if not args.no_instructions:
            home = tempfile.mkdtemp(prefix="velorin-bench-")
            env = environment(home)
            # Up to the first frame: both quit the application there, and
            # what either does after that (leaving the main loop, the
            # client's work after its first frame) is not the spinner's.
            for name in ("empty", "probe"):
                counts[name] = callgrind(programs[name][1](home), env,
                                         ["--separate-threads=yes", "--dump-before=g_application_quit"],
                                         wait_for_dump=True)
            for name in ("client", "bare"):
                counts[name] = callgrind(programs[name][1](home), env, ["--dump-before=webkit_web_view_load_uri"],
                                         wait_for_dump=True)
                shutil.rmtree(home + "/data", ignore_errors=True)
            shutil.rmtree(home, ignore_errors=True)
    finally:
        os.kill(bus_pid, signal.SIGTERM)
        service.stop()
        display.stop()

    report(results, counts, args.rounds)


def report(results, counts, rounds):
    def values(name, key):
        return [r[key] for r in results.get(name, []) if key in r]

    def ratios(a, b, key):
        return [x / y for x, y in zip(values(a, key), values(b, key)) if y > 0]

    print(f"\nOne paired, interleaved run: {rounds} rounds; median [interquartile range]\n")
    print("exec -> first frame (the spinner)")
    for name in ("empty", "probe"):
        print(f"  {name:9} {spread(values(name, 'frame'), 'ms')}")
    for key, label in (("frame_cpu", "on a CPU"), ("frame_runnable", "waiting for a CPU"),
                       ("frame_blocked", "blocked")):
        if values("probe", key):
            print(f"    probe's UI thread {label:18} {spread(values('probe', key), 'ms')}")
    lives = [n for n in ("client", "bare", "bare-cpu", "chromium") if results.get(n)]
    print(f"\nbrowsers (PSS {SETTLE:g} s after load; idle CPU from {IDLE_FROM:g} s after it, for {IDLE:g} s; "
          f"{CHAIN} navigations a round)")
    rows = [("load", "exec -> page load", "ms", 0), ("pss", "PSS, whole tree", "MiB", 1),
            ("navigation", "CPU per navigation", "ms", 1), ("idle", "idle CPU, whole tree", "ms/s", 2),
            ("idle_ui", "idle CPU, UI thread", "ms/s", 2), ("idle_wakeups", "UI thread runs", "/s", 1)]
    for key, label, unit, digits in rows:
        if not all(key in r for n in lives for r in results[n]):
            continue
        print(f"  {label}")
        for name in lives:
            print(f"    {name:9} {spread(values(name, key), unit, digits)}")

    print("\nGoals, as per-round ratios: median [IQR]")
    goals = [("exec -> page load, client / bare", ratios("client", "bare", "load"), "<= 0.95", 0.95),
             ("exec -> page load, client / chromium", ratios("client", "chromium", "load"), "<= 0.75", 0.75),
             ("exec -> spinner, probe / empty window", ratios("probe", "empty", "frame"), "<= 1.05", 1.05),
             ("CPU per navigation, client / bare", ratios("client", "bare", "navigation"), "<= 1.02", 1.02),
             ("idle CPU of the tree, client / bare", ratios("client", "bare", "idle"), "<= 1.00", 1.00),
             ("PSS, client / bare", ratios("client", "bare", "pss"), "no regression", None)]
    if results.get("bare-cpu"):
        # Not goals: the client against the floor that paints as it does.
        goals += [("exec -> page load, client / bare-cpu", ratios("client", "bare-cpu", "load"), "", None),
                  ("CPU per navigation, client / bare-cpu", ratios("client", "bare-cpu", "navigation"), "", None),
                  ("idle CPU of the tree, client / bare-cpu", ratios("client", "bare-cpu", "idle"), "", None),
                  ("PSS, client / bare-cpu", ratios("client", "bare-cpu", "pss"), "", None)]
    for label, found, goal, limit in goals:
        if len(found) < rounds:
            continue
        median, low, high = quartiles(found)
        verdict = "" if limit is None else ("met" if median <= limit else "MISSED")
        aim = f"goal {goal:14} {verdict}" if goal else "(no goal: the floor that paints as the client does)"
        print(f"  {label:40} x{median:.3f} [{low:.3f} .. {high:.3f}]  {aim}")

    if counts:
        print("\nInstructions (callgrind, one run each)")
        empty_ui, probe_ui = counts["empty"].get("01"), counts["probe"].get("01")
        if empty_ui and probe_ui:
            # A dump before a call holds the calling thread only: the UI thread.
            print(f"  UI thread, exec -> first frame: probe {probe_ui / 1e6:.1f} M, "
                  f"empty {empty_ui / 1e6:.1f} M: x{probe_ui / empty_ui:.3f}  goal <= 1.02 "
                  f"({'met' if probe_ui / empty_ui <= 1.02 else 'MISSED'})")
        client, bare = sum(counts["client"].values()), sum(counts["bare"].values())
        if client and bare:
            print(f"  UI process, exec -> webkit_web_view_load_uri: client {client / 1e6:.1f} M, "
                  f"bare {bare / 1e6:.1f} M: x{client / bare:.3f}")


if __name__ == "__main__":
    main()
