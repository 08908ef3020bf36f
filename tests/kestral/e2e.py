#!/usr/bin/env python3
"""End-to-end tests of the kestral worker against the stand-in official site.

The worker reaches the stand-in the way a real engine reaches the real site: in a private mount and
network namespace, the official host name resolves to 127.0.0.1 through a bind-mounted hosts file,
and the stand-in's test certificate authority is trusted through a bind-mounted copy of the system
CA bundle. The worker itself is the unchanged product binary with TLS verification on.

    e2e.py --kestral PATH --case NAME     one case (see CASES), inside a fresh namespace
    e2e.py --kestral PATH --list          the case names

Needs root (for the namespace), unshare, ip, openssl and a display (run under xvfb-run).
Exit code 77 marks a skip when not root, or where no private mount namespace can be made (a chroot).
"""

import argparse
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import standin  # noqa: E402

HOST = "aion2.plaync.com"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SKIP = 77


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


# ---- namespace set-up ----

def enter_namespace(argv):
    if os.geteuid() != 0:
        print("skipped: the namespace needs root", file=sys.stderr)
        sys.exit(SKIP)
    # Inside a chroot the root is no mount point, so no private mount namespace can be made, and
    # a shared one would leak the bind mounts into the machine's own tree: skip rather than risk it.
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        print("skipped: no private mount namespace here: " + probe.stderr.strip(), file=sys.stderr)
        sys.exit(SKIP)
    env = dict(os.environ, ZERIN_E2E_INSIDE="1")
    cmd = ["unshare", "--mount", "--net", "--propagation", "private", sys.executable] + argv
    sys.exit(subprocess.call(cmd, env=env))


def make_certificates(d):
    ca_key, ca_crt = os.path.join(d, "ca.key"), os.path.join(d, "ca.crt")
    key, csr, crt = (os.path.join(d, n) for n in ("site.key", "site.csr", "site.crt"))
    ext = os.path.join(d, "site.ext")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(["openssl", "req", "-x509"] + ec + ["-keyout", ca_key, "-out", ca_crt, "-days", "2",
         "-subj", "/CN=ZERIN stand-in test CA",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run(["openssl", "req"] + ec + ["-keyout", key, "-out", csr, "-subj", "/CN=" + HOST])
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n" % HOST)
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key,
         "-CAcreateserial", "-out", crt, "-days", "2", "-extfile", ext])
    return ca_crt, crt, key


