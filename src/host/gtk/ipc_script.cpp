// The page-side IPC object, injected into the main frame before any other script.
#include <random>

#include <fmt/format.h>

#include "host/gtk/gtk_app.h"

namespace ornel::host::gtk {
namespace {

// JSON calls travel as script messages whose reply is the JSON text of {ok, value|error};
// a bytes reply names a buffer that the page then fetches from the IPC scheme. Calls whose
// arguments are bytes travel as a POST to the IPC scheme. The token marks calls of this page's own
// injected object: frames that did not receive it cannot call. Where the program's web-process
// extension put its object into the main frame (before any script of the page ran), bytes
// both ways travel through it as memory files instead, named in the script message.
constexpr std::string_view kIpcScriptTemplate = R"JS((function () {
  "use strict";
  if (window.__ORNEL_IPC__) return;
  var token = "@TOKEN@";
  var ext = window.__ornelWebExt;
  var extPut = ext && typeof ext.put === "function" ? ext.put : null;
  var extTake = ext && typeof ext.take === "function" ? ext.take : null;
  var DV = typeof DataView === "function" ? DataView : null;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.ornelIpc;
  var post = channel ? channel.postMessage.bind(channel) : null;
  var fetchFn = window.fetch.bind(window);
  var U8 = Uint8Array, AB = ArrayBuffer, isView = ArrayBuffer.isView;
  var parse = JSON.parse, stringify = JSON.stringify;
  var hasOwn = Object.prototype.hasOwnProperty;
  function headersOf(options) {
    var out = {};
    var h = options && options.headers;
    if (!h) return out;
    if (typeof Headers !== "undefined" && h instanceof Headers) {
      h.forEach(function (v, k) { out[String(k).toLowerCase()] = String(v); });
    } else {
      for (var k in h) if (hasOwn.call(h, k)) out[String(k).toLowerCase()] = String(h[k]);
    }
    return out;
  }
  function settle(reply) {
    var r = parse(reply);
    if (!r.ok) throw r.error;
    if (typeof r.extBytes === "string" && extTake) return extTake(token, r.extBytes);
    if (typeof r.bytes !== "string") return r.value;
    // A bytes reply waits in the program until this fetch takes it.
    return fetchFn("@SCHEME@://localhost/__reply/" + r.bytes, {
      method: "GET", headers: { "x-ornel-ipc-token": token }, cache: "no-store"
    }).then(function (res) {
      if (res.status !== 200) return res.text().then(function (t) { throw t; });
      return res.arrayBuffer().then(function (b) { return new U8(b); });
    });
  }
  // Long texts in a call's arguments (a document as Base64) travel as bytes too.
  var kLongText = 1048576;
  function moveLongTexts(args) {
    if (!extPut || !args || typeof args !== "object" || Array.isArray(args)) return null;
    var copy = null, texts = null;
    for (var k in args) {
      if (!hasOwn.call(args, k) || typeof args[k] !== "string" || args[k].length < kLongText) continue;
      if (!copy) {
        copy = {}; texts = {};
        for (var j in args) if (hasOwn.call(args, j)) copy[j] = args[j];
      }
      texts[k] = extPut(token, args[k]);
      copy[k] = "";
    }
    return copy ? { args: copy, texts: texts } : null;
  }
  function invoke(cmd, args, options) {
    cmd = String(cmd);
    var headers = headersOf(options);
    var bytes = args instanceof AB || isView(args);
    if (bytes && post && extPut && !(DV && args instanceof DV)) {
      var body;
      try { body = extPut(token, args); } catch (e) { return Promise.reject(String(e && e.message || e)); }
      return post(stringify({ token: token, cmd: cmd, args: {}, headers: headers, body: body, ext: true })).then(settle);
    }
    if (bytes) {
      headers["x-ornel-ipc-token"] = token;
      return fetchFn("@SCHEME@://localhost/" + encodeURIComponent(cmd), {
        method: "POST", body: args, headers: headers, cache: "no-store"
      }).then(function (res) {
        var type = res.headers.get("content-type") || "";
        if (res.status !== 200) return res.text().then(function (t) { throw t; });
        if (type.indexOf("application/octet-stream") === 0) {
          return res.arrayBuffer().then(function (b) { return new U8(b); });
        }
        return res.text().then(function (t) { return parse(t); });
      });
    }
    if (!post) return Promise.reject("IPC channel not available");
    var moved = null;
    try { moved = moveLongTexts(args); } catch (e) { return Promise.reject(String(e && e.message || e)); }
    var message = stringify(moved
      ? { token: token, cmd: cmd, args: moved.args, headers: headers, texts: moved.texts, ext: true }
      : { token: token, cmd: cmd, args: args === undefined ? {} : args, headers: headers, ext: !!extTake });
    return post(message).then(settle);
  }
  Object.defineProperty(window, "__ORNEL_IPC__", {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();
)JS";

}  // namespace

std::string ipc_script(std::string_view token) {
  std::string out(kIpcScriptTemplate);
  auto replace = [&out](std::string_view from, std::string_view to) {
    const auto pos = out.find(from);
    if (pos != std::string::npos) out.replace(pos, from.size(), to);
  };
  replace("@TOKEN@", token);
  replace("@SCHEME@", kIpcScheme);
  replace("@SCHEME@", kIpcScheme);
  return out;
}

std::string random_token() {
  std::random_device device;
  std::string out;
  for (int i = 0; i < 4; ++i) out += fmt::format("{:08x}", device());
  return out;
}

}  // namespace ornel::host::gtk
