// Diagnostic page reports, injected only when ORNEL_HTTPS_LOG is set: every error, unhandled
// rejection and console.error, the first text of the page when it is ready, and a snapshot
// 3 s and 8 s later, each sent as one no-cors request to the diagnostic endpoint.
(function () {
  "use strict";
  var endpoint = "__ORNEL_HTTPS_LOG_ENDPOINT__";
  function send(kind, detail) {
    try {
      var text = kind + " " + location.pathname + " " + detail;
      var url = endpoint + (endpoint.indexOf("?") >= 0 ? "&" : "?") + "d=" + encodeURIComponent(text);
      fetch(url, { mode: "no-cors" }).catch(function () {});
    } catch (e) {}
  }
  function bodyText(limit) {
    if (!document.body) return null;
    return (document.body.innerText || document.body.textContent || "").replace(/\s+/g, " ").slice(0, limit);
  }
  function describe(value) {
    if (value && value.stack) return String(value.stack);
    try {
      return String(value);
    } catch (e) {
      return "";
    }
  }
  window.addEventListener(
    "error",
    function (event) {
      var target = event.target || {};
      var file = event.filename || target.src || target.href || "";
      var line = event.lineno === undefined || event.lineno === null ? "" : event.lineno;
      send("error", (event.message || "") + " @ " + file + ":" + line);
    },
    true
  );
  window.addEventListener("unhandledrejection", function (event) {
    var reason = event.reason;
    var detail = reason && reason.stack ? reason.stack : reason && reason.message ? reason.message : String(reason);
    send("rejection", detail);
  });
  var original = console.error;
  console.error = function () {
    var parts = [];
    for (var i = 0; i < arguments.length; i++) parts.push(describe(arguments[i]));
    send("console", parts.join(" ").slice(0, 800));
    return original.apply(console, arguments);
  };
  document.addEventListener("DOMContentLoaded", function () {
    send("ready", bodyText(120) || "");
  });
  [3000, 8000].forEach(function (delay) {
    setTimeout(function () {
      var body = document.body;
      send(
        "dopo " + delay + "ms",
        JSON.stringify({
          text: bodyText(160),
          nodes: body ? body.getElementsByTagName("*").length : 0,
          next: typeof window.next,
          flight: typeof self.__next_f !== "undefined",
          online: navigator.onLine,
          scripts: document.scripts.length,
        })
      );
    }, delay);
  });
})();