def prepare_namespace(d):
    run(["ip", "link", "set", "lo", "up"])
    # One non-loopback address, or name lookups that ask for configured address families find no
    # IPv4 answer; traffic still goes to 127.0.0.1 only.
    run(["ip", "addr", "add", "192.0.2.1/24", "dev", "lo"])
    ca_crt, crt, key = make_certificates(d)
    hosts = os.path.join(d, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n127.0.0.1 %s\n" % HOST)
    bundle = os.path.join(d, "ca-certificates.crt")
    with open(bundle, "w") as out:
        with open(SYSTEM_BUNDLE) as system:
            out.write(system.read())
        with open(ca_crt) as ca:
            out.write("\n" + ca.read())
    run(["mount", "--bind", hosts, "/etc/hosts"])
    run(["mount", "--bind", bundle, SYSTEM_BUNDLE])
    return standin.StandIn(("127.0.0.1", 443), crt, key).start()


def run_host_case(prefix, case, done):
    """Runs one end-to-end case of the host inside a network namespace of its own: parses the
    --zerin, --kestral and --source arguments, calls case(zerin, kestral, source, work_dir) and
    prints `done` when it passes. Returns the process's exit status."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--zerin", required=True)
    ap.add_argument("--kestral", required=True)
    ap.add_argument("--source", required=True)
    args = ap.parse_args()
    if os.environ.get("ZERIN_E2E_INSIDE") != "1":
        enter_namespace(sys.argv)
    d = tempfile.mkdtemp(prefix=prefix)
    try:
        prepare_namespace(d)
        case(os.path.abspath(args.zerin), os.path.abspath(args.kestral),
             os.path.abspath(args.source), d)
        print("ok: " + done)
        return 0
    except Failure as f:
        print("FAILED: %s" % f, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(d, ignore_errors=True)


# ---- running the worker ----

class Outcome:
    def __init__(self, code, stderr, report, seconds, ended_at):
        self.code, self.stderr, self.report = code, stderr, report
        self.seconds, self.ended_at = seconds, ended_at


def kestral(binary, d, name, *extra, timeout=90):
    out = os.path.join(d, "attempt-" + name, "result.json")
    args = [binary, "--name=" + name, "--server=" + standin.SERVER,
            "--server-id=" + standin.SERVER_ID, "--race=" + standin.RACE,
            "--race-name=" + standin.RACE_NAME, "--job=",
            "--data-path=" + os.path.join(d, "attempt-" + name, "webview"),
            "--output=" + out] + list(extra)
    started = time.monotonic()
    p = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    seconds = time.monotonic() - started
    ended = datetime.datetime.now().astimezone()
    report = None
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            report = json.load(f)
        check(oct(os.stat(out).st_mode & 0o777) == "0o600", "report mode 0600")
        check(oct(os.stat(os.path.dirname(out)).st_mode & 0o777) == "0o700", "directory mode 0700")
    sys.stderr.write("kestral %s: exit %d in %.1fs\n%s" % (name, p.returncode, seconds, p.stderr))
    if report is not None:
        sys.stderr.write(json.dumps(report, ensure_ascii=False, indent=2)[:3000] + "\n")
    return Outcome(p.returncode, p.stderr, report, seconds, ended)


def expect_success(o, name, job, level, item_level, power, profile_url):
    r = o.report
    check(o.code == 0, "exit code 0, got %d" % o.code)
    check(r["ok"] is True and r["state"] == "success", "success report")
    for key, want in (("name", name), ("server", standin.SERVER), ("serverId", standin.SERVER_ID),
                      ("race", standin.RACE), ("raceName", standin.RACE_NAME), ("job", job),
                      ("jobSource", "official-network-or-dom"), ("level", level),
                      ("itemLevel", item_level), ("combatPowerRaw", power),
                      ("profileUrl", profile_url), ("stableCount", 3)):
        check(r.get(key) == want, "%s: want %r, got %r" % (key, want, r.get(key)))
    check("error" not in r, "no error key on success")
    check(name in r.get("bodyExcerpt", ""), "body excerpt holds the name")
    check("AppleWebKit" in r.get("userAgent", ""), "user agent of the engine")
    check(r.get("documentState") in ("interactive", "complete"), "document state")
    check(r.get("visibility") == "visible", "page visible to its timers")
    # The window lingers 4 s after a final report before the loop ends.
    stamped = datetime.datetime.fromisoformat(r["generatedAt"])
    lingered = (o.ended_at - stamped).total_seconds()
    check(lingered >= 3.8, "window lingered after the final report (%.2fs)" % lingered)


def expect_failure(o, state, error):
    r = o.report
    check(o.code == 1, "exit code 1, got %d" % o.code)
    check(r["ok"] is False and r["state"] == state, "state %r, got %r" % (state, r["state"]))
    check(r.get("error") == error, "error %r, got %r" % (error, r.get("error")))
    check(r["jobSource"] == "owner-reference", "job source owner-reference")
    check(o.stderr.strip().endswith("PLAYNC lookup %s failed: %s" % (r["name"], error)),
          "run error on standard error")


def official(path):
    return "https://%s%s" % (HOST, path)


# ---- cases ----

def case_links(b, d, site):
    o = kestral(b, d, "단일용사")
    expect_success(o, "단일용사", "검성", 45, 2345, 12500, official(standin.DETAIL + "hero01"))
    check(len(o.report.get("bodyExcerpt", "")) <= 5000, "success excerpt at most 5000")
    search = [p for p in site.requests if p.startswith("/ko-kr/characters/index")]
    check(search == ["/ko-kr/characters/index?keyword=%EB%8B%A8%EC%9D%BC%EC%9A%A9%EC%82%AC"
                     "&race=2&serverId=2003"], "search address as sent: %r" % search)


def case_network(b, d, site):
    o = kestral(b, d, "망원경")
    expect_success(o, "망원경", "호법성", 12, 1850, 123456, official(standin.DETAIL + "net02"))
    urls = o.report.get("networkUrls", [])
    check(any(u.endswith("/api/character/net02") for u in urls), "network URLs recorded")
    check(o.report.get("networkCount", 0) >= 1, "network count")


def case_click(b, d, site):
    o = kestral(b, d, "클릭맨")
    expect_success(o, "클릭맨", "살성", 7, 1500, 9800, official(standin.DETAIL + "click03"))


def case_settles(b, d, site):
    o = kestral(b, d, "변덕")
    expect_success(o, "변덕", "궁성", 60, 3000, 11200, official(standin.DETAIL + "fickle01"))


def case_redirect(b, d, site):
    o = kestral(b, d, "리다이렉트")
    expect_success(o, "리다이렉트", "권성", 30, 1200, 8000, official(standin.DETAIL + "redir01"))
    search = [p for p in site.requests if p.startswith("/ko-kr/characters/index")]
    check(len(search) == 3 and search[2] == "/ko-kr/characters/index?keyword="
          "%EB%A6%AC%EB%8B%A4%EC%9D%B4%EB%A0%89%ED%8A%B8&race=2&serverId=2003",
          "search page replaced by the filtered address: %r" % search)


def case_profile(b, d, site):
    given = official(standin.PROFILE + "direct05#stats")
    o = kestral(b, d, "직행", "--profile-url=" + given)
    # "45,678" is comma-grouped but below 100,000, so it is no combat power; the first plausible
    # item level after the race name is then that very line.
    expect_success(o, "직행", "치유성", 88, 45678, 0, official(standin.PROFILE + "direct05"))
    check(not any(p.startswith("/ko-kr/characters/index") for p in site.requests),
          "no search page for a given profile address")


def case_blocked(b, d, site):
    o = kestral(b, d, "차단")
    expect_failure(o, "blocked", "official page displayed a blocking/security page")
    check("Access Denied" in o.report["bodyExcerpt"], "blocking page excerpt")


def case_multiple(b, d, site):
    o = kestral(b, d, "쌍둥이")
    expect_failure(o, "failed", "multiple exact official candidates: 2")
    check(not any("twin" in p for p in site.requests), "no detail page opened")


def case_timeout(b, d, site):
    o = kestral(b, d, "없는이름", "--timeout=2")
    expect_failure(o, "timeout", "no unique exact official candidate found")
    check(o.report["level"] == 0 and o.report["profileUrl"] == "", "nothing read")


def case_no_class(b, d, site):
    o = kestral(b, d, "무직", "--timeout=2",
                "--profile-url=" + official(standin.PROFILE + "nojob"))
    expect_failure(o, "timeout", "official class job not found near exact name")


def case_wrong_route(b, d, site):
    o = kestral(b, d, "단일용사", "--profile-url=" + official("/ko-kr/characters/2004/hero02"))
    check(o.code == 1, "exit code 1")
    check(o.stderr.strip().endswith("PLAYNC profile URL server route does not match"), "error")
    check(o.report["ok"] is False and o.report["state"] == "" and o.report["generatedAt"] == "",
          "empty report")
    check(site.requests == [], "refused before any navigation: %r" % site.requests)


def case_decode_failure(b, d, site):
    o = kestral(b, d, "깨진보고", "--timeout=30",
                "--profile-url=" + official(standin.PROFILE + "broken"))
    check(o.code == 1, "exit code 1")
    check("decode JS report: " in o.stderr, "decode error on standard error")
    check(o.report["state"] == "", "no report was stored")
    # Ended at once, not by the probe's own time-out or the watchdog.
    check(o.seconds < 25, "ended early (%.1fs)" % o.seconds)


def case_watchdog(b, d, site):
    o = kestral(b, d, "미결", "--timeout=1",
                "--profile-url=" + official(standin.PROFILE + "pending"))
    check(o.code == 1, "exit code 1")
    r = o.report
    check(r["state"] == "probing" and r["error"] == "still\nreading" and r["name"] == "미결",
          "the stored non-final report is returned unchanged: %r" % r)
    # The page's text reaches standard error on one line.
    check(o.stderr.endswith("PLAYNC lookup 미결 failed: still reading\n"), "run error on one line")
    check(o.seconds >= 20, "kept until the watchdog (%.1fs)" % o.seconds)


def case_visible(b, d, site):
    # The harness runs the probe with Visible set and photographs the screen as the run ends.
    png = os.path.join(d, "visible.png")
    p = subprocess.run([OPTIONS.visible_probe, "단일용사", official(standin.DETAIL + "hero01"),
                        os.path.join(d, "visible-webview"), png],
                       capture_output=True, text=True, timeout=90)
    sys.stderr.write(p.stderr)
    check(p.returncode == 0, "visible run succeeded")
    r = json.loads(p.stdout)
    check(r["ok"] and r["level"] == 45 and r["visibility"] == "visible", "report of the visible run")
    check("window at -32000" not in p.stderr, "a visible window is not moved off-screen")
    check(os.path.getsize(png) > 10000, "the screen shows more than an empty background")


CASES = {
    "links": case_links, "network": case_network, "click": case_click,
    "settles": case_settles, "redirect": case_redirect, "profile": case_profile,
    "blocked": case_blocked, "multiple": case_multiple, "timeout": case_timeout,
    "no_class": case_no_class, "wrong_route": case_wrong_route,
    "decode_failure": case_decode_failure, "watchdog": case_watchdog, "visible": case_visible,
}
OPTIONS = None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kestral", required=True)
    ap.add_argument("--case")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--keep", help="copy the work directory here afterwards")
    ap.add_argument("--visible-probe", help="the visible_probe harness (case visible)")
    args = ap.parse_args()
    global OPTIONS
    OPTIONS = args
    if args.list:
        print("\n".join(CASES))
        return 0
    if args.case not in CASES:
        print("unknown case %r" % args.case, file=sys.stderr)
        return 2
    if os.environ.get("ZERIN_E2E_INSIDE") != "1":
        enter_namespace(sys.argv)
    d = tempfile.mkdtemp(prefix="zerin-kestral-e2e-")
    try:
        site = prepare_namespace(d)
        CASES[args.case](os.path.abspath(args.kestral), d, site)
        print("ok: " + args.case)
        return 0
    except Failure as f:
        print("FAILED %s: %s" % (args.case, f), file=sys.stderr)
        return 1
    finally:
        if args.keep:
            shutil.copytree(d, args.keep, dirs_exist_ok=True)
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
