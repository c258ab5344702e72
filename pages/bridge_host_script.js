// Host script of the hidden MCP editor window: runs the editor operations that the MCP server
// evaluates in the page and carries their files, progress and replies over the bridge
// commands. Evaluated at document start and after every load; installs once per page.
(function () {
  "use strict";
  var w = window;
  if (w.__ORNEL_MCP_HOST__) return;

  function invoke(command, args, options) {
    return new Promise(function (resolve, reject) {
      var checks = 0;
      (function attempt() {
        var ipc = w.__ORNEL_IPC__;
        if (ipc && typeof ipc.invoke === "function") {
          ipc.invoke(command, args, options).then(resolve, reject);
        } else if (++checks > 200) {
          reject(new Error("IPC del framework non disponibile"));
        } else {
          setTimeout(attempt, 50);
        }
      })();
    });
  }

  var active = {};

  w.__ORNEL_MCP_HOST__ = {
    protocol: 1,
    ready: function (info) {
      return invoke("mcp_ready", { info: info || {} });
    },
  };

  w.__ornelMcpCall = function (id, op, args) {
    var controller = new AbortController();
    active[id] = controller;
    var io = {
      signal: controller.signal,
      readInput: function (token) {
        return invoke("mcp_read_input", { call: id, token: String(token) }).then(function (bytes) {
          return bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
        });
      },
      writeOutput: function (name, bytes) {
        return invoke("mcp_write_output", bytes, {
          headers: { "x-ornel-call": String(id), "x-ornel-output": String(name) },
        });
      },
      progress: function (done, total, message) {
        return invoke("mcp_progress", {
          call: id,
          done: Number(done) || 0,
          total: total === null || total === undefined ? null : Number(total),
          message: message === null || message === undefined ? null : String(message),
        }).catch(function () {});
      },
    };
    Promise.resolve()
      .then(function () {
        var editor = w.__ORNEL_MCP__;
        if (!editor || typeof editor[op] !== "function") {
          var unsupported = new Error("operation not supported by this editor version: " + op);
          unsupported.code = "UNSUPPORTED";
          throw unsupported;
        }
        return editor[op](args, io);
      })
      .then(
        function (result) {
          return { call: id, ok: true, result: result === null || result === undefined ? null : result, error: null };
        },
        function (err) {
          return {
            call: id,
            ok: false,
            result: null,
            error: {
              code: err && err.code ? String(err.code) : "INTERNAL",
              message: err && err.message ? String(err.message) : String(err),
            },
          };
        }
      )
      .then(function (reply) {
        return invoke("mcp_reply", reply);
      })
      .catch(function () {})
      .then(function () {
        delete active[id];
      });
  };

  w.__ornelMcpCancel = function (id) {
    var controller = active[id];
    if (controller) controller.abort();
  };
})();
