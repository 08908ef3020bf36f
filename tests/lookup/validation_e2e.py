#!/usr/bin/env python3
"""The validation run's live lookup: the real host in its window, started with -ci-live-name,
-ci-live-server, -ci-live-job and -ci-add-to-profile, looks the character up through the real
worker on the stand-in official site and stores the verified result in the profile. Two runs on
one data root: the first adds the character, the second refreshes the same entry.

The namespace, the certificates and the stand-in site are those of the worker's own end-to-end
tests (tests/kestral), as in host_e2e.py.

    validation_e2e.py --zerin PATH --kestral PATH --source DIR

Needs root (for the namespace) and a display. Exit code 77 marks a skip when not root, or where no
private mount namespace can be made.
"""

import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "kestral"))
import e2e  # noqa: E402
import standin  # noqa: E402

check = e2e.check
NAME, JOB = "단일용사", "검성"
PROFILE_URL = e2e.official(standin.DETAIL + "hero01")
CHECKS = ("ok", "uiReady", "manualButton", "corridor", "bus", "capture", "exitButton",
          "refreshNotice", "bus10", "devaDynamic", "manualSafe", "busTwoColumn", "devaDrag",
          "character64", "windowCycle")


def validation_run(zerin, kestral, base, d, run):
    report = os.path.join(d, "reports", "run-%d.json" % run)
    env = dict(os.environ, ZERIN_KESTRAL=kestral, TMPDIR=os.path.join(d, "tmp"),
               XDG_CONFIG_HOME=os.path.join(d, "config"),
               ZERIN_WINDOW_STATE_PATH=os.path.join(d, "window_state.json"),
               ZERIN_MAIN_WEBVIEW2_PATH=os.path.join(d, "webview"))
    for name in ("ZERIN_CI_PLAYNC_PROFILE_URL", "ZERIN_CI_FORCE_FAIL_NAME",
                 "ZERIN_CI_WATCHDOG_SECONDS", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["GDK_BACKEND"] = "x11"
    args = [zerin, "-base-dir", base, "-data-root", os.path.join(d, "data"),
            "-ci-ui-report", report, "-ci-live-name", NAME, "-ci-live-server", standin.SERVER,
            "-ci-live-job", JOB, "-ci-add-to-profile"]
    with open(os.path.join(d, "zerin-%d.err" % run), "w+") as err:
        try:
            code = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=err, env=env,
                                  timeout=400).returncode
        finally:
            err.seek(0)
            sys.stderr.write(err.read())
    check(code == 0, "run %d: exit status 0, got %d" % (run, code))
    with open(report, encoding="utf-8") as f:
        r = json.load(f)
    sys.stderr.write("run %d report: %s\n" % (run, json.dumps(r, ensure_ascii=False)))
    return r


def check_report(r, run):
    for key in CHECKS:
        check(r.get(key) is True, "run %d: %s true" % (run, key))
    check("error" not in r, "run %d: no error" % run)
    want = {"skipped": False, "ok": True, "name": NAME, "server": standin.SERVER, "job": JOB,
            "level": 45, "itemLevel": 2345, "combatPowerRaw": 12500, "profileUrl": PROFILE_URL,
            "verified": True, "added": True, "persisted": True}
    check(r.get("liveLookup") == want, "run %d: live lookup outcome, got %r" % (run, r.get("liveLookup")))


def check_profile(d, runs):
    with open(os.path.join(d, "data", "profiles", "local-default", "data.json"),
              encoding="utf-8") as f:
        doc = json.load(f)
    entries = [c for c in doc["characters"] if c["name"] == NAME and c["server"] == standin.SERVER]
    check(len(entries) == 1, "one entry for the character, got %d" % len(entries))
    c = entries[0]
    check(c["id"].startswith("ci-live-") and c["main"] is True, "a new main entry: %r" % c)
    check((c["job"], c["level"], c["itemLevel"], c["combatPower"]) == (JOB, 45, 2345, 12.5),
          "the official values: %r" % c)
    link = c["playncLink"]
    want = {"profileUrl": PROFILE_URL, "officialId": "hero01", "serverId": standin.SERVER_ID,
            "server": standin.SERVER, "race": standin.RACE, "officialName": NAME,
            "source": "ZERIN 내장 WebView2 공식 렌더링 엔진", "verified": True}
    check({k: link.get(k) for k in want} == want, "the verified link: %r" % link)
    check(link["linkedAt"] == c["lastPlayncRefreshAt"], "linked at the refresh")
    history = doc["growthHistory"][c["id"]]
    check([s["previousChange"] for s in history] == ["첫 공식 스냅샷", "공식 갱신 검증"][:runs],
          "one snapshot per run: %r" % history)
    check(all(s["id"].startswith("ci-snap-") and s["combatPower"] == 12.5 for s in history),
          "the snapshots: %r" % history)


def live_lookup_stored(zerin, kestral, source, d):
    base = os.path.join(d, "base")
    for part in ("web", "assets"):
        shutil.copytree(os.path.join(source, part), os.path.join(base, part))
    os.makedirs(os.path.join(d, "tmp"))
    for run in (1, 2):
        check_report(validation_run(zerin, kestral, base, d, run), run)
        check_profile(d, run)


def main():
    return e2e.run_host_case("zerin-validation-e2e-", live_lookup_stored,
                             "live lookup stored by the validation run")


if __name__ == "__main__":
    sys.exit(main())
