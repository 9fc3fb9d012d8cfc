/*
 * Builds the JavaScript that gives a page its one object for talking to the host, with the
 * differences between hosts passed in as a small configuration object. Requests go out through
 * post, which adds the page's label and its token if it has one; JSON answers come back parsed,
 * other successful answers as an ArrayBuffer, and a failed status rejects with the response text.
 * Events come in through deliver, from the event stream or the exposed __deliver. It merges clock
 * ticks and passes events to dispatch, which holds two kinds back on the main page until started
 * is called, then calls the listeners.
 */
#include "shell/shell_script.h"

#include <string_view>

namespace ksrn {

namespace {

// window.__KSRN_SHELL__: the front end's only view of its host, served by both hosts as /__ksrn/shell.js
// ahead of the page's own script. HOST_CONFIG is {"events":"sse"} (browser host: token from the address
// fragment, events over an event stream) or {"events":"push","songs":true,"webCodecsAudio":false} (desktop host:
// events pushed into the page, song players of its own for outputs its web view cannot reach, no WebCodecs
// audio), with "pageDialogs" true when the page shows its own file dialogs.
constexpr std::string_view kScript = R"JS(
(function (host) {
  "use strict";
  if (window.__KSRN_SHELL__) return;
  var label = /\/mini\.html$/.test(location.pathname) ? "mini" : "main";

  // The browser host hands its secret token to the page in the address fragment (#k=...); it is kept for
  // reloads of this tab and sent on every request. The desktop host needs none.
  var token = "";
  if (host.events === "sse") {
    var m = /(?:^#|&)k=([^&]*)/.exec(location.hash);
    try {
      if (m) sessionStorage.setItem("__ksrn_token", decodeURIComponent(m[1]));
      token = sessionStorage.getItem("__ksrn_token") || "";
    } catch (e) {
      token = m ? decodeURIComponent(m[1]) : "";
    }
  }

  function post(path, body, headers) {
    var h = { "X-Ksrn-Label": label };
    if (token) h["X-Ksrn-Token"] = token;
    for (var k in headers) h[k] = headers[k];
    return fetch(path, { method: "POST", body: body, headers: h, cache: "no-store" }).then(function (res) {
      var type = res.headers.get("Content-Type") || "";
      if (!res.ok) return res.text().then(function (t) { throw t; });
      if (type.indexOf("application/json") === 0) return res.text().then(function (t) { return JSON.parse(t); });
      return res.arrayBuffer();
    });
  }
  function postJson(path, args) {
    return post(path, JSON.stringify(args === undefined ? {} : args), { "Content-Type": "application/json" });
  }

  var listeners = {};
  // The host counts a remote command or a mini window's edit as delivered once the main page's stream took it,
  // but until the page has restored the show and its remote there is nothing to carry it out on: a phone's press
  // or a clip dragged in the mini window during a reload was lost, or went to the show the restore then replaced.
  // Such an event waits until the page says it has started, then goes to the page's listener, or is dropped when
  // nothing listens (the remote no longer on, the mini window closed).
  var held = label === "main" ? { "web-remote-cmd": [], "mini-edit": [] } : {};
  var starting = true;
  function dispatch(event, payload) {
    var list = listeners[event];
    if (event === "__ksrn-close") window.close();
    if (starting && held[event]) {
      if (held[event].length < 64) held[event].push(payload);
      return;
    }
    if (!list) return;
    list.slice().forEach(function (cb) {
      try { cb(payload); } catch (e) { console.error(e); }
    });
  }

  // The clock ticks about 60 times a second and each tick carries the whole position, so only the newest
  // matters. A page held off the processor gets its events in bursts: handing every tick of a burst to the
  // listeners left the page's frame further behind the clock the longer the show played. A tick waits for
  // the end of the burst (one message-channel turn: unlike timers, not throttled in a hidden tab) and a
  // newer tick replaces it meanwhile; any other event first hands over the waiting tick, so order holds.
  var TICK = "timecode-tick";
  var waitingTick = null;
  var tickTurn = new MessageChannel();
  function flushTick() {
    if (!waitingTick) return;
    var payload = waitingTick.payload;
    waitingTick = null;
    dispatch(TICK, payload);
  }
  tickTurn.port1.onmessage = flushTick;
  function deliver(event, payload) {
    if (event === TICK) {
      if (!waitingTick) tickTurn.port2.postMessage(0);
      waitingTick = { payload: payload };
      return;
    }
    flushTick();
    dispatch(event, payload);
  }
  function listen(event, callback) {
    (listeners[event] = listeners[event] || []).push(callback);
    return function () {
      var list = listeners[event] || [];
      var i = list.indexOf(callback);
      if (i >= 0) list.splice(i, 1);
    };
  }

  if (host.events === "sse") {
    var es = new EventSource("/__ksrn/events?label=" + label + "&k=" + encodeURIComponent(token));
    es.onmessage = function (msg) {
      var e = JSON.parse(msg.data);
      deliver(e.event, e.payload);
    };
    // A broken stream is the host gone (quit or crash) only when the host no longer answers at all, or refuses
    // this page's token (a new launch on the same port); the browser retries a stream that merely dropped.
    var gone = false;
    es.onerror = function () {
      if (gone) return;
      var lost = function () {
        if (gone) return;
        gone = true;
        es.close();
        deliver("__ksrn-host-gone", null);
      };
      if (es.readyState === EventSource.CLOSED) return lost();
      fetch("/__ksrn/shell.js", { cache: "no-store" }).then(function (res) { if (!res.ok) lost(); }, lost);
    };
    // The host asks the main page to open its other windows (the mini window) as windows of this browser.
    listen("__ksrn-open-window", function (w) {
      window.open("/" + w.page + "#k=" + encodeURIComponent(token), "ksrn-" + w.label,
                  "popup,width=" + w.width + ",height=" + w.height);
    });
    listen("__ksrn-focus", function () { window.focus(); });
  }

  // In a browser tab the page itself knows its geometry; changes go to the host, which notes them.
  var localReads = {
    innerSize: function () { return { width: innerWidth, height: innerHeight }; },
    outerPosition: function () { return { x: screenX, y: screenY }; },
    scaleFactor: function () { return devicePixelRatio; },
    monitors: function () {
      var r = devicePixelRatio || 1;
      return [{ x: (screen.availLeft || 0) * r, y: (screen.availTop || 0) * r, width: screen.width * r, height: screen.height * r, scale: r }];
    },
    isFullscreen: function () { return !!document.fullscreenElement; },
  };
  function op(name, args) {
    if (host.events === "sse" && localReads[name]) return Promise.resolve(localReads[name]());
    return postJson("/__ksrn/window/" + name, args);
  }
  if (host.events === "sse")
    addEventListener("resize", function () { deliver("__ksrn-resized", localReads.innerSize()); });

  function songOp(name) {
    return function (args) { return postJson("/__ksrn/songs/" + name, args); };
  }

  window.__KSRN_SHELL__ = {
    label: label,
    invoke: function (name, args) {
      if (args && (args.body instanceof Uint8Array || args.body instanceof Blob)) {
        var headers = Object.assign({ "Content-Type": "application/octet-stream" }, args.headers || {});
        // WebKit does not deliver a blob body to a custom scheme (the request never completes): the desktop host
        // gets the bytes of the blob, one chunk at a time.
        if (host.events === "push" && args.body instanceof Blob)
          return args.body.arrayBuffer().then(function (b) { return post("/__ksrn/invoke/" + name, new Uint8Array(b), headers); });
        return post("/__ksrn/invoke/" + name, args.body, headers);
      }
      return postJson("/__ksrn/invoke/" + name, args);
    },
    listen: listen,
    started: function () {
      if (!starting) return;
      starting = false;
      for (var event in held) held[event].forEach(function (payload) { dispatch(event, payload); });
      held = {};
    },
    onHostGone: function (cb) { return listen("__ksrn-host-gone", cb); },
    __deliver: deliver,
    window: {
      setTitle: function (title) { return op("setTitle", { title: String(title) }); },
      setFullscreen: function (on) { return op("setFullscreen", { on: !!on }); },
      isFullscreen: function () { return op("isFullscreen"); },
      minimize: function () { return op("minimize"); },
      toggleMaximize: function () { return op("toggleMaximize"); },
      center: function () { return op("center"); },
      setAlwaysOnTop: function (on) { return op("setAlwaysOnTop", { on: !!on }); },
      setSize: function (width, height) { return op("setSize", { width: width, height: height }); },
      setPosition: function (x, y) { return op("setPosition", { x: x, y: y }); },
      innerSize: function () { return op("innerSize"); },
      outerPosition: function () { return op("outerPosition"); },
      scaleFactor: function () { return op("scaleFactor"); },
      monitors: function () { return op("monitors"); },
      close: function () { return op("close"); },
      // A browser tab cannot be minimised, maximised or moved by its page.
      canArrange: host.events !== "sse",
      onMoved: function (cb) { return listen("__ksrn-moved", cb); },
      onResized: function (cb) { return listen("__ksrn-resized", cb); },
    },
    dialog: {
      message: function (title, message, buttons) {
        return postJson("/__ksrn/dialog/message", { title: title, message: message, buttons: buttons || ["OK"] });
      },
      open: function (options) { return postJson("/__ksrn/dialog/open", options || {}); },
      save: function (options) { return postJson("/__ksrn/dialog/save", options || {}); },
      // The host has no file dialog of its own to show: the page shows one, browsing with listFolder.
      inPage: !!host.pageDialogs,
      listFolder: function (path, extensions) {
        return postJson("/__ksrn/dialog/folder", { path: path, extensions: extensions || [] });
      },
    },
    // WebKitGTK's WebCodecs audio ends the web process in AudioData.copyTo: the desktop window's page must not
    // read decoded audio that way.
    webCodecsAudio: host.webCodecsAudio !== false,
    songs: host.songs
      ? { play: songOp("play"), pause: songOp("pause"), seek: songOp("seek"), close: songOp("close"), state: songOp("state") }
      : undefined,
  };
})(HOST_CONFIG);
)JS";

}  // namespace

// The result has to run before the page's own scripts, because they reach the host through the
// object it sets. A second run in the same page returns at once and keeps the first object with
// its listeners. The label comes from the address: a path ending in /mini.html is "mini", any
// other page is "main", and only "main" holds events back until started. The text depends on the
// two arguments alone, so a page reload gets the same script, and a browser page then takes its
// token from the tab's session storage if the address no longer carries it.
std::string shell_script(ShellEvents events, bool page_dialogs) {
  // Each call fills in its own copy of the constant template. Two orders inside the template
  // matter when it is edited. If ticks 1, 2 and 3 and then another event arrive in one burst, tick
  // 1 posts a single channel message, 2 and 3 replace the waiting payload, the other event first
  // hands over tick 3 and then goes out itself, and the channel message finds nothing left to do.
  // And started clears its flag before it dispatches the held events, since dispatch would
  // otherwise hold them again instead of calling the listeners; each kind holds at most 64, and
  // later ones are dropped.
  std::string script(kScript);
  // The first part leaves its brace open and the second closes it, with or without pageDialogs: a
  // browser host with page dialogs gets {"events":"sse","pageDialogs":true}, a desktop host
  // without them {"events":"push","songs":true,"webCodecsAudio":false}. A key left out reads as
  // undefined in the script, so each default follows from how it is tested there: no songs means
  // no song players, no pageDialogs means inPage is false, but a missing webCodecsAudio counts as
  // true, which is why the desktop text has to say false. The std::string around the first choice
  // is needed because two plain character pointers cannot be added.
  const std::string config = std::string(events == ShellEvents::ServerSent ? R"({"events":"sse")" : R"({"events":"push","songs":true,"webCodecsAudio":false)") +
                             (page_dialogs ? R"(,"pageDialogs":true})" : "}");
  // The placeholder is the argument of the call that ends the template, so searching from the back
  // finds it at once, and a mention of the same word higher up in the script would stay untouched.
  // The 11 is the length of HOST_CONFIG and has to change with the name. For a browser host the
  // last line turns from })(HOST_CONFIG); into })({"events":"sse"});, so the configuration is an
  // object literal in the code and needs no parsing. If the placeholder were missing, replace
  // would throw std::out_of_range.
  script.replace(script.rfind("HOST_CONFIG"), 11, config);
  return script;
}

}  // namespace ksrn
