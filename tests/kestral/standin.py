"""A local stand-in of the official AION2 character site, for the worker's end-to-end tests.

It serves the search page and detail pages whose markup and network JSON lead the page probe down
each of its paths. Every character of the tests has its own name; the name picks the scenario.
Requests are logged so that a test can tell what the worker asked for.
"""

import http.server
import json
import ssl
import threading
import time
import urllib.parse

SERVER_ID = "2003"
SERVER = "트리니엘"
RACE = "2"
RACE_NAME = "마족"

ALL_CLASSES = "검성 수호성 살성 궁성 마도성 정령성 치유성 호법성 권성"


def page(title, body, script=""):
    return (
        "<!doctype html><html lang=ko><head><meta charset=utf-8><title>" + title + "</title>"
        "<style>body{font-family:sans-serif;margin:24px} .row{padding:4px;border-bottom:1px solid #ccc}"
        " .profile div{margin:2px 0} nav{color:#666}</style></head><body>"
        "<header><b>AION2</b> 캐릭터 검색</header>" + body +
        ("<script>" + script + "</script>" if script else "") + "</body></html>")


def identity(level_lines, name, job_markup, power, item_level, extra=""):
    """A detail page in the identity layout: level, name, server, race, class, numbers."""
    levels = "".join("<div>%s</div>" % v for v in level_lines)
    return page(name, (
        "<nav>클래스: " + ALL_CLASSES + "</nav>" if extra == "nav" else "") +
        "<section class=profile><div>Lv.</div>" + levels + "<h1>" + name + "</h1>"
        "<div>" + SERVER + "</div><div>" + RACE_NAME + "</div>" + job_markup +
        "<div>전투력</div><div id=power>" + power + "</div><div>아이템 레벨</div><div>" +
        item_level + "</div></section>")


def link(path, text, after=""):
    return '<li class=row><a href="%s"><span>%s</span></a> %s</li>' % (path, text, after)


DETAIL = "/ko-kr/characters/%s/" % SERVER_ID
PROFILE = "/ko-kr/profile/character/%s/" % SERVER_ID

# Search results by keyword: (body, script).
SEARCH = {
    "단일용사": ("<ul>" + link(DETAIL + "hero01", "단일용사", SERVER + " 검성") +
                link(DETAIL + "hero99", "단일용사님", SERVER) +
                link("/ko-kr/characters/2004/hero02", "단일용사", "이스라펠") + "</ul>", ""),
    "망원경": ("<div id=list>검색 중…</div>",
              "fetch('/api/search?keyword=' + encodeURIComponent('망원경')).then(function (r) {"
              " return r.json(); }).then(function (d) {"
              " document.getElementById('list').textContent = '검색 결과 ' + d.total + '건'; });"),
    "클릭맨": ('<div class="row result" data-go="' + DETAIL + 'click03"><div class=nm>클릭맨</div>'
              "<div>" + SERVER + "</div></div>",
              "document.querySelectorAll('.result').forEach(function (el) {"
              " el.addEventListener('click', function () { location.href = el.dataset.go; }); });"),
    "쌍둥이": ("<ul>" + link(DETAIL + "twin01", "쌍둥이", SERVER) +
              link(PROFILE + "twin02", "쌍둥이", SERVER) + "</ul>", ""),
    "차단": ("<h2>Access Denied</h2><p>비정상적인 접근이 감지되었습니다.</p>", ""),
    "변덕": ("<ul>" + link(DETAIL + "fickle01", "변덕", SERVER) + "</ul>", ""),
    "리다이렉트": ("<ul>" + link(DETAIL + "redir01", "리다이렉트", SERVER) + "</ul>", ""),
}

DETAILS = {
    DETAIL + "hero01": (identity(["45", "101"], "단일용사", "<div>검성</div>", "12.5K", "2,345"), ""),
    DETAIL + "net02": (identity(["12"], "망원경", "", "123,456", "1,850", extra="nav"),
                       "fetch('/api/character/net02').then(function (r) { return r.text(); });"),
    DETAIL + "click03": (identity(["7"], "클릭맨", '<div><img alt="살성" width=16 height=16></div>',
                                  "9.8k", "1500"), ""),
    DETAIL + "fickle01": (identity(["60"], "변덕", "<div>궁성</div>", "10.0K", "3,000"),
                          "setTimeout(function () {"
                          " document.getElementById('power').textContent = '11.2K'; }, 500);"),
    DETAIL + "redir01": (identity(["30"], "리다이렉트", "<div>권성</div>", "8K", "1,200"), ""),
    PROFILE + "direct05": (identity(["88"], "직행", "<div>치유성</div>", "45,678", "4,321"), ""),
    PROFILE + "broken": (identity(["1"], "깨진보고", "<div>검성</div>", "1K", "1,000"),
                         "zerinReport('this is not a report');"),
    PROFILE + "pending": (identity(["1"], "미결", "<div>검성</div>", "1K", "1,000"),
                          "zerinReport(JSON.stringify({ok: false, state: 'probing',"
                          " error: 'still\\nreading', name: '미결'}));"
                          "window.zerinReport = function () { return Promise.resolve(true); };"),
    PROFILE + "nojob": (identity(["3"], "무직", "", "2K", "1,100"), ""),
}

API = {
    # Escaped the way pages embed addresses in their data.
    "/api/search": '{"total":1,"list":[{"name":"망원경","server":"트리니엘",'
                   '"profileUrl":"\\u002fko-kr\\/characters\\u002F2003\\/net02"}]}',
    "/api/character/net02": json.dumps(
        {"character": {"name": "망원경", "server": SERVER, "className": " 호법성 "}},
        ensure_ascii=False),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, body, ctype="text/html; charset=utf-8", headers=()):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.server.log(self.path)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/ko-kr/characters/index":
            keyword = query.get("keyword", [""])[0]
            if keyword == "리다이렉트" and self.server.count(url.path + keyword) == 1:
                # The first visit lands on a search address without the race filter.
                target = "/ko-kr/characters/index?keyword=" + urllib.parse.quote(keyword) + \
                         "&serverId=" + SERVER_ID
                return self.reply(302, "", headers=[("Location", target)])
            body, script = SEARCH.get(keyword, ("<p>검색 결과가 없습니다.</p>", ""))
            return self.reply(200, page("캐릭터 검색", body, script))
        if url.path in DETAILS:
            body, script = DETAILS[url.path]
            if script:
                body = body.replace("</body>", "<script>" + script + "</script></body>")
            return self.reply(200, body)
        if url.path in API:
            return self.reply(200, API[url.path], "application/json; charset=utf-8")
        if url.path == "/favicon.ico":
            return self.reply(404, "")
        return self.reply(404, page("없음", "<p>페이지를 찾을 수 없습니다.</p>"))


class StandIn(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, cert, key):
        super().__init__(address, Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self.socket = ctx.wrap_socket(self.socket, server_side=True)
        self.lock = threading.Lock()
        self.requests = []
        self.times = []  # (time.monotonic(), path) of each request
        self.counts = {}

    def log(self, path):
        with self.lock:
            self.requests.append(path)
            self.times.append((time.monotonic(), path))

    def count(self, key):
        with self.lock:
            self.counts[key] = self.counts.get(key, 0) + 1
            return self.counts[key]

    def start(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()
        return self
