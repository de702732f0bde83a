// The page's side of the game before and around the module: the harness's globals, the
// splash with its progress bar, the checks for what the browser must have, the downloads,
// the module's settings, the failure messages and the service worker (offline play,
// updates).
//
// The page downloads the game itself (hallway-data.js, hallway.data, hallway.wasm,
// hallway.js), all at once, with one progress bar over their bytes, then hands them to the
// module: the wasm as Module.wasmBinary, the package through Module.getPreloadedPackage,
// the two scripts run in that order. window.hallwayBuild (written into index.html by
// scripts/web) lists each file's size and content hash. A file is first looked up in the
// cache under its name and hash; on a first visit, what was downloaded is put there once
// the game runs, and only then is the service worker registered, so it finds the files in
// place instead of downloading them a second time.
"use strict";
(function () {
  var build = window.hallwayBuild || { files: {} };
  var GAME_FILES = ["hallway-data.js", "hallway.data", "hallway.wasm", "hallway.js"];
  var STAGING = "hallway-page";  // what a first visit downloaded, for the worker to take
  window.hallwayTrace = [];
  window.hallwayEnded = false;
  window.hallwayScreenPoint = function () { return null; };   // until the game runs
  window.hallwayGameTime = function () { return 0; };
  window.hallwaySound = function () { return null; };
  window.hallwayProblem = null;  // why the game cannot run, once it is known
  window.hallwayUpdateReady = false;  // a new build took over while this one runs
  window.hallwayProgress = { loaded: 0, total: 0 };  // the bar: bytes of every game file
  // the page never scrolls or zooms: the canvas takes every touch, and these catch the rest
  var stop = function (e) { if (e.cancelable) e.preventDefault(); };
  document.addEventListener("touchmove", stop, { passive: false });
  document.addEventListener("gesturestart", stop, { passive: false });
  document.addEventListener("dblclick", stop, { passive: false });
  document.addEventListener("contextmenu", stop);

  var splash = document.getElementById("splash");
  var fill = document.getElementById("fill");
  var statusLine = document.getElementById("status");
  var say = function (text) { if (statusLine) statusLine.textContent = text; };

  // What the player reads when the game cannot run, and what they can do about it.
  var PROBLEMS = {
    webassembly: ["BROWSER TOO OLD", "This browser cannot run Hallway: it has no WebAssembly.",
                  "Update your browser, or open the game in a recent Chrome, Firefox or Safari."],
    "tail-calls": ["BROWSER TOO OLD", "This browser cannot run Hallway: its WebAssembly lacks tail calls, which the game needs.",
                   "Update your browser (Chrome 112, Firefox 121, Safari 18.2 or later), or open the game in another one."],
    webgl2: ["CANNOT DRAW", "This browser cannot draw Hallway: it has no WebGL 2.",
             "Turn on hardware acceleration in its settings, update it, or open the game in another browser."],
    download: ["DOWNLOAD FAILED", "Hallway could not be downloaded.",
               "Check your connection and try again."],
    stopped: ["OOPS!", "The game stopped.", "Your progress is kept: reload to play on."],
  };
  function fail(kind, detail) {
    if (window.hallwayProblem) return;
    window.hallwayProblem = kind;
    console.error("hallway: " + kind + (detail ? ": " + detail : ""));
    var text = PROBLEMS[kind];
    var box = document.getElementById("problem");
    if (!splash || !box) return;
    splash.style.display = "";
    splash.classList.remove("gone");
    splash.classList.add("failed");
    box.querySelector(".title").textContent = text[0];
    box.querySelector(".say").textContent = detail && kind === "download" ? text[1].replace(/\.$/, " (" + detail + ").") : text[1];
    box.querySelector(".what").textContent = text[2];
    var button = box.querySelector("button");
    if (kind === "download" || kind === "stopped") {
      button.textContent = kind === "download" ? "TRY AGAIN" : "RELOAD";
      button.onclick = function () { location.reload(); };
    } else {
      button.remove();  // nothing on this page can help: another browser can
    }
  }

  // A module with one tail call (return_call): only a browser with tail calls validates it.
  var TAIL_CALL = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 4, 1, 0x60, 0, 0, 3, 3, 2, 0, 0,
                                  0x0a, 9, 2, 4, 0, 0x12, 1, 0x0b, 2, 0, 0x0b]);
  function missingFeature() {
    if (typeof WebAssembly !== "object" || typeof WebAssembly.validate !== "function") return "webassembly";
    try { if (!WebAssembly.validate(TAIL_CALL)) return "tail-calls"; } catch (e) { return "tail-calls"; }
    var gl = null;
    try { gl = document.createElement("canvas").getContext("webgl2"); } catch (e) { gl = null; }
    if (!gl) return "webgl2";
    var lose = gl.getExtension("WEBGL_lose_context");
    if (lose) lose.loseContext();  // the game makes its own
    return null;
  }

  function cacheKey(name) {
    var info = build.files[name];
    return info ? new URL(name + "?h=" + info.hash, location.href).href : null;
  }

  function showProgress() {
    var p = window.hallwayProgress;
    if (fill) fill.style.width = (p.total ? Math.min(100, 100 * p.loaded / p.total) : 0).toFixed(1) + "%";
  }

  // One game file: from the cache when it holds this build's copy, else from the server,
  // its bytes counted into the bar as they arrive. Resolves with { bytes, type, fresh }.
  async function download(name) {
    var key = cacheKey(name);
    var response = null;
    var fresh = false;
    if (key && window.caches) {
      try { response = await caches.match(key); } catch (e) { response = null; }
    }
    if (!response) {
      try { response = await fetch(name); } catch (e) { throw { kind: "download", detail: "no connection" }; }
      if (!response.ok) throw { kind: "download", detail: name + ": HTTP " + response.status };
      fresh = true;
    }
    var type = response.headers.get("Content-Type") || "application/octet-stream";
    var parts = [];
    var length = 0;
    if (response.body && response.body.getReader) {
      var reader = response.body.getReader();
      for (;;) {
        var chunk;
        try { chunk = await reader.read(); } catch (e) { throw { kind: "download", detail: "the connection broke" }; }
        if (chunk.done) break;
        parts.push(chunk.value);
        length += chunk.value.length;
        window.hallwayProgress.loaded += chunk.value.length;
        showProgress();
      }
    } else {
      var whole = new Uint8Array(await response.arrayBuffer());
      parts.push(whole);
      length = whole.length;
      window.hallwayProgress.loaded += length;
      showProgress();
    }
    var bytes = new Uint8Array(length);
    var at = 0;
    for (var i = 0; i < parts.length; i++) { bytes.set(parts[i], at); at += parts[i].length; }
    return { bytes: bytes, type: type, fresh: fresh };
  }

  function runScript(bytes) {
    var script = document.createElement("script");
    script.textContent = new TextDecoder("utf-8").decode(bytes);
    document.body.appendChild(script);
  }

  // After a first visit: what the page downloaded goes into a cache of its own, under the
  // files' names, with the page itself and the other files the browser fetched for it (the
  // manifest, the icons: from the browser's HTTP cache where it has them), for the worker,
  // which checks each against its hash and keeps it.
  async function keepDownloads(files) {
    if (!window.caches) return;
    var cache = await caches.open(STAGING);
    var names = Object.keys(build.files).concat(["index.html"]);
    for (var i = 0; i < names.length; i++) {
      var name = names[i];
      var got = files[name];
      if (got && !got.fresh) continue;
      if (got) {
        await cache.put(name, new Response(got.bytes, { headers: { "Content-Type": got.type } }));
        continue;
      }
      var url = name === "index.html" ? location.href : name;
      try {
        var response = await fetch(url, { cache: "force-cache" });
        if (response.ok) await cache.put(name, response);
      } catch (e) { /* the worker fetches it */ }
    }
  }

  var registered = false;
  var lastCheck = 0;
  function checkForUpdate() {
    // on each start and each time the page is shown again (at most once a minute)
    if (!registered || Date.now() - lastCheck < 60000) return;
    lastCheck = Date.now();
    navigator.serviceWorker.getRegistration().then(function (r) { return r && r.update(); })
      .catch(function (e) { console.log("hallway: no update check (" + e + ")"); });
  }
  function registerWorker() {
    if (!("serviceWorker" in navigator)) return;
    var hadController = !!navigator.serviceWorker.controller;
    navigator.serviceWorker.addEventListener("controllerchange", function () {
      // a new build took over: this game keeps running; the next start is the new build
      if (hadController) {
        window.hallwayUpdateReady = true;
        notice("Update ready: it starts next time you open Hallway");
      }
      hadController = true;
    });
    // a returning page's worker is there already: asking the browser for it is enough
    var returning = hadController;
    var found = returning ? navigator.serviceWorker.getRegistration() : navigator.serviceWorker.register("sw.js");
    found.then(function (r) {
      registered = !!r;
      if (returning) checkForUpdate();
      else lastCheck = Date.now();  // a worker just registered is the newest there is
    }, function (e) { console.log("hallway: no offline copy (" + e + ")"); });
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState === "visible") checkForUpdate();
    });
  }

  function notice(text) {
    var el = document.createElement("div");
    el.id = "notice";
    el.textContent = text;
    document.body.appendChild(el);
    setTimeout(function () { el.style.opacity = "0"; }, 4000);
    setTimeout(function () { el.remove(); }, 4600);
  }

  function whenFirstFrame(then) {
    (function look() {
      if (typeof window.hallwayFirstFrameMs === "number") then();
      else if (!window.hallwayProblem) requestAnimationFrame(look);
    })();
  }

  async function start() {
    var missing = missingFeature();
    if (missing) { fail(missing); return; }
    var returning = "serviceWorker" in navigator && !!navigator.serviceWorker.controller;
    var total = 0;
    for (var i = 0; i < GAME_FILES.length; i++) total += (build.files[GAME_FILES[i]] || { size: 0 }).size;
    window.hallwayProgress.total = total;
    var files = {};
    try {
      var got = await Promise.all(GAME_FILES.map(download));
      for (var j = 0; j < GAME_FILES.length; j++) files[GAME_FILES[j]] = got[j];
    } catch (e) {
      fail(e && e.kind ? e.kind : "download", e && e.detail ? e.detail : String(e));
      return;
    }
    window.hallwayProgress.loaded = window.hallwayProgress.total = Math.max(total, window.hallwayProgress.loaded);
    showProgress();
    say("Starting…");
    window.Module = {
      canvas: document.getElementById("canvas"),
      print: function (text) { console.log(text); },
      // the game's log comes on stderr: its info lines are not errors
      printErr: function (text) { (/^\[info\]/.test(text) ? console.log : console.error)(text); },
      setStatus: function () {},
      wasmBinary: files["hallway.wasm"].bytes,
      getPreloadedPackage: function () { return files["hallway.data"].bytes.buffer; },
      onAbort: function (what) { fail("stopped", String(what)); },
    };
    whenFirstFrame(function () {
      if (splash) {
        splash.classList.add("gone");
        setTimeout(function () { if (!window.hallwayProblem && splash) splash.style.display = "none"; }, 300);
      }
      if (returning) { files = null; registerWorker(); return; }  // and its update check
      keepDownloads(files).catch(function (e) { console.log("hallway: downloads not kept (" + e + ")"); })
        .then(function () { files = null; registerWorker(); });
    });
    runScript(files["hallway-data.js"].bytes);
    runScript(files["hallway.js"].bytes);
  }

  start();
})();
