#!/usr/bin/env python3
"""One character search through the whole chain: the real host over HTTP starts the real worker,
which reads the stand-in official site; the answer must be the verified detail.

The namespace, the certificates and the stand-in site are those of the worker's own end-to-end
tests (tests/kestral): the official host name resolves to 127.0.0.1 and the stand-in's test
authority is trusted, with TLS verification on.

    host_e2e.py --zerin PATH --kestral PATH --source DIR

Needs root (for the namespace) and a display. Exit code 77 marks a skip when not root, or where no private mount namespace can be made.
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "kestral"))
import e2e  # noqa: E402
import standin  # noqa: E402

check = e2e.check


def request(url, body=None):
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    data = None if body is None else json.dumps(body, ensure_ascii=False).encode("utf-8")
    req = urllib.request.Request(url, data=data, method="GET" if body is None else "POST")
    if data is not None:
        req.add_header("Content-Type", "application/json")
    try:
        with opener.open(req, timeout=300) as r:
            return r.status, r.read().decode("utf-8")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("utf-8")


def search_through_host(zerin, kestral, source, d):
    base = os.path.join(d, "base")
    for part in ("web", "assets"):
        if os.path.isdir(os.path.join(source, part)):
            shutil.copytree(os.path.join(source, part), os.path.join(base, part))
    tmp = os.path.join(d, "tmp")
    os.makedirs(tmp)
    env = dict(os.environ, ZERIN_KESTRAL=kestral, TMPDIR=tmp)
    for name in ("ZERIN_CI_PLAYNC_PROFILE_URL", "ZERIN_CI_FORCE_FAIL_NAME"):
        env.pop(name, None)
    err = open(os.path.join(d, "zerin.err"), "w")
    host = subprocess.Popen([zerin, "-serve-only", "-base-dir", base, "-data-root",
                             os.path.join(d, "data")],
                            stdout=subprocess.PIPE, stderr=err, env=env, text=True)
    try:
        url = host.stdout.readline().strip()
        check(url.startswith("http://127.0.0.1:"), "host URL, got %r" % url)
        status, body = request(url + "health")
        check(status == 200 and json.loads(body) == {"ok": True}, "health: %d %s" % (status, body))

        status, body = request(url + "api/character/search",
                               {"keyword": "단일용사", "server": standin.SERVER,
                                "expectedJob": "검 성"})
        sys.stderr.write("search: %d %s\n" % (status, body))
        check(status == 200, "search status 200, got %d" % status)
        answer = json.loads(body)
        check(answer["provider"] == "PLAYNC 공식 정보실" and answer["providerErrors"] == [],
              "answer frame")
        check(len(answer["results"]) == 1, "one detail")
        detail = answer["results"][0]
        want = {
            "name": "단일용사", "server": standin.SERVER, "serverId": standin.SERVER_ID,
            "race": standin.RACE, "raceName": standin.RACE_NAME, "job": "검성", "level": 45,
            "itemLevel": 2345, "combatPower": 12.5, "combatPowerRaw": 12500,
            "profileUrl": e2e.official(standin.DETAIL + "hero01"), "officialId": "hero01",
            "source": "ZERIN 내장 WebView2 공식 렌더링 엔진", "provider": "PLAYNC 공식 정보실",
            "validation": "native-webview2-identity-first-v4", "verified": True,
            "verifiedFields": ["profileUrl", "name", "server", "job", "race", "level",
                               "itemLevel", "combatPower"],
        }
        check(detail == want, "verified detail, got %r" % detail)

        attempts = glob.glob(os.path.join(tmp, "ZERIN-PLAYNC-WEBVIEW", "session-%d-*" % host.pid,
                                          standin.SERVER, "단일용사", "attempt-1-*"))
        check(len(attempts) == 1, "one attempt directory, got %r" % attempts)
        check(os.path.isfile(os.path.join(attempts[0], "result.json")), "report kept")
        check(os.path.isdir(os.path.join(attempts[0], "webview2")), "browser data kept")
    finally:
        host.kill()
        host.wait()
        err.close()
        sys.stderr.write(open(os.path.join(d, "zerin.err")).read())


def main():
    return e2e.run_host_case("zerin-plaync-e2e-", search_through_host, "search through the host")


if __name__ == "__main__":
    sys.exit(main())
