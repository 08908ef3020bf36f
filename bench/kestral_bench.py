#!/usr/bin/env python3
"""Benchmark of one successful lookup by the kestral worker against the stand-in official site.

Prints, per run and as medians, the time from process start to the report, split into engine
start-up (process start to the first request the site sees), page loads (search page, candidate,
detail page, up to the probe's start on the detail page), the readings (three at 700 ms), the
linger after the final report (4 s), and the worker's peak memory: the worker process alone and the
worker with its engine processes together.

With --floor (bench/webkit_floor, a minimal WebKitGTK window), each run of the worker is followed by
one of the floor window loading the worker's first address, and the engine start-up is set beside
the floor's: process start to the first request the site sees, for both.

    kestral_bench.py --kestral PATH [--floor PATH] [--runs N]      (as root, under xvfb-run)
"""

import argparse
import datetime
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "kestral"))
import e2e  # noqa: E402
import standin  # noqa: E402

NAME = "단일용사"
LINGER_S = 4.0  # how long the worker stays after its report
WORKER_SIZE = ("1280", "900")  # the worker's view, which the floor window takes too


def processes():
    """The parent and the resident memory (KiB) of every process."""
    parents, rss = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/statm" % entry) as f:
                pages = int(f.read().split()[1])
        except (OSError, IndexError, ValueError):
            continue
        parents[int(entry)] = int(fields[1])
        rss[int(entry)] = pages * os.sysconf("SC_PAGE_SIZE") // 1024
    return parents, rss


def process_tree(root, parents):
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(p for p, pp in parents.items() if pp == pid)
    return tree


def tree_rss_kib(root):
    """Resident memory of `root` and all its descendants, in KiB."""
    parents, rss = processes()
    return sum(rss.get(pid, 0) for pid in process_tree(root, parents))


def end_tree(p):
    """Ends the process `p` and its descendants and waits until all are gone."""
    tree = process_tree(p.pid, processes()[0])
    for pid in tree:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        p.wait(timeout=5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    deadline = time.monotonic() + 5
    while any(os.path.exists("/proc/%d" % pid) for pid in tree[1:]):
        if time.monotonic() > deadline:
            for pid in tree[1:]:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        time.sleep(0.02)


def floor_run(floor, d, site, url, index):
    """Seconds from the floor window's process start to the first request the site sees."""
    home = os.path.join(d, "floor%d" % index)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))
    seen = len(site.times)
    t0 = time.monotonic()
    p = subprocess.Popen([floor, url, *WORKER_SIZE], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        while len(site.times) == seen:
            if p.poll() is not None or time.monotonic() - t0 > 90:
                raise SystemExit("floor run %d: no request reached the site" % index)
            time.sleep(0.005)
        return site.times[seen][0] - t0
    finally:
        end_tree(p)


def one_run(binary, d, site, index):
    out = os.path.join(d, "run%d" % index, "result.json")
    args = [binary, "--name=" + NAME, "--server=" + standin.SERVER,
            "--server-id=" + standin.SERVER_ID, "--race=" + standin.RACE,
            "--race-name=" + standin.RACE_NAME,
            "--data-path=" + os.path.join(d, "run%d" % index, "webview"), "--output=" + out]
    seen = len(site.times)
    wall0 = datetime.datetime.now().astimezone()
    t0 = time.monotonic()
    p = subprocess.Popen(args, stderr=subprocess.DEVNULL)
    peak_tree = 0
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        peak_tree = max(peak_tree, tree_rss_kib(p.pid))
        time.sleep(0.05)
    t_exit = time.monotonic() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise SystemExit("run %d: kestral exited %d" % (index, p.returncode))

    with open(out, encoding="utf-8") as f:
        report = json.load(f)
    requests = site.times[seen:]
    first = requests[0][0] - t0
    first_path = requests[0][1]
    stamped = (datetime.datetime.fromisoformat(report["generatedAt"]) - wall0).total_seconds()
    readings = report["elapsedMs"] / 1000
    return {
        "total": t_exit,
        "startup": first,
        "pages": stamped - readings - first,
        "readings": readings,
        "linger": t_exit - stamped,
        "worker_mib": usage.ru_maxrss / 1024,
        "tree_mib": peak_tree / 1024,
        "first_path": first_path,
    }


COLUMNS = [("total", "start to report (s)"), ("startup", "engine start-up (s)"),
           ("pages", "page loads (s)"), ("readings", "readings (s)"),
           ("linger", "linger (s)"), ("worker_mib", "worker peak (MiB)"),
           ("tree_mib", "with engine (MiB)")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kestral", required=True)
    ap.add_argument("--floor")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    if os.environ.get("ZERIN_E2E_INSIDE") != "1":
        e2e.enter_namespace(sys.argv)
    d = tempfile.mkdtemp(prefix="zerin-kestral-bench-")
    site = e2e.prepare_namespace(d)
    rows, floors = [], []
    for i in range(args.runs):
        rows.append(one_run(os.path.abspath(args.kestral), d, site, i))
        if args.floor:
            url = "https://%s%s" % (e2e.HOST, rows[-1]["first_path"])
            floors.append(floor_run(os.path.abspath(args.floor), d, site, url, i))
    print("kestral: successful lookup against the stand-in site, %d cold runs" % args.runs)
    print("  ".join("%20s" % title for _, title in COLUMNS))
    for r in rows:
        print("  ".join("%20.2f" % r[key] for key, _ in COLUMNS))
    print("  ".join("%20s" % ("median %.2f" % statistics.median(r[key] for r in rows))
                    for key, _ in COLUMNS))
    print("The report file is written when the loop ends, so start to report includes the linger.")
    # The waits the worker must make: the probe's readings until they agree (measured: they are
    # timed by the probe's reading interval) and the linger after the report. Everything else is
    # engine start-up, page loads and the worker's own work.
    readings = statistics.median(r["readings"] for r in rows)
    fixed = readings + LINGER_S
    beyond = statistics.median(r["total"] for r in rows) - fixed
    peak = statistics.median(r["tree_mib"] for r in rows)
    print("beyond the fixed waits (readings %.2f s + linger %.1f s): %.2f s; peak memory with engine"
          " %.1f MiB, worker %.1f MiB" % (readings, LINGER_S, beyond, peak,
                                          statistics.median(r["worker_mib"] for r in rows)))
    if floors:
        ours = statistics.median(r["startup"] for r in rows)
        floor = statistics.median(floors)
        print("engine start-up, alternating with a minimal WebKitGTK window loading the same"
              " address: worker %s, floor %s (each run's in order)"
              % (" ".join("%.2f" % r["startup"] for r in rows), " ".join("%.2f" % f for f in floors)))
        print("goal | worker's start to its first request against a minimal WebKitGTK window | %.2f s"
              " | %.2f s | %.2f | <= 1.10 | %s" % (ours, floor, ours / floor,
                                                  "met" if ours <= 1.1 * floor else "NOT MET"))
    print("goal | lookup time beyond the fixed waits against 1.5 s (peak %.1f MiB) | %.2f s | 1.50 s"
          " | %.2f | <= 1.00 | %s" % (peak, beyond, beyond / 1.5, "met" if beyond <= 1.5 else "NOT MET"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
