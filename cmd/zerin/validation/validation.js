// The validation run inside the host's own window. The host adds this script at the creation of
// every document, right after "window.__ZERIN_NATIVE_CI=" and its options; it waits for the
// interface, drives it and the API, reads what the interface shows and hands one report to the
// host's zerinNativeReport. Every failure becomes a report too: nothing here throws to the page.
// Loaded without those options (as the page tests load it), it runs nothing and publishes the
// checks of the page contract as window.__ZERIN_CONTRACT, so that they are written only here.
(function () {
  "use strict";
  // Sub-frames are the page's business; the run belongs to the top-level document.
  if (window.top !== window) return;

  var ci = window.__ZERIN_NATIVE_CI || {};
  var MARKER_ID = "ci-native-persist";
  var MAX_CHARACTERS = 64;
  var SNAPSHOTS_KEPT = 365;
  var OFFICIAL_SOURCE = "PLAYNC 공식 정보실";
  // Phrases the guide must never contain; the interface's own list (its guide texts) is added
  // to these where it can be loaded.
  var GUIDE_EXCLUDED = ["백업·복원", "매일 사용"];
  var GUIDE_TABS = "start,ode,weekly,deva,content,bus,growth";
  // How long a layout may take to settle after a view is shown before its check counts as failed.
  var LAYOUT_LIMIT_MS = 30000;

  function sleep(ms) {
    return new Promise(function (resolve) {
      setTimeout(resolve, ms);
    });
  }

  // Checks `cond` every `every` ms until it holds; false when `limit` ms pass first.
  async function waitFor(cond, every, limit) {
    var until = Date.now() + limit;
    for (;;) {
      if (cond()) return true;
      if (Date.now() >= until) return false;
      await sleep(every);
    }
  }

  // ---- JSON that keeps every number's text ----
  // The state document is the user's: a number whose text a JS number would not give back (a
  // 20-digit integer, 2.50) is kept as a RawNumber and written back with the same characters.

  function RawNumber(text) {
    this.text = text;
  }

  var NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
  var STRING = /"(?:[^"\\\u0000-\u001f]|\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4}))*"/y;

  function parseJson(text) {
    var i = 0;
    function bad() {
      throw new SyntaxError("JSON: unexpected input at " + i);
    }
    function space() {
      while (i < text.length && " \t\n\r".indexOf(text[i]) >= 0) i++;
    }
    function token(re) {
      re.lastIndex = i;
      var m = re.exec(text);
      if (!m) bad();
      i = re.lastIndex;
      return m[0];
    }
    function put(object, key, value) {
      // Defined, not assigned: a member named "__proto__" stays a member.
      Object.defineProperty(object, key, { value: value, enumerable: true, writable: true, configurable: true });
    }
    function value() {
      space();
      var c = text[i];
      if (c === "{") {
        var object = {};
        i++;
        space();
        if (text[i] === "}") return i++, object;
        for (;;) {
          space();
          if (text[i] !== '"') bad();
          var key = JSON.parse(token(STRING));
          space();
          if (text[i++] !== ":") bad();
          put(object, key, value());
          space();
          if (text[i] === "}") return i++, object;
          if (text[i++] !== ",") bad();
        }
      }
      if (c === "[") {
        var array = [];
        i++;
        space();
        if (text[i] === "]") return i++, array;
        for (;;) {
          array.push(value());
          space();
          if (text[i] === "]") return i++, array;
          if (text[i++] !== ",") bad();
        }
      }
      if (c === '"') return JSON.parse(token(STRING));
      if (c === "-" || (c >= "0" && c <= "9")) {
        var t = token(NUMBER);
        var n = Number(t);
        return String(n) === t ? n : new RawNumber(t);
      }
      var words = [["true", true], ["false", false], ["null", null]];
      for (var w = 0; w < words.length; w++) {
        if (text.startsWith(words[w][0], i)) {
          i += words[w][0].length;
          return words[w][1];
        }
      }
      bad();
    }
    var result = value();
    space();
    if (i !== text.length) bad();
    return result;
  }

  function stringifyJson(v) {
    if (v instanceof RawNumber) return v.text;
    if (Array.isArray(v)) {
      return "[" + v.map(function (e) {
        return e === undefined || typeof e === "function" ? "null" : stringifyJson(e);
      }).join(",") + "]";
    }
    if (v !== null && typeof v === "object") {
      var parts = [];
      Object.keys(v).forEach(function (k) {
        if (v[k] !== undefined && typeof v[k] !== "function") parts.push(JSON.stringify(k) + ":" + stringifyJson(v[k]));
      });
      return "{" + parts.join(",") + "}";
    }
    var s = JSON.stringify(v);
    return s === undefined ? "null" : s;
  }

  function isObject(v) {
    return v !== null && typeof v === "object" && !Array.isArray(v) && !(v instanceof RawNumber);
  }

  // ---- the one routine for API calls ----

  async function callApi(url, method, body) {
    var init = { method: method, headers: {} };
    if (body !== undefined) {
      init.body = stringifyJson(body);
      init.headers["Content-Type"] = "application/json";
    }
    var response = await fetch(url, init);
    var text = await response.text();
    var data = null;
    if (text !== "") {
      try {
        data = parseJson(text);
      } catch (e) {
        throw new Error(url + " invalid JSON");
      }
    }
    if (!response.ok) {
      var reason = isObject(data) && typeof data.error === "string" && data.error;
      throw new Error(reason || url + " " + response.status);
    }
    return data;
  }

  async function readState() {
    var doc = await callApi("/api/state", "GET");
    if (!isObject(doc)) throw new Error("/api/state: the document is not an object");
    return doc;
  }

  function saveState(doc) {
    return callApi("/api/state", "POST", doc);
  }

  function characters(doc) {
    return Array.isArray(doc.characters) ? doc.characters : [];
  }

  function nowIso() {
    return new Date().toISOString();
  }

  function zeroWeekly() {
    return { expeditionUsed: 0, transcendenceUsed: 0, sanctuary1Used: 0, sanctuary2Used: 0, sanctuary3Used: 0 };
  }

  // ---- what the interface shows ----

  function elementText(el) {
    return el ? el.innerText || el.textContent || "" : "";
  }

  async function excludedPhrases() {
    var phrases = GUIDE_EXCLUDED.slice();
    try {
      var guide = await import(new URL("js/guide_text.js", location.href).href);
      if (Array.isArray(guide.GUIDE_EXCLUDED_PHRASES)) phrases = phrases.concat(guide.GUIDE_EXCLUDED_PHRASES);
    } catch (e) {
      // An interface without that module is held to the phrases above.
    }
    return phrases;
  }

  function interfaceChecks(excluded) {
    var body = elementText(document.body);
    var buttons = Array.prototype.slice.call(document.querySelectorAll("button"));
    var deva = document.querySelector('th[data-feature-col="weeklyContent"]');
    var guide = document.getElementById("r5GuideModal");
    var tabs = Array.prototype.map.call(document.querySelectorAll("[data-r5-guide-tab]"), function (e) {
      return e.getAttribute("data-r5-guide-tab");
    }).join(",");
    var guideText = guide ? guide.textContent : "";
    return {
      manualButton: buttons.some(function (b) {
        return b.textContent.indexOf("사용 설명서") >= 0;
      }),
      corridor: ["회랑", "하층", "중층"].every(function (w) {
        return body.indexOf(w) >= 0;
      }),
      bus: body.indexOf("버스") >= 0,
      exitButton: !!document.getElementById("exitBtn"),
      refreshNotice: elementText(document.getElementById("refreshProgressElapsed")).indexOf("최대 5분 정도 소요") >= 0,
      bus10: !!document.querySelector('[data-bus-runs="10"]'),
      devaDynamic: !!deva && deva.textContent.trim() === "데바패스" && !!document.getElementById("devaPassCatalogRows"),
      manualSafe: !!guide && tabs === GUIDE_TABS && !excluded.some(function (p) {
        return guideText.indexOf(p) >= 0;
      }),
    };
  }

  function busTwoColumn() {
    var layout = document.querySelector("#view-bus .bus-layout");
    if (!layout || layout.children.length < 2) return false;
    var a = layout.children[0].getBoundingClientRect();
    var b = layout.children[1].getBoundingClientRect();
    return Math.abs(a.top - b.top) < 8;
  }

  function catalogRows() {
    return Array.prototype.slice.call(document.querySelectorAll("[data-deva-catalog-id]"));
  }

  function devaDrag() {
    var rows = catalogRows();
    return rows.length > 0 && rows.every(function (r) {
      return r.draggable && !!r.querySelector(".deva-drag-handle");
    }) && !document.querySelector("[data-deva-order]");
  }

  // Moves the last catalogue row before the first and saves; true when the order was saved (or
  // there is nothing to reorder).
  async function reorderCatalog() {
    var rows = catalogRows();
    if (rows.length < 2) return true;
    var first = rows[0].getAttribute("data-deva-catalog-id");
    rows[0].parentElement.insertBefore(rows[rows.length - 1], rows[0]);
    await window.zerinSaveDevaCatalog();
    var now = catalogRows();
    return now.length > 0 && now[0].getAttribute("data-deva-catalog-id") !== first;
  }

  function character64() {
    var cap = window.ZERIN_CHARACTER_CAP_CONTRACT;
    return window.ZERIN_MAX_CHARACTERS === 64 && !!cap && cap.maximum === 64 &&
      document.querySelectorAll("#onboardingCharacterRows tr").length >= 12;
  }

  // Shows the bus view and waits for its two columns; false when they never come side by side.
  function busInTwoColumns() {
    window.setView("bus");
    return waitFor(busTwoColumn, 50, LAYOUT_LIMIT_MS);
  }

  // The page contract: what the interface shows on every view the run drives, each check true or
  // false. The catalogue's last row is moved before the first and saved on the way; `beforeLast`,
  // when given, runs before the bus view is checked a second time.
  async function contractChecks(beforeLast) {
    // The hidden views are drawn after the first one has been painted; what is read here is read
    // from every view, drawn now.
    window.zerinDrawViews();
    var report = interfaceChecks(await excludedPhrases());
    report.busTwoColumn = await busInTwoColumns();

    window.setView("settings");
    await window.zerinRenderDevaCatalog();
    var drag = devaDrag();
    var orderSaved = await reorderCatalog();
    report.devaDrag = drag && orderSaved;

    window.zerinR4RenderOnboardingRows(12);
    window.zerinR5EnsureMainColumn();
    report.character64 = character64();

    if (beforeLast) await beforeLast();
    report.busTwoColumn = (await busInTwoColumns()) && report.busTwoColumn;
    return report;
  }

  // ---- the live lookup ----

  function sameValue(a, b) {
    return stringifyJson(a) === stringifyJson(b);
  }

  async function liveLookup() {
    var answer = await callApi("/api/character/search", "POST", {
      keyword: ci.LiveName,
      server: ci.LiveServer,
      expectedJob: ci.LiveJob || "",
    });
    var r = isObject(answer) && Array.isArray(answer.results) ? answer.results[0] : null;
    if (!isObject(r) || r.verified !== true || r.name !== ci.LiveName || r.server !== ci.LiveServer) {
      throw new Error("live PLAYNC result validation failed");
    }
    var outcome = {
      skipped: false, ok: true, name: r.name, server: r.server, job: r.job, level: r.level,
      itemLevel: r.itemLevel, combatPowerRaw: r.combatPowerRaw, profileUrl: r.profileUrl, verified: r.verified,
    };
    if (ci.AddToProfile) {
      var stored = await storeLiveResult(r);
      outcome.added = stored.added;
      outcome.persisted = stored.persisted;
    }
    return outcome;
  }

  function findLive(doc) {
    return characters(doc).find(function (c) {
      return isObject(c) && c.server === ci.LiveServer && c.name === ci.LiveName;
    });
  }

  async function storeLiveResult(r) {
    var doc = await readState();
    if (doc.characters === undefined || doc.characters === null) doc.characters = [];
    if (doc.growthHistory === undefined || doc.growthHistory === null) doc.growthHistory = {};
    if (!Array.isArray(doc.characters)) throw new Error("characters must be an array");
    if (!isObject(doc.growthHistory)) throw new Error("growthHistory must be an object");
    var at = nowIso();
    var ms = Date.now();
    var entry = findLive(doc);
    if (!entry) {
      entry = {
        id: "ci-live-" + ms, name: ci.LiveName, server: ci.LiveServer, job: r.job || ci.LiveJob,
        main: doc.characters.length === 0, base: 0, charged: 0, largeStock: 0, smallStock: 0,
        defaultCost: 80, equipment: [], weekly: zeroWeekly(),
      };
      doc.characters.push(entry);
    }
    var source = r.source || r.provider || OFFICIAL_SOURCE;
    entry.name = r.name;
    entry.server = r.server;
    entry.level = r.level;
    entry.itemLevel = r.itemLevel;
    entry.combatPower = r.combatPower;
    entry.job = r.job || entry.job || ci.LiveJob;
    entry.playncLink = {
      profileUrl: r.profileUrl, officialId: r.officialId, serverId: r.serverId, server: r.server, race: r.race,
      officialName: r.name, source: source, verified: true, linkedAt: at,
    };
    entry.lastPlayncRefreshAt = at;
    var history = doc.growthHistory[entry.id];
    if (history === undefined || history === null) history = [];
    if (!Array.isArray(history)) throw new Error("growthHistory." + entry.id + " must be an array");
    history.push({
      id: "ci-snap-" + ms, capturedAt: at, source: source, profileUrl: r.profileUrl, itemLevel: r.itemLevel,
      combatPower: r.combatPower, level: r.level, previousChange: history.length > 0 ? "공식 갱신 검증" : "첫 공식 스냅샷",
    });
    doc.growthHistory[entry.id] = history.slice(-SNAPSHOTS_KEPT);
    await saveState(doc);

    var back = await readState();
    var kept = findLive(back);
    var link = kept && kept.playncLink;
    var snaps = kept && isObject(back.growthHistory) ? back.growthHistory[kept.id] : null;
    var persisted = !!kept && isObject(link) && link.verified === true && sameValue(kept.level, r.level) &&
      sameValue(kept.itemLevel, r.itemLevel) && sameValue(kept.combatPower, r.combatPower) &&
      Array.isArray(snaps) && snaps.length > 0;
    if (persisted) await window.reloadDataFromServer();
    return { added: !!kept, persisted: persisted };
  }

  // ---- the persistence marker ----

  async function writeMarker() {
    var doc = await readState();
    var list = characters(doc).slice();
    var marker = {
      id: MARKER_ID, name: ci.PersistWrite, server: "CI", job: "검증", main: false, base: 0, charged: 0,
      largeStock: 0, smallStock: 0, defaultCost: 80, equipment: [], weekly: zeroWeekly(),
    };
    var at = list.findIndex(function (c) {
      return isObject(c) && c.id === MARKER_ID;
    });
    if (at >= 0) {
      list[at] = marker;
    } else {
      if (list.length >= MAX_CHARACTERS) list = list.slice(0, MAX_CHARACTERS - 1);
      list.push(marker);
    }
    doc.characters = list;
    await saveState(doc);
    return markerName(await readState()) === ci.PersistWrite;
  }

  function markerName(doc) {
    var m = characters(doc).find(function (c) {
      return isObject(c) && c.id === MARKER_ID;
    });
    return m ? m.name : undefined;
  }

  // ---- the run ----

  async function run() {
    var loaded = await waitFor(function () {
      return (location.protocol === "http:" || location.protocol === "https:") && document.readyState !== "loading";
    }, 100, 30000);
    if (!loaded) throw new Error("application navigation timeout");
    var ready = await waitFor(function () {
      return window.__ZERIN_UI_READY === true;
    }, 250, 120000);
    if (!ready) {
      var fatal = document.getElementById("fatalText");
      throw new Error("UI readiness timeout: " + elementText(fatal || document.body).slice(0, 1200));
    }

    var expectOk = markerName(await readState()) === ci.PersistExpect || !ci.PersistExpect;

    var live = { skipped: true };
    var liveRan = !!(ci.LiveName && ci.LiveServer);
    if (liveRan) live = await liveLookup();

    var windowCycle = true;
    var report = await contractChecks(async function () {
      if (ci.WindowCycle) windowCycle = (await window.zerinNativeWindowCycle()) === true;
    });
    report.windowCycle = windowCycle;

    var writeOk = true;
    if (ci.PersistWrite) writeOk = await writeMarker();

    var capture = true;
    if (ci.CaptureDir) {
      capture = (await window.zerinNativeCapture("owner-main-ui")) === true;
      await sleep(2500);
    }

    var ok = capture && writeOk && expectOk && report.windowCycle &&
      ["manualButton", "corridor", "bus", "exitButton", "refreshNotice", "bus10", "devaDynamic", "manualSafe",
        "busTwoColumn", "devaDrag", "character64"].every(function (k) {
        return report[k] === true;
      }) &&
      (!liveRan || (live.ok === true && (!ci.AddToProfile || live.persisted === true)));

    report.ok = ok;
    report.uiReady = true;
    report.persistence = { writeOk: writeOk, expectOk: expectOk };
    report.liveLookup = live;
    report.capture = capture;
    report.window = { restored: false };
    report.error = ok ? "" : "required native condition failed";
    await window.zerinNativeReport(stringifyJson(report));

    if (ci.ExitButtonTest) {
      await sleep(250);
      document.getElementById("exitBtn").click();
    }
  }

  if (!window.__ZERIN_NATIVE_CI) {
    window.__ZERIN_CONTRACT = Object.freeze({ checks: contractChecks });
    return;
  }

  run().catch(function (e) {
    var failure = {
      ok: false, uiReady: window.__ZERIN_UI_READY === true, manualButton: false, corridor: false, bus: false,
      persistence: { writeOk: false, expectOk: false }, error: e && e.message !== undefined ? e.message : String(e),
    };
    if (typeof window.zerinNativeReport === "function") {
      window.zerinNativeReport(stringifyJson(failure)).catch(function () {});
    }
  });
})();
