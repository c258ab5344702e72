// Injected into every page of every editor window, at document start and again after each
// load: the page's only way to the shell, and the shell's way into the page. Every block that
// must run once per page is guarded by a flag on window, set before the block's work.
(function () {
  "use strict";
  var w = window;

  function swallow(fn) {
    try {
      return fn();
    } catch (e) {
      return undefined;
    }
  }

  // 1. Invoke wrapper.
  if (typeof w.__ornelInvoke !== "function") {
    w.__ornelInvoke = function (command, args, options) {
      var pub = w.__ORNEL__ && w.__ORNEL__.core && w.__ORNEL__.core.invoke;
      if (typeof pub === "function") return pub(command, args, options);
      var ipc = w.__ORNEL_IPC__;
      if (ipc && typeof ipc.invoke === "function") return ipc.invoke(command, args, options);
      return Promise.reject("IPC della shell desktop non disponibile in questa pagina");
    };
  }
  var invoke = function (command, args, options) {
    try {
      return Promise.resolve(w.__ornelInvoke(command, args, options));
    } catch (e) {
      return Promise.reject(e);
    }
  };

  // 2. Editor API accessor: the editor assigns its API object when it mounts (and again
  // when it adds methods); every assignment hides the archive ribbon tab and tells the
  // editor the connectivity.
  (function () {
    var current = w.__ORNEL_EDITOR__;
    var hiddenWith = null;
    function hideRibbon(api) {
      if (api && typeof api.setHiddenRibbonTabs === "function" && api.setHiddenRibbonTabs !== hiddenWith) {
        hiddenWith = api.setHiddenRibbonTabs;
        swallow(function () { api.setHiddenRibbonTabs(["archivio"]); });
      }
    }
    swallow(function () {
      Object.defineProperty(w, "__ORNEL_EDITOR__", {
        configurable: true,
        enumerable: true,
        get: function () { return current; },
        set: function (value) {
          current = value;
          hideRibbon(value);
          if (typeof w.__ornelConnectivityTellEditor === "function") {
            swallow(function () { w.__ornelConnectivityTellEditor(); });
          }
        },
      });
    });
    hideRibbon(current);
  })();

  if (!w.__ORNEL_DESKTOP__ || typeof w.__ORNEL_DESKTOP__ !== "object") w.__ORNEL_DESKTOP__ = {};
  var desktop = w.__ORNEL_DESKTOP__;

  // 3. Connectivity.
  if (!w.__ornelConnectivityWired) {
    w.__ornelConnectivityWired = true;
    var last = null;
    w.__ornelConnectivityTellEditor = function () {
      var api = w.__ORNEL_EDITOR__;
      if (last && api && typeof api.setConnectivity === "function") {
        swallow(function () { api.setConnectivity(last); });
      }
    };
    w.__ornelConnectivity = function (state) {
      if (!state || typeof state.online !== "boolean") return;
      var changed = !last || last.online !== state.online;
      last = { online: state.online, source: state.source };
      w.__ORNEL_DESKTOP__.connectivity = last;
      if (!changed) return;
      swallow(function () { w.dispatchEvent(new CustomEvent("ornel-desktop-connectivity", { detail: last })); });
      swallow(function () { w.dispatchEvent(new Event(last.online ? "ornel-desktop-online" : "ornel-desktop-offline")); });
      w.__ornelConnectivityTellEditor();
    };
    swallow(function () {
      Object.defineProperty(desktop, "onLine", {
        configurable: true,
        enumerable: true,
        get: function () {
          var c = w.__ORNEL_DESKTOP__.connectivity;
          return c && typeof c.online === "boolean" ? c.online : navigator.onLine;
        },
      });
    });
    var recheck = function () {
      invoke("connectivity_state").then(function (state) {
        if (state) w.__ornelConnectivity(state);
      }, function () {});
    };
    recheck();
    w.addEventListener("online", recheck);
    w.addEventListener("offline", recheck);
  }

  // 4. Editor language.
  w.__ornelEditorLanguage = function (code) {
    var wanted = code === "auto" ? null : code;
    var before = swallow(function () { return w.localStorage.getItem("ornel-ui-language-v1"); });
    swallow(function () {
      if (wanted === null) w.localStorage.removeItem("ornel-ui-language-v1");
      else w.localStorage.setItem("ornel-ui-language-v1", wanted);
    });
    var api = w.__ORNEL_EDITOR__;
    if (api && typeof api.setUiLanguage === "function") {
      swallow(function () { api.setUiLanguage(code); });
      return "setUiLanguage";
    }
    var locale = wanted;
    if (locale === null) {
      locale = "en";
      var langs = [].concat(navigator.languages || [], [navigator.language]);
      for (var i = 0; i < langs.length; i++) {
        var primary = String(langs[i] || "").toLowerCase().split("-")[0];
        if (["it", "en", "fr", "de", "es", "pt"].indexOf(primary) >= 0) {
          locale = primary;
          break;
        }
      }
    }
    var root = document.getElementById("__next") || (document.body && document.body.firstElementChild);
    var fiber = null;
    if (root) {
      for (var key in root) {
        if (key.indexOf("__reactContainer") === 0 || key.indexOf("__reactFiber") === 0) {
          fiber = root[key];
          break;
        }
      }
    }
    if (!fiber) {
      var stored = wanted === null ? null : wanted;
      return before === stored ? "gia' impostata" : "impostata per il prossimo avvio";
    }
    var count = 0;
    var seen = new Set();
    var queue = [fiber];
    while (queue.length) {
      var f = queue.shift();
      if (!f || typeof f !== "object" || seen.has(f)) continue;
      seen.add(f);
      var props = f.memoizedProps;
      var value = props && props.value;
      if (value && typeof value === "object" && typeof value.setLocale === "function" &&
          typeof value.t === "function" && value.locale !== locale) {
        swallow(function () { value.setLocale(locale); });
        count++;
      }
      queue.push(f.child, f.sibling, f["return"]);
    }
    return "setLocale su " + count;
  };
  invoke("editor_language").then(function (code) {
    if (code !== null && code !== undefined) w.__ornelEditorLanguage(code);
  }, function () {});

  // 5. The desktop API.
  var pdfFilters = [{ name: "PDF", extensions: ["pdf"] }];
  function dialog(kind, options) {
    var global = w.__ORNEL__ && w.__ORNEL__.dialog;
    if (global && typeof global[kind] === "function") return Promise.resolve(global[kind](options));
    return invoke("plugin:dialog|" + kind, { options: options });
  }
  function asBool(v) { return v === true; }
  Object.assign(desktop, {
    isShell: true,
    isDesktopShell: function () {
      return invoke("is_desktop_shell").then(null, function () {
        return { shell: "ornel-desktop", platform: navigator.platform, editor_url: location.href, settings: null };
      });
    },
    getFileIcon: function (path, size) { return invoke("get_file_icon", { path: path, size: size }); },
    getFileThumbnail: function (path, width, height) {
      return invoke("get_file_thumbnail", { path: path, width: width, height: height });
    },
    previewFile: function (path) { return invoke("preview_file", { path: path }); },
    openFilePath: function (path) { return invoke("open_file_path", { path: path }); },
    loadOpenFile: function (path) { return invoke("load_open_file", { path: path }); },
    reloadForUpdate: function () { return invoke("run_menu_command", { id: "help.update" }); },
    takePendingOpenPath: function () { return invoke("take_pending_open_path"); },
    getThumbnailLogging: function () { return invoke("get_thumbnail_logging"); },
    setThumbnailLogging: function (enabled) { return invoke("set_thumbnail_logging", { enabled: !!enabled }); },
    openFileDialog: function () {
      return dialog("open", { multiple: false, directory: false, filters: pdfFilters });
    },
    saveFileDialog: function (suggestedName) {
      return dialog("save", { defaultPath: suggestedName || "document.pdf", filters: pdfFilters });
    },
    saveFilePath: function (path, base64) { return invoke("save_file_path", { path: path, base64: base64 }); },
    saveFileAs: function (path, base64) { return invoke("save_file_as", { path: path, base64: base64 }); },
    closeWindow: function () { return invoke("close_window"); },
    debugLog: function (message) { return invoke("debug_log", { message: String(message) }); },
    addRecentDocument: function (id, name) {
      return invoke("add_recent_document", { id: String(id), name: name === undefined || name === null ? "" : String(name) });
    },
    setCloseGuard: function (enabled) { return invoke("set_close_guard", { enabled: !!enabled }); },
    setHandledCommands: function (ids) { return invoke("set_handled_commands", { ids: ids ? Array.from(ids) : [] }); },
    setSignedIn: function (signedIn) { return invoke("set_signed_in", { signedIn: !!signedIn }); },
    runMenuCommand: function (id) { return invoke("run_menu_command", { id: String(id) }); },
    setWindowTitle: function (title) { return invoke("set_window_title", { title: title }); },
    setMenuState: function (state) {
      state = state || {};
      if (typeof w.__ornelZoomHasDoc === "function") swallow(function () { w.__ornelZoomHasDoc(!!state.hasDoc); });
      var opt = function (v) { return typeof v === "boolean" ? v : null; };
      return invoke("update_menu", {
        hasDoc: !!state.hasDoc, isDirty: !!state.isDirty, canUndo: !!state.canUndo, canRedo: !!state.canRedo,
        canCut: opt(state.canCut), canCopy: opt(state.canCopy), canPaste: opt(state.canPaste),
      }).then(null, function () { return invoke("set_menu_state", { update: state }); });
    },
  });

  // 6. The editor behaves as an installed application and never offers to install itself.
  swallow(function () { w.sessionStorage.setItem("pwa-install-dismissed", "1"); });
  swallow(function () { w.sessionStorage.setItem("editor-pwa-banner-dismissed", "1"); });
  if (!w.__ornelInstallPromptWired) {
    w.__ornelInstallPromptWired = true;
    w.addEventListener("beforeinstallprompt", function (e) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }, true);
  }
  swallow(function () {
    var real = w.__ornelRealMatchMedia || w.matchMedia;
    w.__ornelRealMatchMedia = real;
    w.matchMedia = function (query) {
      if (/display-mode:\s*standalone/i.test(String(query))) {
        // The real list answers everything but `matches`; its methods keep their own receiver.
        var answer = real.call(w, query);
        var pass = function (name) {
          return function () { return answer[name].apply(answer, arguments); };
        };
        return {
          matches: true,
          media: answer.media,
          onchange: null,
          addListener: pass("addListener"),
          removeListener: pass("removeListener"),
          addEventListener: pass("addEventListener"),
          removeEventListener: pass("removeEventListener"),
          dispatchEvent: pass("dispatchEvent"),
        };
      }
      return real.call(w, query);
    };
  });

  // 7. File delivery.
  function toBytes(answer) {
    if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
    if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
    if (Array.isArray(answer)) return Uint8Array.from(answer);
    return null;
  }
  function fileInput() {
    var inputs = document.querySelectorAll('input[type="file"]');
    for (var i = 0; i < inputs.length; i++) {
      if (String(inputs[i].accept || "").indexOf("pdf") >= 0) return inputs[i];
    }
    return inputs.length ? inputs[0] : null;
  }
  function deliver(file, path) {
    if (typeof w.__ornelZoomOnOpen === "function") swallow(function () { w.__ornelZoomOnOpen(); });
    w.__ORNEL_DESKTOP_PENDING_FILE__ = file;
    w.__ORNEL_DESKTOP_CURRENT_PATH__ = path || null;
    var detail = { file: file, path: path || null };
    swallow(function () { w.dispatchEvent(new CustomEvent("ornel-desktop-open-file", { detail: detail })); });
    var started = Date.now();
    (function attempt() {
      var done = false;
      try {
        var input = fileInput();
        if (input) {
          var dt = new DataTransfer();
          dt.items.add(file);
          input.files = dt.files;
          input.dispatchEvent(new Event("change", { bubbles: true }));
          done = true;
        }
      } catch (e) {
        done = false;
      }
      if (done) {
        swallow(function () { w.dispatchEvent(new CustomEvent("ornel-desktop-open-file", { detail: detail })); });
        return;
      }
      if (Date.now() - started > 60000) return;
      setTimeout(attempt, 250);
    })();
  }
  w.__ornelOpenFromPath = async function (notice) {
    if (!notice || !notice.path) return;
    try {
      var answer = await invoke("load_open_file", { path: notice.path });
      var bytes = toBytes(answer);
      if (!bytes || !bytes.length) return;
      var file = new File([bytes], notice.name || "document.pdf", { type: notice.mime || "application/pdf" });
      deliver(file, notice.path);
    } catch (e) {
      console.warn("[ornel-desktop] apertura file non riuscita", e);
    }
  };
  if (!w.__ornelPendingAsked) {
    w.__ornelPendingAsked = true;
    invoke("take_pending_open_path").then(function (notice) {
      if (notice) w.__ornelOpenFromPath(notice);
    }, function () {});
  }

  // 8. Keyboard shortcuts: the native menu's accelerators do not reach the shell while the
  // webview has the focus, so the page forwards them.
  if (!w.__ornelShortcutsWired) {
    w.__ornelShortcutsWired = true;
    var shortcuts = {
      "ctrl+p": "file.print", "ctrl+s": "file.save", "ctrl+shift+s": "file.saveAs", "ctrl+w": "file.close",
      "ctrl+g": "view.goToPage", "ctrl+[": "view.back", "ctrl+]": "view.forward",
      "ctrl++": "view.zoomIn", "ctrl+shift++": "view.zoomIn", "ctrl+=": "view.zoomIn", "ctrl+-": "view.zoomOut",
      "ctrl+0": "view.fitPage", "ctrl+9": "view.fitWidth", "ctrl+o": "file.openLocal",
      "ctrl+shift+o": "file.openNew", "ctrl+,": "edit.preferences", "ctrl+shift+w": "window.close",
      "ctrl+1": "view.tab.home", "ctrl+2": "view.tab.annota", "ctrl+3": "view.tab.pagina",
      "ctrl+4": "view.tab.inserisci", "ctrl+5": "view.tab.sicurezza", "ctrl+6": "view.tab.visualizza",
      "ctrl+7": "view.tab.converti", "ctrl+8": "view.tab.anonimizza",
    };
    w.addEventListener("keydown", function (e) {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      var key = /^Digit[0-9]$/.test(e.code || "") ? e.code.charAt(5) : String(e.key || "").toLowerCase();
      var combo = "ctrl+" + (e.shiftKey ? "shift+" : "") + key;
      var id = shortcuts[combo];
      if (!id) return;
      e.preventDefault();
      e.stopPropagation();
      invoke("run_menu_command", { id: id });
    }, true);
  }

  // 9. Text focus: the shell enables the clipboard items from it.
  if (!w.__ornelTextFocusWired) {
    w.__ornelTextFocusWired = true;
    var reported = null;
    var textTypes = ["text", "search", "email", "url", "tel", "password", "number"];
    var isTextField = function (el) {
      if (!el || el === document.body) return false;
      if (el.isContentEditable) return true;
      if (el.tagName === "TEXTAREA") return !el.readOnly && !el.disabled;
      if (el.tagName === "INPUT") {
        var type = String(el.getAttribute("type") || "text").toLowerCase();
        return textTypes.indexOf(type) >= 0 && !el.readOnly && !el.disabled;
      }
      return false;
    };
    var report = function () {
      var focused = isTextField(document.activeElement);
      if (focused === reported) return;
      reported = focused;
      invoke("set_text_focus", { focused: focused }).then(null, function () { reported = null; });
    };
    document.addEventListener("focusin", report, true);
    document.addEventListener("focusout", function () { setTimeout(report, 0); }, true);
    report();
  }

  // 10. Account: from the web service's access-token cookie.
  if (!w.__ornelAccountWired) {
    w.__ornelAccountWired = true;
    var payload = function () {
      var cookies = String(document.cookie || "").split(";");
      var names = ["riduzedu-access", "stack-access"];
      for (var n = 0; n < names.length; n++) {
        for (var i = 0; i < cookies.length; i++) {
          var c = cookies[i].trim();
          if (c.indexOf(names[n] + "=") !== 0) continue;
          var raw = swallow(function () { return decodeURIComponent(c.substring(names[n].length + 1)); });
          if (raw === undefined) continue;
          var values = swallow(function () { return JSON.parse(raw); });
          if (values === undefined) values = [raw];
          if (!Array.isArray(values)) values = [values];
          for (var k = 0; k < values.length; k++) {
            var parts = typeof values[k] === "string" ? values[k].split(".") : [];
            if (parts.length !== 3) continue;
            var claims = swallow(function () {
              var b64 = parts[1].replace(/-/g, "+").replace(/_/g, "/");
              while (b64.length % 4) b64 += "=";
              var bin = atob(b64);
              var bytes = new Uint8Array(bin.length);
              for (var j = 0; j < bin.length; j++) bytes[j] = bin.charCodeAt(j);
              return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
            });
            if (claims && claims.sub !== undefined) return claims;
          }
        }
      }
      return null;
    };
    w.__ornelAccountEmail = function () {
      var p = payload();
      return p && p.email && p.is_anonymous !== true ? String(p.email) : null;
    };
    w.__ornelAccountInfo = function () {
      var p = payload();
      var signedIn = !!p && p.is_anonymous !== true;
      return JSON.stringify({ signedIn: signedIn, email: signedIn && p.email ? String(p.email) : null });
    };
  }

  // Helpers of the blocks below.
  function noop() {}
  function errorText(e) {
    if (e && typeof e === "object" && typeof e.message === "string") return e.message;
    return String(e);
  }
  function node(tag, style, text) {
    var el = document.createElement(tag);
    if (style) el.style.cssText = style;
    if (text !== undefined && text !== null) el.textContent = String(text);
    return el;
  }
  function icon(paths) {
    var ns = "http://www.w3.org/2000/svg";
    var svg = document.createElementNS(ns, "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("width", "16");
    svg.setAttribute("height", "16");
    svg.setAttribute("fill", "none");
    svg.setAttribute("stroke", "currentColor");
    svg.setAttribute("stroke-width", "2");
    svg.setAttribute("aria-hidden", "true");
    for (var i = 0; i < paths.length; i++) {
      var p = document.createElementNS(ns, "path");
      p.setAttribute("d", paths[i]);
      svg.appendChild(p);
    }
    return svg;
  }
  var FONT = "font-family:inherit;font-size:13px;line-height:1.4;box-sizing:border-box;";
  var BUTTON = "font:inherit;cursor:pointer;border-radius:4px;padding:4px 12px;border:1px solid #ced4da;background:#fff;color:#212529;";
  var CLOSE = "font:inherit;font-size:16px;line-height:1;cursor:pointer;border:0;background:none;color:#6c757d;padding:0 2px;";
  // Panel and zoom commands that the script sends to the editor itself carry this mark, so
  // that the listeners below tell them from the user's menu choices.
  function ownCommand(id) {
    swallow(function () {
      var ev = new CustomEvent("ornel-desktop-command", { detail: id });
      ev.__ornelOwn = true;
      w.dispatchEvent(ev);
    });
  }
  function isEditorPath() {
    var p = location.pathname;
    return p === "/editor" || p.indexOf("/editor/") === 0 || p.indexOf("/ornel/editor") === 0;
  }
  var isApple = /Mac|iPhone|iPad|iPod/i.test(navigator.platform || "");

  // 11a. Console capture: the last lines of the console, for support requests.
  if (!w.__ornelConsoleWired) {
    w.__ornelConsoleWired = true;
    (function () {
      var MAX_LINES = 1000;
      var MAX_LINE = 2000;
      var lines = [];
      var show = function (v) {
        if (v instanceof Error || Object.prototype.toString.call(v) === "[object Error]") {
          return v.stack ? String(v.stack) : v.name + ": " + v.message;
        }
        if (typeof v === "string") return v;
        var json;
        try {
          json = JSON.stringify(v);
        } catch (e) {
          json = undefined;
        }
        return json === undefined ? String(v) : json;
      };
      var add = function (level, text) {
        try {
          if (text.length > MAX_LINE) text = text.substring(0, MAX_LINE) + "\u2026";
          lines.push(new Date().toISOString() + " " + level + " " + text);
          if (lines.length > MAX_LINES) lines.splice(0, lines.length - MAX_LINES);
        } catch (e) {
          // The capture never disturbs the page.
        }
      };
      var record = function (level, args) {
        var text;
        try {
          text = Array.prototype.map.call(args, show).join(" ");
        } catch (e) {
          text = "(non leggibile)";
        }
        add(level, text);
      };
      w.__ornelConsoleText = function () { return lines.join("\n"); };

      ["log", "info", "warn", "error", "debug"].forEach(function (name) {
        var found = console[name];
        if (typeof found !== "function") return;
        // Layers: the method found first, then every function assigned since. A re-entry from
        // a layer (a wrapping tool calling what it read, which is the wrapper) goes one down.
        var layers = [found];
        var depth = 0;
        var wrapper = function () {
          if (depth === 0) record(name.toUpperCase(), arguments);
          var index = layers.length - 1 - depth;
          if (index < 0) return undefined;
          depth++;
          try {
            return layers[index].apply(this, arguments);
          } finally {
            depth--;
          }
        };
        try {
          Object.defineProperty(console, name, {
            configurable: true,
            enumerable: true,
            get: function () { return wrapper; },
            set: function (fn) {
              if (fn === wrapper) {
                if (layers.length > 1) layers.pop();
              } else if (typeof fn === "function") {
                layers.push(fn);
              }
            },
          });
        } catch (e) {
          swallow(function () { console[name] = wrapper; });
        }
      });

      w.addEventListener("error", function (e) {
        // A resource that failed to load (an image, a script file) fires a plain error event
        // at its element: that is no uncaught exception.
        if (!e || (e.target && e.target !== w)) return;
        var text = String(e.message) + " @ " + String(e.filename) + ":" + String(e.lineno);
        var stack = swallow(function () { return e.error && e.error.stack; });
        if (stack) text += "\n" + String(stack);
        add("UNCAUGHT", text);
      }, true);
      w.addEventListener("unhandledrejection", function (e) {
        record("REJECTION", [e ? e.reason : undefined]);
      });
    })();
  }

  // 11b. Navigation history between pages, the go-to-page prompt and the editor's search.
  if (!w.__ornelNavWired) {
    w.__ornelNavWired = true;
    (function () {
      var HISTORY_MAX = 50;
      var SETTLE_MS = 2000;
      var back = [];
      var forward = [];
      var indicator = null;
      var pending = null;
      var pendingTimer = null;

      var readIndicator = function (el) {
        var m = /(\d+)\s*\/\s*(\d+)/.exec(el.textContent || "");
        return m ? { page: parseInt(m[1], 10), count: parseInt(m[2], 10) } : null;
      };
      var isIndicator = function (el) {
        if (el.childElementCount !== 0 || !readIndicator(el)) return false;
        var r = el.getBoundingClientRect();
        if (!(r.width > 0 || r.height > 0)) return false;
        return r.top > w.innerHeight - 60;
      };
      var current = function () {
        if (indicator && indicator.isConnected) {
          var cached = readIndicator(indicator);
          if (cached) return cached;
        }
        indicator = null;
        var all = document.querySelectorAll("span, div");
        for (var i = 0; i < all.length; i++) {
          if (isIndicator(all[i])) {
            indicator = all[i];
            return readIndicator(indicator);
          }
        }
        return null;
      };
      var show = function (n) {
        var pages = document.querySelectorAll("[data-page-content]");
        var el = pages[n - 1];
        if (!el) return false;
        if (typeof el.scrollIntoView === "function") el.scrollIntoView({ block: "start" });
        return true;
      };
      var push = function (stack, page) {
        if (stack.length && stack[stack.length - 1] === page) return;
        stack.push(page);
        if (stack.length > HISTORY_MAX) stack.splice(0, stack.length - HISTORY_MAX);
      };
      var endPending = function () {
        pending = null;
        if (pendingTimer !== null) clearInterval(pendingTimer);
        pendingTimer = null;
      };
      var watchPending = function () {
        if (!pending) return endPending();
        var now = current();
        if (now && now.page !== pending.page) {
          push(back, pending.page);
          forward.length = 0;
          endPending();
        } else if (Date.now() - pending.at >= SETTLE_MS) {
          endPending();
        }
      };
      document.addEventListener("pointerdown", function (e) {
        var target = e.target;
        if (!target || typeof target.closest !== "function") return;
        var jump = target.closest('[class*="_sidebar"]') ||
          ((e.ctrlKey || e.metaKey) && target.closest("[data-page-content]"));
        if (!jump) return;
        var now = current();
        if (!now) return;
        pending = { page: now.page, at: Date.now() };
        if (pendingTimer === null) pendingTimer = setInterval(watchPending, 200);
      }, true);

      var step = function (from, to) {
        var taken = from.pop();
        if (taken === undefined) return;
        var now = current();
        if (!now) return;
        push(to, now.page);
        endPending();
        show(taken);
      };
      var goTo = function (n) {
        var now = current();
        n = Number(n);
        if (!now || !Number.isInteger(n) || n < 1 || n > now.count) return false;
        if (n !== now.page) {
          push(back, now.page);
          forward.length = 0;
        }
        endPending();
        return show(n);
      };
      var prompt = function (texts) {
        texts = texts || {};
        var now = current();
        if (!now || document.getElementById("ornel-goto") || !document.body) return;
        var overlay = node("div", FONT + "position:fixed;inset:0;z-index:2147483002;background:rgba(0,0,0,.25);");
        overlay.id = "ornel-goto";
        var box = node("div", "position:absolute;top:18vh;left:50%;transform:translateX(-50%);min-width:300px;" +
          "background:#fff;color:#212529;border-radius:8px;padding:16px 18px;box-shadow:0 8px 28px rgba(0,0,0,.25);");
        box.setAttribute("role", "dialog");
        box.setAttribute("aria-modal", "true");
        var title = node("div", "font-weight:600;font-size:15px;margin-bottom:10px;", texts.title);
        var label = node("label", "display:block;margin-bottom:6px;",
          String(texts.label === undefined ? "" : texts.label).replace("{n}", function () { return String(now.count); }));
        var field = node("input", "font:inherit;width:100%;padding:5px 8px;border:1px solid #ced4da;border-radius:4px;outline:none;");
        field.type = "number";
        field.min = "1";
        field.max = String(now.count);
        field.value = String(now.page);
        label.appendChild(field);
        var row = node("div", "display:flex;justify-content:flex-end;gap:8px;margin-top:14px;");
        var cancel = node("button", BUTTON, texts.cancel);
        var ok = node("button", BUTTON + "background:#0078d4;border-color:#0078d4;color:#fff;", texts.ok);
        cancel.type = "button";
        ok.type = "button";
        row.appendChild(cancel);
        row.appendChild(ok);
        box.appendChild(title);
        box.appendChild(label);
        box.appendChild(row);
        overlay.appendChild(box);
        var close = function () { overlay.remove(); };
        var confirm = function () {
          var text = String(field.value).trim();
          var n = text === "" ? NaN : Number(text);
          if (Number.isInteger(n) && n >= 1 && n <= now.count) {
            close();
            goTo(n);
          } else {
            field.style.borderColor = "#c62828";
            swallow(function () { field.select(); });
          }
        };
        ok.addEventListener("click", confirm);
        cancel.addEventListener("click", close);
        overlay.addEventListener("pointerdown", function (e) { if (e.target === overlay) close(); });
        overlay.addEventListener("keydown", function (e) {
          if (e.key === "Enter") {
            e.preventDefault();
            e.stopPropagation();
            confirm();
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            close();
          }
        });
        document.body.appendChild(overlay);
        swallow(function () {
          field.focus();
          field.select();
        });
      };
      var find = function () {
        var target = document.activeElement || document.body;
        if (!target) return;
        target.dispatchEvent(new KeyboardEvent("keydown", {
          key: "f", code: "KeyF", ctrlKey: !isApple, metaKey: isApple, bubbles: true, cancelable: true,
        }));
      };
      w.__ornelNav = {
        back: function () { step(back, forward); },
        forward: function () { step(forward, back); },
        goTo: goTo,
        prompt: prompt,
        find: find,
        state: function () {
          return { page: current(), back: back.slice(), forward: forward.slice() };
        },
      };

      // Alt+Left and Alt+Right would take the webview back out of the editor.
      if (!isApple) {
        w.addEventListener("keydown", function (e) {
          if (!e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
          var id = e.key === "ArrowLeft" ? "view.back" : e.key === "ArrowRight" ? "view.forward" : null;
          if (!id) return;
          e.preventDefault();
          e.stopPropagation();
          invoke("run_menu_command", { id: id }).then(null, noop);
        }, true);
      }
    })();
  }

  // 11c. Links that the editor opens as a separate browsing context go to the system browser.
  if (!w.__ornelExternalLinksWired) {
    w.__ornelExternalLinksWired = true;
    (function () {
      var realOpen = w.open;
      w.open = function (url, target, features) {
        if (url !== undefined && url !== null && String(url) !== "" && /noopener|noreferrer/i.test(String(features || ""))) {
          var absolute = swallow(function () { return new URL(String(url), location.href).href; });
          if (absolute) {
            invoke("open_external", { url: absolute }).then(null, noop);
            return null;
          }
        }
        return typeof realOpen === "function" ? realOpen.apply(w, arguments) : null;
      };
    })();
  }

  // 11d. Download cards.
  if (!w.__ornelDownloadsWired) {
    w.__ornelDownloadsWired = true;
    (function () {
      var STAY_MS = 10000;
      w.__ornelDownloadNotice = function (notice) {
        if (!notice || !document.body) return;
        var texts = notice.texts || {};
        var stack = document.getElementById("ornel-download-stack");
        if (!stack) {
          stack = node("div", FONT + "position:fixed;right:16px;bottom:48px;z-index:2147483001;display:flex;" +
            "flex-direction:column;gap:8px;max-width:380px;pointer-events:none;");
          stack.id = "ornel-download-stack";
          document.body.appendChild(stack);
        }
        var card = node("div", "pointer-events:auto;background:#fff;color:#212529;border:1px solid #dee2e6;" +
          "border-left:4px solid " + (notice.ok ? "#2e7d32" : "#c62828") + ";border-radius:6px;padding:8px 10px;" +
          "box-shadow:0 4px 14px rgba(0,0,0,.15);min-width:240px;max-width:380px;");
        card.setAttribute("role", "status");
        var timer = null;
        var remove = function () {
          if (timer !== null) clearTimeout(timer);
          timer = null;
          card.remove();
        };
        var head = node("div", "display:flex;align-items:center;gap:8px;");
        head.appendChild(node("div", "flex:1;font-weight:600;", notice.ok ? texts.done : texts.failed));
        var closeButton = node("button", CLOSE, "\u00d7");
        closeButton.type = "button";
        closeButton.title = String(texts.close === undefined ? "" : texts.close);
        closeButton.setAttribute("aria-label", closeButton.title);
        closeButton.addEventListener("click", remove);
        head.appendChild(closeButton);
        card.appendChild(head);
        var body = node("div", "display:flex;align-items:center;gap:6px;margin-top:4px;");
        var ellipsis = "flex:1;min-width:0;overflow:hidden;text-overflow:ellipsis;white-space:nowrap;";
        var name = notice.name === undefined || notice.name === null ? "" : String(notice.name);
        if (notice.ok && notice.path) {
          var path = String(notice.path);
          var link = node("a", ellipsis + "color:#0078d4;text-decoration:underline;cursor:pointer;", name);
          link.href = "#";
          link.title = String(texts.open === undefined ? "" : texts.open);
          link.addEventListener("click", function (e) {
            e.preventDefault();
            invoke("open_download", { path: path }).then(null, noop);
            remove();
          });
          var folder = node("button", CLOSE + "display:flex;");
          folder.type = "button";
          folder.title = String(texts.reveal === undefined ? "" : texts.reveal);
          folder.setAttribute("aria-label", folder.title);
          folder.appendChild(icon(["M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"]));
          folder.addEventListener("click", function () {
            invoke("reveal_download", { path: path }).then(null, noop);
            remove();
          });
          body.appendChild(link);
          body.appendChild(folder);
        } else {
          body.appendChild(node("span", ellipsis, name));
        }
        card.appendChild(body);
        card.addEventListener("mouseenter", function () {
          if (timer !== null) clearTimeout(timer);
          timer = null;
        });
        card.addEventListener("mouseleave", function () {
          if (timer !== null) clearTimeout(timer);
          timer = setTimeout(remove, STAY_MS);
        });
        stack.appendChild(card);
        timer = setTimeout(remove, STAY_MS);
      };
    })();
  }

  // 11e. Side panels: the editor forgets them, the shell remembers them.
  if (!w.__ornelPanelsWired) {
    w.__ornelPanelsWired = true;
    (function () {
      var USER_MS = 1500;
      var MAX_RESTORES = 2;
      var ASK_MS = 3000;
      var sides = {
        left: { name: "sidebar", command: "view.toggleLeftPane", seen: null, restores: 0, userAt: -Infinity },
        right: { name: "propPane", command: "view.toggleProperties", seen: null, restores: 0, userAt: -Infinity },
      };
      var keys = ["left", "right"];
      var saved = null;
      var askedAt = null;
      var checkTimer = null;

      var stateOf = function (side) {
        var el = document.querySelector('[class*="_' + side.name + 'Expanded"], [class*="_' + side.name + 'Collapsed"]');
        if (!el) return null;
        return String(el.getAttribute("class") || "").indexOf("_" + side.name + "Expanded") >= 0;
      };
      var asFlag = function (v) { return typeof v === "boolean" ? v : null; };
      var ask = function () {
        if (askedAt !== null && Date.now() - askedAt < ASK_MS) return;
        var at = Date.now();
        askedAt = at;
        invoke("panel_preferences").then(function (prefs) {
          if (askedAt === at) askedAt = null;
          if (saved) return;
          saved = { left: asFlag(prefs && prefs.left), right: asFlag(prefs && prefs.right) };
          schedule();
        }, function () {
          if (askedAt === at) askedAt = null;
        });
      };
      var check = function () {
        if (!saved) {
          ask();
          return;
        }
        var compact = w.__ornelCompact === true;
        var changed = false;
        var save = false;
        keys.forEach(function (key) {
          var side = sides[key];
          var now = stateOf(side);
          if (now === side.seen) return;
          var before = side.seen;
          side.seen = now;
          changed = true;
          var wanted = compact ? false : saved[key];
          if (now === null || now === wanted) side.restores = 0;
          if (now !== null && Date.now() - side.userAt <= USER_MS) {
            if (!compact) {
              saved[key] = now;
              save = true;
            }
            return;
          }
          if (before === null && now !== null && typeof wanted === "boolean" && now !== wanted &&
              side.restores < MAX_RESTORES) {
            side.restores++;
            ownCommand(side.command);
          }
        });
        if (changed) {
          invoke("report_panels", { left: sides.left.seen, right: sides.right.seen, save: save }).then(null, noop);
        }
      };
      var schedule = function () {
        if (checkTimer !== null) return;
        checkTimer = setTimeout(function () {
          checkTimer = null;
          check();
        }, 50);
      };
      var attach = function () {
        if (!document.documentElement) {
          setTimeout(attach, 50);
          return;
        }
        new MutationObserver(schedule).observe(document.documentElement, {
          childList: true, subtree: true, attributes: true, attributeFilter: ["class"],
        });
        schedule();
      };
      attach();

      document.addEventListener("pointerdown", function (e) {
        var target = e.target;
        if (!target || typeof target.closest !== "function") return;
        keys.forEach(function (key) {
          if (target.closest('[class*="_' + sides[key].name + '"]')) sides[key].userAt = Date.now();
        });
      }, true);
      w.addEventListener("ornel-desktop-command", function (e) {
        if (e.__ornelOwn) return;
        keys.forEach(function (key) {
          if (e.detail === sides[key].command) sides[key].userAt = Date.now();
        });
      });

      w.__ornelPanelsFit = function (compact) {
        keys.forEach(function (key) {
          var side = sides[key];
          var now = stateOf(side);
          if (now === null) return;
          var wanted = compact ? false : saved && typeof saved[key] === "boolean" ? saved[key] : now;
          if (now !== wanted) ownCommand(side.command);
        });
      };
    })();
  }

  // 11f. Application update card.
  if (!w.__ornelAppUpdateWired) {
    w.__ornelAppUpdateWired = true;
    (function () {
      var show = function (offer) {
        var texts = offer.texts || {};
        var text = function (key) { return texts[key] === undefined || texts[key] === null ? "" : String(texts[key]); };
        var card = node("div", FONT + "position:fixed;right:16px;bottom:48px;z-index:2147483002;width:340px;" +
          "background:#fff;color:#212529;border:1px solid #dee2e6;border-left:4px solid #0078d4;border-radius:6px;" +
          "padding:10px 12px;box-shadow:0 4px 14px rgba(0,0,0,.15);");
        card.id = "ornel-app-update";
        card.setAttribute("role", "dialog");
        card.setAttribute("aria-live", "polite");
        var remove = function () { card.remove(); };
        var head = node("div", "display:flex;align-items:center;gap:8px;color:#0078d4;");
        head.appendChild(icon(["M12 3v12", "M7 10l5 5 5-5", "M5 21h14"]));
        head.appendChild(node("div", "flex:1;font-weight:600;color:#212529;", text("title")));
        var closeButton = node("button", CLOSE, "\u00d7");
        closeButton.type = "button";
        closeButton.title = text("close");
        closeButton.setAttribute("aria-label", text("close"));
        closeButton.addEventListener("click", remove);
        head.appendChild(closeButton);
        var message = node("div", "margin:6px 0 10px;", text("question"));
        var row = node("div", "display:flex;justify-content:flex-end;gap:8px;");
        var later = node("button", BUTTON, text("later"));
        var install = node("button", BUTTON + "background:#0078d4;border-color:#0078d4;color:#fff;", text("install"));
        later.type = "button";
        install.type = "button";
        later.addEventListener("click", remove);
        install.addEventListener("click", function () {
          later.disabled = true;
          install.disabled = true;
          install.style.opacity = "0.6";
          message.textContent = text("downloading");
          invoke("install_app_update").then(function () {
            message.textContent = text("started");
            var done = node("button", BUTTON, text("close"));
            done.type = "button";
            done.addEventListener("click", remove);
            row.textContent = "";
            row.appendChild(done);
          }, function (e) {
            var reason = errorText(e);
            message.textContent = text("failed").replace("{}", function () { return reason; });
            later.disabled = false;
            install.disabled = false;
            install.style.opacity = "";
          });
        });
        row.appendChild(later);
        row.appendChild(install);
        card.appendChild(head);
        card.appendChild(message);
        card.appendChild(row);
        document.body.appendChild(card);
      };
      w.__ornelAppUpdateCheck = function () {
        if (!document.body) {
          setTimeout(w.__ornelAppUpdateCheck, 500);
          return;
        }
        invoke("app_update_offer").then(function (offer) {
          if (!offer || typeof offer !== "object" || !document.body || document.getElementById("ornel-app-update")) return;
          show(offer);
        }, noop);
      };
      w.__ornelAppUpdateCheck();
    })();
  }

  // 11g. The one-time offer of the video tutorials, in the editor only.
  if (!w.__ornelTutorialsWired) {
    w.__ornelTutorialsWired = true;
    (function () {
      if (location.pathname.indexOf("/editor") !== 0) return;
      var show = function (t) {
        if (document.getElementById("ornel-tutorials-notice")) return;
        var text = function (key) { return t[key] === undefined || t[key] === null ? "" : String(t[key]); };
        var card = node("div", FONT + "position:fixed;top:64px;right:16px;z-index:2147483002;width:340px;" +
          "background:#fff;color:#212529;border:1px solid #dee2e6;border-left:4px solid #3b5bdb;border-radius:6px;" +
          "padding:10px 12px;box-shadow:0 4px 14px rgba(0,0,0,.15);opacity:0;transition:opacity .25s;");
        card.id = "ornel-tutorials-notice";
        card.setAttribute("role", "dialog");
        card.setAttribute("aria-live", "polite");
        var answered = false;
        var answer = function (open) {
          if (answered) return;
          answered = true;
          card.style.opacity = "0";
          setTimeout(function () { card.remove(); }, 250);
          invoke("tutorials_offer_answer", { open: open }).then(null, noop);
        };
        var head = node("div", "display:flex;align-items:center;gap:8px;color:#3b5bdb;");
        head.appendChild(icon(["M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20z", "M10 8l6 4-6 4z"]));
        head.appendChild(node("div", "flex:1;font-weight:600;color:#212529;", text("title")));
        var closeButton = node("button", CLOSE, "\u00d7");
        closeButton.type = "button";
        closeButton.title = text("close");
        closeButton.setAttribute("aria-label", text("close"));
        closeButton.addEventListener("click", function () { answer(false); });
        head.appendChild(closeButton);
        var row = node("div", "display:flex;justify-content:flex-end;gap:8px;");
        var later = node("button", BUTTON, text("later"));
        var open = node("button", BUTTON + "background:#3b5bdb;border-color:#3b5bdb;color:#fff;", text("open"));
        later.type = "button";
        open.type = "button";
        later.addEventListener("click", function () { answer(false); });
        open.addEventListener("click", function () { answer(true); });
        row.appendChild(later);
        row.appendChild(open);
        card.appendChild(head);
        card.appendChild(node("div", "margin:6px 0 10px;", text("text")));
        card.appendChild(row);
        document.body.appendChild(card);
        setTimeout(function () { card.style.opacity = "1"; }, 20);
      };
      var ask = function () {
        if (!document.body) {
          setTimeout(ask, 1000);
          return;
        }
        invoke("tutorials_offer").then(function (t) {
          if (t && typeof t === "object" && document.body) show(t);
        }, noop);
      };
      setTimeout(ask, 6000);
    })();
  }

  // 11h. Zoom: the user's choice is remembered by the shell and applied to opened documents.
  if (!w.__ornelZoomWired) {
    w.__ornelZoomWired = true;
    (function () {
      var scale = null;
      var reportTimer = null;
      var openTimer = null;
      var hadDoc = false;
      var slider = function () { return document.querySelector("input.status-bar-zoom-slider"); };
      var sliderPercent = function () {
        var s = slider();
        if (!s) return null;
        var v = parseFloat(s.value);
        return isFinite(v) ? v : null;
      };
      var gesture = function (mode) {
        if (reportTimer !== null) clearTimeout(reportTimer);
        reportTimer = setTimeout(function () {
          reportTimer = null;
          var percent = mode === "zoom" ? sliderPercent() : null;
          if (mode === "zoom") scale = percent === null ? null : { mode: "percent", percent: percent };
          else scale = { mode: mode };
          if (w.__ornelCompact === true && mode !== "fitWidth") w.__ornelCompactUserZoom = true;
          invoke("report_zoom", { mode: mode, percent: percent }).then(null, noop);
        }, mode === "zoom" ? 500 : 250);
      };
      var setSlider = function (percent) {
        var s = slider();
        if (!s || sliderPercent() === percent) return;
        var setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        setter.call(s, String(percent));
        s.dispatchEvent(new Event("input", { bubbles: true }));
        s.dispatchEvent(new Event("change", { bubbles: true }));
      };
      var apply = function (s) {
        if (w.__ornelCompact === true) {
          ownCommand("view.fitWidth");
          return;
        }
        if (!s) return;
        if (s.mode === "fitWidth") ownCommand("view.fitWidth");
        else if (s.mode === "percent") swallow(function () { setSlider(s.percent); });
        else if (s.mode === "fitPage" && sliderPercent() !== 100) ownCommand("view.fitPage");
      };
      var asScale = function (z) {
        if (!z || typeof z !== "object") return null;
        if (z.mode === "fitPage" || z.mode === "fitWidth") return { mode: z.mode };
        if (z.mode === "percent" && typeof z.percent === "number" && isFinite(z.percent)) {
          return { mode: "percent", percent: z.percent };
        }
        return null;
      };

      document.addEventListener("click", function (e) {
        if (!e.isTrusted || !e.target || typeof e.target.closest !== "function") return;
        var button = e.target.closest("button");
        if (!button) return;
        var has = function (el, name) { return !!(el && el.querySelector("svg." + name)); };
        if (has(button, "lucide-maximize")) gesture("fitPage");
        else if (has(button, "lucide-columns-2")) {
          if (has(button.parentElement, "lucide-maximize")) gesture("fitWidth");
        } else if (has(button, "lucide-zoom-in") || has(button, "lucide-zoom-out")) gesture("zoom");
        else if ((has(button, "lucide-plus") || has(button, "lucide-minus")) && button.closest(".status-bar-zoom")) {
          gesture("zoom");
        }
      }, true);
      var onControl = function (e) {
        var t = e.target;
        if (!e.isTrusted || !t || !t.classList) return;
        if (t.classList.contains("status-bar-zoom-slider") || t.classList.contains("status-bar-zoom-select-native")) {
          gesture("zoom");
        }
      };
      document.addEventListener("input", onControl, true);
      document.addEventListener("change", onControl, true);
      w.addEventListener("wheel", function (e) {
        if (e.isTrusted && e.ctrlKey) gesture("zoom");
      }, { capture: true, passive: true });
      w.addEventListener("touchmove", function (e) {
        if (e.isTrusted && e.touches && e.touches.length > 1) gesture("zoom");
      }, { capture: true, passive: true });
      // On window and capturing, as the shortcut forwarding, which stops the event there.
      w.addEventListener("keydown", function (e) {
        if (!e.isTrusted || !(e.ctrlKey || e.metaKey) || e.altKey) return;
        if (e.key === "+" || e.key === "=" || e.key === "-" || e.code === "NumpadAdd" || e.code === "NumpadSubtract") {
          gesture("zoom");
        }
      }, true);
      w.addEventListener("ornel-desktop-command", function (e) {
        if (e.__ornelOwn) return;
        var mode = { "view.fitPage": "fitPage", "view.fitWidth": "fitWidth", "view.zoomIn": "zoom", "view.zoomOut": "zoom" }[e.detail];
        if (mode) gesture(mode);
      });

      w.__ornelZoomFit = function () { ownCommand("view.fitWidth"); };
      w.__ornelZoomRestore = function () { apply(scale || { mode: "fitPage" }); };
      w.__ornelZoomOnOpen = function () {
        if (openTimer !== null) clearInterval(openTimer);
        var started = Date.now();
        var since = null;
        openTimer = setInterval(function () {
          var now = Date.now();
          if (slider() && document.querySelector("[data-pageidx]")) {
            if (since === null) since = now;
            if (now - since >= 400) {
              clearInterval(openTimer);
              openTimer = null;
              invoke("zoom_on_open").then(function (z) {
                var s = asScale(z);
                if (!s) return;
                scale = s;
                apply(s);
              }, noop);
              return;
            }
          } else {
            since = null;
          }
          if (now - started >= 20000) {
            clearInterval(openTimer);
            openTimer = null;
          }
        }, 100);
      };
      w.__ornelZoomHasDoc = function (hasDoc) {
        var before = hadDoc;
        hadDoc = !!hasDoc;
        if (hadDoc && !before) w.__ornelZoomOnOpen();
      };
    })();
  }

  // 11i. Compact layout in narrow windows: panels closed, pages fitted to the width.
  if (!w.__ornelCompactWired) {
    w.__ornelCompactWired = true;
    (function () {
      var COMPACT_PX = 960;
      var resizeTimer = null;
      var fitTimer = null;
      w.__ornelCompact = false;
      w.__ornelCompactUserZoom = false;
      var call = function (name, arg) {
        if (typeof w[name] === "function") swallow(function () { w[name](arg); });
      };
      var update = function () {
        var width = w.innerWidth;
        var compact = width > 0 && width < COMPACT_PX;
        if (compact === w.__ornelCompact) {
          if (compact && !w.__ornelCompactUserZoom) call("__ornelZoomFit");
          return;
        }
        var userChose = w.__ornelCompactUserZoom === true;
        w.__ornelCompactUserZoom = false;
        w.__ornelCompact = compact;
        call("__ornelPanelsFit", compact);
        if (fitTimer !== null) clearTimeout(fitTimer);
        fitTimer = setTimeout(function () {
          fitTimer = null;
          if (!document.querySelector("[data-pageidx]")) return;
          if (compact) call("__ornelZoomFit");
          else if (!userChose) call("__ornelZoomRestore");
        }, 350);
      };
      w.addEventListener("resize", function () {
        if (resizeTimer !== null) clearTimeout(resizeTimer);
        resizeTimer = setTimeout(function () {
          resizeTimer = null;
          update();
        }, 150);
      });
      update();
    })();
  }

  // 11j. The bar that offers a newer version of the editor (from its service worker).
  if (!w.__ornelUpdateBanner) {
    w.__ornelUpdateBanner = true;
    (function () {
      var BUILT_IN = {
        it: { updateAvailable: "\u00c8 disponibile un aggiornamento dell'editor.", updateNow: "Riavvia ora", updateLater: "Dopo" },
        en: { updateAvailable: "A new version of the editor is available.", updateNow: "Restart now", updateLater: "Later" },
      };
      var reloadNow = function () { location.reload(); };
      var update = function (buttons) {
        var worker = w.__ornelSwWaiting;
        var container = navigator.serviceWorker;
        if (!worker || !container) {
          reloadNow();
          return;
        }
        buttons.forEach(function (b) { b.disabled = true; });
        var done = false;
        var reload = function () {
          if (done) return;
          done = true;
          reloadNow();
        };
        var finished = function () { return worker.state === "activated" || worker.state === "redundant"; };
        if (finished()) {
          reload();
          return;
        }
        swallow(function () {
          worker.addEventListener("statechange", function () { if (finished()) reload(); });
        });
        swallow(function () { container.addEventListener("controllerchange", reload); });
        setTimeout(reload, 30000);
        if (worker.state === "installed") {
          try {
            worker.postMessage({ type: "SKIP_WAITING" });
          } catch (e) {
            reload();
          }
        }
      };
      var show = function (texts) {
        if (!document.body || document.getElementById("ornel-update-banner")) return;
        var bar = node("div", FONT + "position:fixed;top:0;left:0;right:0;height:40px;z-index:2147483000;display:flex;" +
          "align-items:center;justify-content:center;gap:12px;padding:0 12px;background:#fff8e1;" +
          "border-bottom:1px solid #ffe082;color:#5d4037;");
        bar.id = "ornel-update-banner";
        bar.setAttribute("role", "status");
        var now = node("button", BUTTON + "background:#f57f17;border-color:#f57f17;color:#fff;", texts.updateNow);
        var later = node("button", BUTTON + "background:transparent;border-color:#f57f17;color:#5d4037;", texts.updateLater);
        now.type = "button";
        later.type = "button";
        later.addEventListener("click", function () { bar.remove(); });
        now.addEventListener("click", function () { update([now, later]); });
        bar.appendChild(node("span", "", texts.updateAvailable));
        bar.appendChild(now);
        bar.appendChild(later);
        document.body.appendChild(bar);
      };
      w.addEventListener("ornel-desktop-update-available", function () {
        if (document.getElementById("ornel-update-banner")) return;
        var lang = String((document.documentElement && document.documentElement.lang) || navigator.language || "it");
        lang = lang.toLowerCase().indexOf("it") === 0 ? "it" : "en";
        var texts = Object.assign({}, BUILT_IN[lang]);
        var done = function () { show(texts); };
        if (typeof fetch !== "function") {
          done();
          return;
        }
        fetch("/locales/" + lang + ".json").then(function (r) {
          return r.ok ? r.json() : null;
        }).then(function (locale) {
          var pwa = locale && locale.pwa;
          if (pwa && typeof pwa === "object") {
            Object.keys(texts).forEach(function (k) {
              if (typeof pwa[k] === "string") texts[k] = pwa[k];
            });
          }
        }).then(done, done);
      });
    })();
  }

  // 12. Build report, after the load of an https page.
  if (location.protocol === "https:" && document.readyState !== "loading") {
    swallow(function () {
      var text = "";
      for (var node = document.firstChild; node; node = node.nextSibling) {
        if (node.nodeType === 8) text += "<!--" + node.data + "-->";
      }
      var scripts = "";
      var all = document.scripts;
      for (var i = 0; i < all.length; i++) scripts += all[i].text || "";
      var at = scripts.indexOf("build-v-");
      if (at >= 0) text += scripts.substring(Math.max(0, at - 24), at + 64);
      invoke("report_build", { loadedHtml: text }).then(null, function () {});
    });
  }

  // 13. Service worker: the editor's offline copy.
  if (!w.__ornelServiceWorker && location.protocol === "https:" && document.readyState === "complete" &&
      isEditorPath() && navigator.serviceWorker &&
      (/Win/.test(navigator.platform || "") || /Win/.test(navigator.userAgent || ""))) {
    w.__ornelServiceWorker = true;
    swallow(function () {
      var container = navigator.serviceWorker;
      var reportCopy = function () {
        invoke("report_offline_copy", { available: !!container.controller }).then(null, noop);
      };
      reportCopy();
      container.addEventListener("controllerchange", reportCopy);
      var announced = [];
      var announce = function (worker) {
        if (announced.indexOf(worker) >= 0) return;
        announced.push(worker);
        w.__ornelSwWaiting = worker;
        swallow(function () {
          w.dispatchEvent(new CustomEvent("ornel-desktop-update-available", { detail: { source: "service-worker" } }));
        });
      };
      container.register("/editor-sw.js", { scope: "/editor" }).then(function (registration) {
        if (registration.waiting && container.controller) announce(registration.waiting);
        registration.addEventListener("updatefound", function () {
          var worker = registration.installing;
          if (!worker) return;
          worker.addEventListener("statechange", function () {
            if (worker.state === "installed" && container.controller) announce(worker);
          });
        });
      }, noop);
    });
  }

  // 14. Ready.
  swallow(function () { w.dispatchEvent(new CustomEvent("ornel-desktop-ready")); });

  // 15. Blank-page watch: an editor page that shows nothing after 20 s is reloaded, at most
  // once in 5 minutes for the webview session.
  if (!w.__ornelBlankWatch && location.protocol === "https:" && isEditorPath()) {
    w.__ornelBlankWatch = true;
    setTimeout(function () {
      var body = document.body;
      if (body) {
        var text = typeof body.innerText === "string" ? body.innerText : body.textContent;
        if (String(text || "").trim() !== "" || body.querySelector("img, svg, canvas")) return;
      }
      var KEY = "ornel-blank-reload";
      var last = Number(swallow(function () { return w.sessionStorage.getItem(KEY); }));
      var now = Date.now();
      if (last > 0 && now - last < 300000) return;
      // Without the record every reload would find the page blank again and reload for ever.
      var stamp = String(now);
      var recorded = swallow(function () {
        w.sessionStorage.setItem(KEY, stamp);
        return w.sessionStorage.getItem(KEY) === stamp;
      });
      if (!recorded) return;
      var reloaded = false;
      var reload = function () {
        if (reloaded) return;
        reloaded = true;
        location.reload();
      };
      invoke("debug_log", { message: "pagina dell'editor vuota dopo 20 s: ricarico" }).then(reload, reload);
      setTimeout(reload, 2000);
    }, 20000);
  }

  // 16. Editor version report, once per page, after the load.
  if (location.protocol === "https:" && document.readyState !== "loading" && !w.__ornelVersionAsked) {
    w.__ornelVersionAsked = true;
    fetch("/editor-sw.js", { cache: "no-store" }).then(function (r) {
      return r.ok ? r.text() : "";
    }).then(function (text) {
      var m = /CACHE_VERSION\s*=\s*["'`]([^"'`]*)["'`]/.exec(text || "");
      if (m) invoke("report_editor_version", { version: m[1] }).then(null, function () {});
    }, function () {});
    var tries = 0;
    var timer = setInterval(function () {
      tries++;
      var api = w.__ORNEL_EDITOR__;
      if (api && typeof api.getBuildInfo === "function") {
        clearInterval(timer);
        swallow(function () {
          var info = api.getBuildInfo() || {};
          var radaee = typeof api.getRadaeeVersion === "function" ? api.getRadaeeVersion() : null;
          invoke("report_editor_version", {
            version: info.version === undefined ? null : info.version,
            radaee: radaee === undefined ? null : radaee,
            buildTime: info.time === undefined ? null : info.time,
            buildId: info.id === undefined ? null : info.id,
          }).then(null, function () {});
        });
      } else if (tries >= 150) {
        clearInterval(timer);
      }
    }, 2000);
  }
})();
