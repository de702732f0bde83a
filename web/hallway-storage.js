// Stored files in the browser (bundled into hallway.js with --pre-js): every file of the
// game's data folder (/hallway-data: settings.json, the analytics outbox, the device id)
// is one localStorage key, "hallway:" + its path. A write is copied to its key before the
// call returns, a rename moves the whole content to the new key at once (so a file
// replaced through a temporary is never seen half-written), a removal removes the key.
// Keys are read back into the files when the page starts, again before a file is opened,
// and when another tab changes one (the storage event), so two tabs read each other's
// writes the way two processes do on the desktop. Copying a file to its key reads the
// file as it is: the read does not go through that refresh (which would put the key's
// older text back over what was just written).
(function () {
  var ROOT = "/hallway-data";
  var PREFIX = "hallway:";
  var quiet = false;             // true while files are filled from storage
  var warned = false;

  function under(path) {
    return typeof path === "string" && (path === ROOT || path.indexOf(ROOT + "/") === 0);
  }
  // only ever renamed into place: "x.tmp" and the settings' "settings.json.tmp-<pid>-<n>"
  function scratch(path) { return /\.tmp(-[^\/]*)?$/.test(path); }
  function encode(bytes) {
    var s = "";
    for (var i = 0; i < bytes.length; i += 8192)
      s += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(bytes.length, i + 8192)));
    return s;
  }
  function decode(s) {
    var b = new Uint8Array(s.length);
    for (var i = 0; i < s.length; ++i) b[i] = s.charCodeAt(i) & 255;
    return b;
  }
  function storage() {
    try { return window.localStorage; } catch (e) { return null; }
  }
  function put(path, text) {
    var ls = storage();
    if (!ls) return;
    try {
      ls.setItem(PREFIX + path, text);
    } catch (e) {
      if (!warned) console.error("hallway: the browser refused to store " + path + " (" + e + ")");
      warned = true;
    }
  }
  function drop(path) {
    var ls = storage();
    if (ls) ls.removeItem(PREFIX + path);
  }

  function install(FS) {
    function mirror(path) {
      if (quiet || !under(path) || scratch(path)) return;
      var bytes;
      quiet = true;              // FS.readFile opens the file: no refresh from the key
      try { bytes = FS.readFile(path); } catch (e) { /* gone meanwhile */ } finally { quiet = false; }
      if (bytes) put(path, encode(bytes));
    }
    // the stored text -> the file (only when they differ), without copying it back
    function fill(path, text) {
      quiet = true;
      try {
        var dir = path.substring(0, path.lastIndexOf("/"));
        if (dir) FS.mkdirTree(dir);
        var same = false;
        try { same = encode(FS.readFile(path)) === text; } catch (e) {}
        if (!same) FS.writeFile(path, decode(text));
      } catch (e) {
        console.error("hallway: stored file " + path + " could not be restored (" + e + ")");
      } finally {
        quiet = false;
      }
    }
    function refresh(path) {
      var ls = storage();
      if (!ls || !under(path) || scratch(path)) return;
      var text = ls.getItem(PREFIX + path);
      if (text !== null) fill(path, text);
    }
    function restoreAll() {
      FS.mkdirTree(ROOT);
      var ls = storage();
      if (!ls) return;
      for (var i = 0; i < ls.length; ++i) {
        var key = ls.key(i);
        if (key && key.indexOf(PREFIX + ROOT + "/") === 0) fill(key.substring(PREFIX.length), ls.getItem(key));
      }
    }

    var write = FS.write, rename = FS.rename, unlink = FS.unlink, open = FS.open;
    var truncate = FS.truncate, ftruncate = FS.ftruncate, close = FS.close;
    FS.close = function (stream) {
      var path = stream && stream.path;
      close.apply(FS, arguments);
      if (path && held[path]) release(path);   // closing a file drops its lock, as on the desktop
    };
    FS.write = function (stream) {
      var n = write.apply(FS, arguments);
      if (stream && stream.path) mirror(stream.path);
      return n;
    };
    FS.rename = function (from, to) {
      rename.apply(FS, arguments);
      if (quiet) return;
      if (under(to)) mirror(to);
      if (under(from)) drop(from);
    };
    FS.unlink = function (path) {
      unlink.apply(FS, arguments);
      if (!quiet && under(path)) drop(path);
    };
    FS.truncate = function (path) {
      truncate.apply(FS, arguments);
      // a path, or the node itself (an open with O_TRUNC)
      var name = typeof path === "string" ? path : (path && typeof path === "object" ? FS.getPath(path) : null);
      if (name) mirror(name);
    };
    FS.ftruncate = function (fd) {
      ftruncate.apply(FS, arguments);
      var stream = FS.getStream(fd);
      if (stream && stream.path) mirror(stream.path);
    };
    FS.open = function (path) {
      if (!quiet && typeof path === "string") refresh(path);
      return open.apply(FS, arguments);
    };
    restoreAll();
    window.addEventListener("storage", function (e) {
      if (!e.key || e.key.indexOf(PREFIX + ROOT + "/") !== 0) return;
      var path = e.key.substring(PREFIX.length);
      if (e.newValue !== null) fill(path, e.newValue);
      else {
        quiet = true;
        try { FS.unlink(path); } catch (err) {} finally { quiet = false; }
      }
    });
  }

  // Leases behind flock() (platform/web/WebLocks.cpp): "hallway-lock:" + path holds the
  // owning tab's id and the time of its last renewal.
  var LOCK = "hallway-lock:";
  var STALE_MS = 90000;
  var tab = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var held = {};                 // path -> true while this tab holds its lease
  function lease(path) {
    var ls = storage();
    var v = ls && ls.getItem(LOCK + path);
    if (!v) return null;
    var at = v.lastIndexOf("@");
    return { owner: v.substring(0, at), time: +v.substring(at + 1) };
  }
  function renew(path) {
    var ls = storage();
    if (ls) try { ls.setItem(LOCK + path, tab + "@" + Date.now()); } catch (e) {}
  }
  function release(path) {
    if (!held[path]) return;
    delete held[path];
    var l = lease(path), ls = storage();
    if (ls && l && l.owner === tab) ls.removeItem(LOCK + path);
  }
  Module.hallwayLocks = {
    // 0: locked (or unlocked); 1: another tab holds it and the caller would not wait
    flock: function (path, op) {
      if (op & 8) { release(path); return 0; }
      var l = lease(path);
      var other = l && l.owner !== tab && Date.now() - l.time < STALE_MS;
      if (other && (op & 4)) return 1;
      held[path] = true;
      renew(path);
      return 0;
    }
  };
  setInterval(function () { for (var p in held) renew(p); }, 1000);
  window.addEventListener("pagehide", function () { for (var p in held) release(p); });

  Module.preRun = Module.preRun || [];
  if (typeof Module.preRun === "function") Module.preRun = [Module.preRun];
  Module.preRun.push(function () { install(FS); });
})();
