#!/usr/bin/env python3
"""Engine benchmark: time from exec to the page's load event, and memory (PSS
summed over the whole process tree: UI, web, network and helper processes),
for three programs showing the same demo login page:

  client   velorin-duvoru (Release, no test hooks)
  bare     a bare GTK 4 + WebKitGTK window (bench/engine/bare_window.c), the floor
  chromium chromium --app, what users pick instead

Prints medians and the client's ratios. Runs in the same private namespaces as
the end-to-end tests (root; see tests/e2e/harness.py), so the demo CA is
trusted without any switch in the client. Chromium, which keeps its own trust
store, is told to accept exactly the demo certificate's key, for this run only.

  bench/engine/bench.py [--runs 7] [--settle 2]
"""

import argparse
import base64
import hashlib
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

PORT = 8443  # the default service host, localhost:8443
URL = f"https://localhost:{PORT}/login"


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
    subprocess.run(["cmake", "--build", folder, "--target", "velorin-duvoru", "engine_bare_window"], check=True,
                   stdout=subprocess.DEVNULL)
    certs = os.path.join(folder, "certs")
    subprocess.run([os.path.join(ROOT, "tools", "demo-service", "make-certs.sh"), certs], check=True)
    return certs


def spki_hash(cert):
    der = subprocess.run(f"openssl x509 -in '{cert}' -pubkey -noout | openssl pkey -pubin -outform der",
                         shell=True, check=True, capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                ppid = int(stat.rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def run_once(name, argv, env, service, settle):
    seq = service.last_seq()
    start = time.time()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        report = service.wait_report(name + "'s load event", lambda r: r["type"] == "load" and r["path"] == "/login",
                                     after=seq, timeout=60)
        load_ms = (report["time"] - start) * 1000
        time.sleep(settle)
        pids = tree(proc.pid)
        return load_ms, pss_kib(pids) / 1024, len(pids)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        time.sleep(0.5)  # let the helpers of this run go before the next starts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--settle", type=float, default=2.0, help="seconds after load before memory is read")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench-engine"))
    parser.add_argument("--no-chromium", action="store_true")
    args = parser.parse_args()

    if os.environ.get("VELORIN_E2E_ISOLATED") != "1":
        if not args.no_chromium:
            install_packages()
        certs = build(args.build)
        harness.CONFIG.update(certs=certs)
    else:
        harness.CONFIG.update(certs=os.path.join(args.build, "certs"))
    harness.CONFIG["service"] = os.path.join(ROOT, "tools", "demo-service", "demo_service.py")
    harness.enter_isolation(sys.argv)

    display = harness.Display()
    service = harness.Service(PORT)
    # One session bus for every contender, as a desktop has: without one the
    # engines start differently (no accessibility or portal look-ups).
    bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1", "--print-pid=1"],
                         check=True, capture_output=True, text=True).stdout.split()
    bus_address, bus_pid = bus[0], int(bus[1])
    chromium = shutil.which("chromium")
    contenders = {
        "client": lambda d: [os.path.join(args.build, "src", "velorin-duvoru")],
        "bare": lambda d: [os.path.join(args.build, "bench", "engine", "engine_bare_window"), URL],
    }
    if chromium and not args.no_chromium:
        spki = spki_hash(os.path.join(harness.CONFIG["certs"], "server.crt"))
        # --no-sandbox: this runs as root, which Chromium's sandbox refuses.
        contenders["chromium"] = lambda d: [
            chromium, "--no-sandbox", f"--user-data-dir={d}/chromium", "--no-first-run", "--no-default-browser-check",
            "--password-store=basic", "--disable-background-networking", "--window-size=1280,800",
            f"--ignore-certificate-errors-spki-list={spki}", f"--app={URL}"]
    results = {name: [] for name in contenders}
    try:
        names = list(contenders)
        for round_ in range(args.runs):
            # Rotate the order so that no contender always runs first or last.
            order = names[round_ % len(names):] + names[:round_ % len(names)]
            for name in order:
                home = tempfile.mkdtemp(prefix="velorin-bench-")
                env = dict(os.environ, DISPLAY=display.name, DBUS_SESSION_BUS_ADDRESS=bus_address, HOME=home,
                           GTK_A11Y="none", WEBKIT_A11Y_BUS_ADDRESS="",
                           GSK_RENDERER="cairo", NO_AT_BRIDGE="1", XDG_DATA_HOME=home + "/data",
                           XDG_CACHE_HOME=home + "/cache", XDG_CONFIG_HOME=home + "/config")
                results[name].append(run_once(name, contenders[name](home), env, service, args.settle))
                shutil.rmtree(home, ignore_errors=True)
    finally:
        os.kill(bus_pid, signal.SIGTERM)
        service.stop()
        display.stop()

    print(f"\nexec -> page load event, and PSS of the whole process tree {args.settle:g} s after it; "
          f"median of {args.runs} runs")
    print(f"{'':10} {'load ms':>9} {'PSS MB':>8} {'processes':>10}")
    medians = {}
    for name, runs in results.items():
        load = statistics.median(r[0] for r in runs)
        pss = statistics.median(r[1] for r in runs)
        procs = statistics.median(r[2] for r in runs)
        medians[name] = (load, pss)
        print(f"{name:10} {load:9.0f} {pss:8.1f} {procs:10.0f}")
    client = medians["client"]
    for other in ("bare", "chromium"):
        if other in medians:
            load, pss = medians[other]
            print(f"client / {other:8}: time x{client[0] / load:.3f} ({client[0] - load:+.0f} ms), "
                  f"memory x{client[1] / pss:.3f} ({client[1] - pss:+.1f} MB)")


if __name__ == "__main__":
    main()
