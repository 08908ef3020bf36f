// Page probe of the lookup worker. Injected at the creation of every document of the probe window,
// right after the assignment of window.__ZERIN_CONFIG. It records the page's network responses and
// script errors, leads the window from the filtered search page to the one detail page of the exact
// character, reads class, level, combat power and item level there until three consecutive
// readings agree, and reports once through window.zerinReport.
(function () {
  'use strict';

  // The official character site; the worker's kOfficialHost (official_site.h) carries the same
  // value, and a unit test keeps the two equal.
  var OFFICIAL_HOST = 'aion2.plaync.com';

  var cfg = window.__ZERIN_CONFIG || {};
  if (window.__zerinProbeInstalled) return;
  window.__zerinProbeInstalled = true;

  function text(v) { return v === undefined || v === null ? '' : String(v); }

  var NAME = text(cfg.name);
  var SERVER = text(cfg.server);
  var SERVER_ID = text(cfg.serverId);
  var RACE = text(cfg.race);
  var RACE_NAME = text(cfg.raceName);
  var JOB = text(cfg.job);
  var TIMEOUT_MS = Number(cfg.timeoutMs) > 0 ? Number(cfg.timeoutMs) : 120000;
  var STABLE_REQUIRED = Number(cfg.stableRequired) > 0 ? Number(cfg.stableRequired) : 3;

  var TICK_MS = 700;
  var NET_ITEMS = 50;
  var NET_TOTAL_CHARS = 1600000;
  var NET_TEXT_CHARS = 180000;
  var NET_URL_CHARS = 1000;
  var ERRORS_KEPT = 12;
  var ERROR_CHARS = 1000;
  var REPORT_URLS = 12;
  var REPORT_ERRORS = 8;
  var CLICK_AFTER_MS = 4000;
  var RETRY_AFTER_MS = 10000;
  var TEXT_NODES = 30000;
  var ANCESTORS = 8;
  var JSON_DEPTH = 18;
  var JOB_WINDOW = 3000;
  var LINK_WINDOW = 1200;

  var startedAt = Date.now();
  var net = [];
  var clientErrors = [];
  window.__zerinNet = net;
  window.__zerinClientErrors = clientErrors;
  var terminal = false;
  var stableSignature = '';
  var stableCount = 0;
  var navigationAttemptAt = 0;

  var knownJobs = ['검성', '수호성', '살성', '궁성', '마도성', '정령성', '치유성', '호법성', '권성'];
  var JOB_KEYS = ['job', 'jobName', 'class', 'className', 'characterClass', 'characterClassName',
                  'class_name', 'job_name'];
  var BLOCK_WORDS = ['captcha', '로봇이 아닙니다', 'access denied', '접근이 제한', '비정상적인 접근',
                     '보안 확인', 'temporarily unavailable'];
  var ROUTE_ROOTS = ['/ko-kr/characters/', '/ko-kr/profile/character/'];
  var SEARCH_PATH = '/ko-kr/characters/index';

  // ---- text functions ----

  function clip(v, n) { return text(v).slice(0, n); }

  function norm(v) { return text(v).replace(/\s+/g, ' ').trim(); }

  function escapeRE(s) { return text(s).replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }

  var WORD_CHARS = 'A-Za-z0-9\\uAC00-\\uD7A3';

  // The token stands as a whole word: at each side the end of the text or a character that is
  // neither an ASCII letter or digit nor a Hangul syllable.
  function exactToken(haystack, token) {
    token = text(token);
    if (!token) return false;
    var re = new RegExp('(?:^|[^' + WORD_CHARS + '])' + escapeRE(token) +
                        '(?=$|[^' + WORD_CHARS + '])');
    return re.test(norm(haystack));
  }

  function decodeEscaped(s) {
    var pairs = [['\\u002f', '/'], ['\\u002F', '/'], ['\\u003a', ':'], ['\\u003A', ':'],
                 ['\\u003d', '='], ['\\u003D', '='], ['\\u0026', '&'], ['\\/', '/'],
                 ['&amp;', '&']];
    var out = text(s);
    for (var i = 0; i < pairs.length; i++) out = out.split(pairs[i][0]).join(pairs[i][1]);
    return out;
  }

  function unique(list) {
    var seen = {};
    var out = [];
    for (var i = 0; i < list.length; i++) {
      var v = list[i];
      if (!v || Object.prototype.hasOwnProperty.call(seen, v)) continue;
      seen[v] = true;
      out.push(v);
    }
    return out;
  }

  function parseNumber(s) { return Number(text(s).split(',').join('')); }

  // ---- capture ----

  function pushError(v) {
    try {
      var s = '';
      if (v && v.stack) s = text(v.stack);
      else if (v && v.message) s = text(v.message);
      else s = text(v);
      s = clip(s, ERROR_CHARS);
      if (!s) return;
      clientErrors.push(s);
      while (clientErrors.length > ERRORS_KEPT) clientErrors.shift();
    } catch (e) {
      // nothing left to record it with
    }
  }

  function pushNet(url, body, status, type) {
    try {
      net.push({url: clip(url, NET_URL_CHARS), text: clip(body, NET_TEXT_CHARS),
                status: Number(status) || 0, type: type});
      var total = 0;
      for (var i = 0; i < net.length; i++) total += net[i].text.length;
      while (net.length > 0 && (net.length > NET_ITEMS || total > NET_TOTAL_CHARS)) {
        total -= net.shift().text.length;
      }
    } catch (e) {
      pushError(e);
    }
  }

  window.addEventListener('error', function (ev) {
    pushError(ev && (ev.error || ev.message));
  });
  window.addEventListener('unhandledrejection', function (ev) { pushError(ev && ev.reason); });

  try {
    if (typeof window.fetch === 'function') {
      var pageFetch = window.fetch;
      window.fetch = function () {
        var args = arguments;
        var pending = pageFetch.apply(window, args);
        try {
          pending.then(function (response) {
            try {
              var url = (response && response.url) || text(args[0]);
              response.clone().text().then(function (body) {
                pushNet(url, body, response.status, 'fetch');
              }, pushError);
            } catch (e) {
              pushError(e);
            }
          }, function () {});
        } catch (e) {
          pushError(e);
        }
        return pending;
      };
    }
  } catch (e) {
    pushError(e);
  }

  try {
    var XHR = window.XMLHttpRequest;
    if (XHR && XHR.prototype) {
      var pageOpen = XHR.prototype.open;
      var pageSend = XHR.prototype.send;
      XHR.prototype.open = function (method, url) {
        try {
          this.__zerinURL = text(url);
        } catch (e) {
          pushError(e);
        }
        return pageOpen.apply(this, arguments);
      };
      XHR.prototype.send = function () {
        try {
          var xhr = this;
          xhr.addEventListener('loadend', function () {
            try {
              var body = typeof xhr.response === 'string' ? xhr.response : '';
              pushNet(xhr.responseURL || xhr.__zerinURL, body, xhr.status, 'xhr');
            } catch (e) {
              pushError(e);
            }
          });
        } catch (e) {
          pushError(e);
        }
        return pageSend.apply(this, arguments);
      };
    }
  } catch (e) {
    pushError(e);
  }

  // ---- reporting ----

  function send(outcome) {
    if (terminal) return;
    if (outcome.ok === true || outcome.state === 'failed' || outcome.state === 'blocked' ||
        outcome.state === 'timeout') {
      terminal = true;
    }
    try {
      var report = {
        name: NAME, server: SERVER, serverId: SERVER_ID, race: RACE, raceName: RACE_NAME,
        job: JOB, jobSource: 'owner-reference',
        elapsedMs: Date.now() - startedAt,
        documentState: text(document.readyState),
        visibility: text(document.visibilityState),
        userAgent: text(navigator.userAgent),
        networkCount: net.length,
        networkUrls: net.slice(-REPORT_URLS).map(function (item) { return item.url; }),
        clientErrors: clientErrors.slice(-REPORT_ERRORS)
      };
      for (var key in outcome) {
        if (Object.prototype.hasOwnProperty.call(outcome, key)) report[key] = outcome[key];
      }
      var answer = window.zerinReport(JSON.stringify(report));
      if (answer && typeof answer.then === 'function') answer.then(null, pushError);
    } catch (e) {
      pushError(e);
    }
  }

  // ---- page reading ----

  function documents() {
    var docs = [document];
    var frames = document.getElementsByTagName('iframe');
    for (var i = 0; i < frames.length; i++) {
      try {
        var d = frames[i].contentDocument;
        if (d) docs.push(d);
      } catch (e) {
        // another origin
      }
    }
    return docs;
  }

  function bodyText() {
    return documents().map(function (d) {
      var body = d.body;
      if (!body) return '';
      return body.innerText || body.textContent || '';
    }).join('\n');
  }

  function blocked(normalised) {
    var lower = normalised.toLowerCase();
    for (var i = 0; i < BLOCK_WORDS.length; i++) {
      if (lower.indexOf(BLOCK_WORDS[i]) >= 0) return true;
    }
    return false;
  }

  function routes() {
    return ROUTE_ROOTS.map(function (root) { return root + SERVER_ID + '/'; });
  }

  function onDetailRoute(path) {
    var r = routes();
    return path.indexOf(r[0]) === 0 || path.indexOf(r[1]) === 0;
  }

  // Visits the text nodes of one document in order, at most TEXT_NODES; stops when visit answers
  // true and then answers true itself.
  function eachTextNode(d, visit) {
    var root = d.body || d.documentElement;
    if (!root) return false;
    var walker = d.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */, null);
    for (var count = 0; count < TEXT_NODES; count++) {
      var node = walker.nextNode();
      if (!node) break;
      if (visit(node)) return true;
    }
    return false;
  }

  function visibleText(el) { return el ? (el.innerText || el.textContent || '') : ''; }

  function candidateLinks() {
    var found = [];
    var docs = documents();
    for (var i = 0; i < docs.length; i++) {
      var links = docs[i].querySelectorAll('a[href]');
      for (var j = 0; j < links.length; j++) {
        try {
          var a = links[j];
          var href = a.getAttribute('href') || '';
          if (href.indexOf(ROUTE_ROOTS[0]) < 0 && href.indexOf(ROUTE_ROOTS[1]) < 0) continue;
          var u = new URL(href, location.href);
          if (!onDetailRoute(u.pathname)) continue;
          var around = norm(visibleText(a)) + ' ' + norm(visibleText(a.parentElement));
          if (exactToken(around, NAME)) found.push(u.href);
        } catch (e) {
          pushError(e);
        }
      }
    }
    var re = new RegExp('/ko-kr/(?:characters|profile/character)/' + escapeRE(SERVER_ID) +
                        '/[A-Za-z0-9_%=-]+(?:/[A-Za-z0-9_%=-]+)*', 'g');
    for (var k = 0; k < net.length; k++) {
      var body = decodeEscaped(net[k].text);
      re.lastIndex = 0;
      var m;
      while ((m = re.exec(body))) {
        var from = Math.max(0, m.index - LINK_WINDOW);
        var to = m.index + m[0].length + LINK_WINDOW;
        if (exactToken(body.slice(from, to), NAME)) found.push(location.origin + m[0]);
      }
    }
    return unique(found);
  }

  function clickExactLeaf() {
    var docs = documents();
    for (var i = 0; i < docs.length; i++) {
      var d = docs[i];
      var view = d.defaultView || window;
      var clicked = eachTextNode(d, function (node) {
        if (norm(node.nodeValue) !== NAME) return false;
        var el = node.parentElement;
        for (var level = 0; el && level < ANCESTORS; level++, el = el.parentElement) {
          try {
            if (!exactToken(visibleText(el), NAME)) continue;
            var target = el.closest('a,button,[role="button"],[tabindex]') || el;
            target.scrollIntoView({block: 'center', inline: 'center'});
            var types = ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'];
            for (var t = 0; t < types.length; t++) {
              target.dispatchEvent(new view.MouseEvent(types[t],
                                                       {bubbles: true, cancelable: true, view: view}));
            }
            return true;
          } catch (e) {
            // try the next ancestor
          }
        }
        return false;
      });
      if (clicked) return true;
    }
    return false;
  }

  // ---- class detection ----

  function knownJob(v) {
    if (typeof v !== 'string') return '';
    var n = norm(v);
    return knownJobs.indexOf(n) >= 0 ? n : '';
  }

  function jobsIn(s) { return knownJobs.filter(function (j) { return s.indexOf(j) >= 0; }); }

  function jobInValue(v, depth) {
    if (v === null || typeof v !== 'object' || depth > JSON_DEPTH) return '';
    var found = '';
    var keys = Object.keys(v);
    if (!Array.isArray(v)) {
      for (var i = 0; i < JOB_KEYS.length; i++) {
        if (Object.prototype.hasOwnProperty.call(v, JOB_KEYS[i])) {
          found = knownJob(v[JOB_KEYS[i]]);
          if (found) return found;
        }
      }
      for (var k = 0; k < keys.length; k++) {
        if (/job|class|profession/i.test(keys[k])) {
          found = knownJob(v[keys[k]]);
          if (found) return found;
        }
      }
    }
    for (var c = 0; c < keys.length; c++) {
      found = jobInValue(v[keys[c]], depth + 1);
      if (found) return found;
    }
    var written = JSON.stringify(v);
    if (exactToken(written, NAME)) {
      var hits = jobsIn(written);
      if (hits.length === 1) return hits[0];
    }
    return '';
  }

  function jobFromNetwork() {
    for (var i = net.length - 1; i >= 0; i--) {
      var body = net[i].text;
      var parsed;
      var isJSON = false;
      try {
        parsed = JSON.parse(body);
        isJSON = true;
      } catch (e) {
        // not JSON: searched as text below
      }
      if (isJSON) {
        var fromJSON = jobInValue(parsed, 1);
        if (fromJSON) return fromJSON;
      }
      if (!NAME) continue;
      var decoded = decodeEscaped(body);
      var from = 0;
      for (;;) {
        var at = decoded.indexOf(NAME, from);
        if (at < 0) break;
        var hits = jobsIn(decoded.slice(Math.max(0, at - JOB_WINDOW), at + JOB_WINDOW));
        if (hits.length === 1) return hits[0];
        from = at + NAME.length;
      }
    }
    return '';
  }

  var JOB_ATTRIBUTES = ['alt', 'title', 'aria-label', 'data-class', 'data-job'];

  function jobFromDOM() {
    var answer = '';
    var docs = documents();
    for (var i = 0; i < docs.length && !answer; i++) {
      eachTextNode(docs[i], function (node) {
        if (norm(node.nodeValue) !== NAME) return false;
        var el = node.parentElement;
        for (var level = 0; el && level < ANCESTORS; level++, el = el.parentElement) {
          var hits = jobsIn(el.outerHTML || '');
          if (hits.length === 1) {
            answer = hits[0];
            return true;
          }
          var carriers = el.querySelectorAll('[alt],[title],[aria-label],[data-class],[data-job]');
          for (var c = 0; c < carriers.length; c++) {
            for (var a = 0; a < JOB_ATTRIBUTES.length; a++) {
              var value = carriers[c].getAttribute(JOB_ATTRIBUTES[a]);
              if (value === null) continue;
              if (knownJobs.indexOf(norm(value)) >= 0) {
                answer = norm(value);
                return true;
              }
            }
          }
        }
        return false;
      });
    }
    return answer;
  }

  // ---- detail page ----

  var GROUPED = /^\d{1,3}(?:,\d{3})+$/;

  function parseDetail(raw) {
    var lines = text(raw).split(/\r\n|\r|\n/).map(norm).filter(function (l) { return l; });
    var whole = norm(raw);
    var nameIndexes = [];
    for (var i = 0; i < lines.length; i++) {
      if (lines[i].indexOf(NAME) >= 0) nameIndexes.push(i);
    }
    if (!nameIndexes.length && whole.indexOf(NAME) < 0) return {error: 'exact detail name not found'};

    var detected = jobFromNetwork() || jobFromDOM() || '';
    var hasJob = function (s) { return detected ? s.indexOf(detected) >= 0 : jobsIn(s).length > 0; };

    var nameLine = -1;
    for (var n = 0; n < lines.length && nameLine < 0; n++) {
      var l = lines[n];
      if (l.indexOf(NAME) >= 0 && l.indexOf(SERVER) >= 0 && hasJob(l)) nameLine = n;
    }
    for (var x = 0; x < nameIndexes.length && nameLine < 0; x++) {
      var idx = nameIndexes[x];
      var near = lines.slice(Math.max(0, idx - 20), idx + 40).join(' ');
      if (near.indexOf(SERVER) >= 0 && hasJob(near)) nameLine = idx;
    }
    if (nameLine < 0) nameLine = nameIndexes.length ? nameIndexes[0] : 0;

    var win = lines.slice(Math.max(0, nameLine - 20), nameLine + 45);
    var winText = win.join(' ');
    if (winText.indexOf(SERVER) < 0 && whole.indexOf(NAME + ' ' + SERVER) < 0) {
      return {error: 'server not found near exact name'};
    }
    var job = detected || knownJobs.filter(function (j) { return winText.indexOf(j) >= 0; })[0] ||
              win.filter(function (w) { return knownJobs.indexOf(w) >= 0; })[0] || '';

    var level = 0, combatPower = 0, itemLevel = 0;
    var tail = lines.slice(nameLine + 1, nameLine + 35);
    var raceAt = tail.indexOf(RACE_NAME);
    if (tail.indexOf(SERVER) >= 0 && raceAt >= 0) {
      var before = lines.slice(Math.max(0, nameLine - 16), nameLine);
      for (var b = 0; b < before.length; b++) {
        if (/^\d{1,3}$/.test(before[b])) {
          var lv = Number(before[b]);
          if (lv >= 1 && lv <= 100) level = lv;
        }
      }
      var after = tail.slice(raceAt + 1, raceAt + 15);
      var powerAt = -1;
      for (var p = 0; p < after.length && powerAt < 0; p++) {
        var k = /^(\d+(?:\.\d+)?)\s*[Kk]$/.exec(after[p]);
        if (k) {
          combatPower = Math.round(parseFloat(k[1]) * 1000);
          powerAt = p;
        } else if (GROUPED.test(after[p]) && parseNumber(after[p]) >= 100000) {
          combatPower = parseNumber(after[p]);
          powerAt = p;
        }
      }
      var scan = powerAt >= 0 ? after.slice(powerAt + 1, powerAt + 7) : after;
      for (var s = 0; s < scan.length; s++) {
        if (GROUPED.test(scan[s]) || /^\d{4,5}$/.test(scan[s])) {
          var il = parseNumber(scan[s]);
          if (il >= 1000 && il <= 50000) {
            itemLevel = il;
            break;
          }
        }
      }
    }
    if (!job) return {error: 'official class job not found near exact name'};
    return {job: job, level: level, combatPower: combatPower, itemLevel: itemLevel};
  }

  // ---- the loop ----

  function searchAddress() {
    return 'https://' + OFFICIAL_HOST + SEARCH_PATH + '?keyword=' + encodeURIComponent(NAME) +
           '&race=' + encodeURIComponent(RACE) + '&serverId=' + encodeURIComponent(SERVER_ID);
  }

  function tickDetail(raw, normalised, elapsed) {
    var reading = parseDetail(raw);
    if (reading.error) {
      if (elapsed > TIMEOUT_MS) {
        send({ok: false, state: 'timeout', error: reading.error,
              bodyExcerpt: clip(normalised, 9000)});
      }
      return;
    }
    var signature = [NAME, SERVER, RACE_NAME, reading.job, reading.level, reading.itemLevel,
                     reading.combatPower, location.href].join('|');
    if (signature === stableSignature) {
      stableCount++;
    } else {
      stableSignature = signature;
      stableCount = 1;
    }
    if (stableCount >= STABLE_REQUIRED) {
      send({ok: true, state: 'success', job: reading.job, jobSource: 'official-network-or-dom',
            level: reading.level, itemLevel: reading.itemLevel,
            combatPowerRaw: reading.combatPower, profileUrl: location.href,
            stableCount: stableCount, bodyExcerpt: clip(normalised, 5000)});
    }
  }

  function tickSearch(url, normalised, elapsed) {
    var q = url.searchParams;
    if (q.get('keyword') !== NAME || q.get('race') !== RACE || q.get('serverId') !== SERVER_ID) {
      location.replace(searchAddress());
      return;
    }
    var candidates = candidateLinks();
    if (candidates.length === 1) {
      navigationAttemptAt = Date.now();
      location.href = candidates[0];
      return;
    }
    if (candidates.length > 1) {
      send({ok: false, state: 'failed',
            error: 'multiple exact official candidates: ' + candidates.length,
            bodyExcerpt: clip(normalised, 7000)});
      return;
    }
    if (!navigationAttemptAt && elapsed > CLICK_AFTER_MS) {
      if (clickExactLeaf()) navigationAttemptAt = Date.now();
    }
    if (navigationAttemptAt && Date.now() - navigationAttemptAt > RETRY_AFTER_MS &&
        location.pathname.indexOf('/index') >= 0) {
      navigationAttemptAt = 0;
    }
    if (elapsed > TIMEOUT_MS) {
      send({ok: false, state: 'timeout', error: 'no unique exact official candidate found',
            bodyExcerpt: clip(normalised, 9000)});
    }
  }

  function tick() {
    if (terminal) return;
    try {
      var elapsed = Date.now() - startedAt;
      var raw = bodyText();
      var normalised = norm(raw);
      if (blocked(normalised)) {
        send({ok: false, state: 'blocked',
              error: 'official page displayed a blocking/security page',
              bodyExcerpt: clip(normalised, 5000)});
        return;
      }
      var url;
      try {
        url = new URL(location.href);
      } catch (e) {
        return;
      }
      if (onDetailRoute(url.pathname)) {
        tickDetail(raw, normalised, elapsed);
      } else if (url.pathname.indexOf(SEARCH_PATH) >= 0) {
        tickSearch(url, normalised, elapsed);
      } else if (elapsed > TIMEOUT_MS) {
        send({ok: false, state: 'timeout', error: 'unexpected official route: ' + url.pathname,
              bodyExcerpt: clip(normalised, 9000)});
      }
    } catch (e) {
      pushError(e);
    }
  }

  setInterval(tick, TICK_MS);
  document.addEventListener('DOMContentLoaded', tick);
  setTimeout(tick, 10);
})();
