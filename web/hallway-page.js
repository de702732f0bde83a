// The page's side of the game before and around the module: the module's settings,
// the harness's globals, the loading line, and the service worker (offline play).
"use strict";
(function () {
  var status = document.getElementById("status");
  window.hallwayTrace = [];
  window.hallwayEnded = false;
  window.hallwayScreenPoint = function () { return null; };   // until the game runs
  window.hallwayGameTime = function () { return 0; };
  window.hallwaySound = function () { return null; };
  // the page never scrolls or zooms: the canvas takes every touch, and these catch the rest
  var stop = function (e) { if (e.cancelable) e.preventDefault(); };
  document.addEventListener("touchmove", stop, { passive: false });
  document.addEventListener("gesturestart", stop, { passive: false });
  document.addEventListener("dblclick", stop, { passive: false });
  document.addEventListener("contextmenu", stop);
  window.Module = {
    canvas: document.getElementById("canvas"),
    print: function (text) { console.log(text); },
    // the game's log comes on stderr: its info lines are not errors
    printErr: function (text) { (/^\[info\]/.test(text) ? console.log : console.error)(text); },
    setStatus: function (text) { if (status) status.textContent = text; },
    monitorRunDependencies: function (left) {
      if (status) status.textContent = left ? "Loading…" : "";
    },
    onRuntimeInitialized: function () { if (status) status.remove(); status = null; },
    onAbort: function (what) {
      console.error("hallway: stopped: " + what);
      if (!status) {
        status = document.createElement("div");
        status.id = "status";
        document.body.appendChild(status);
      }
      status.textContent = "The game stopped. Reload the page to play again.";
    }
  };
  if ("serviceWorker" in navigator) {
    window.addEventListener("load", function () {
      navigator.serviceWorker.register("sw.js").catch(function (e) {
        console.log("hallway: no offline copy (" + e + ")");
      });
    });
  }
})();
