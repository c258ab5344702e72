// Keys of the tutorials window over the video gallery: Escape closes the window, the arrows
// move through the list, Enter and Space play and pause. Runs once per page.
(function () {
  "use strict";
  if (window.__ornelTutorialsKeys) return;
  window.__ornelTutorialsKeys = true;

  function items() { return Array.prototype.slice.call(document.querySelectorAll(".tutorials-list .tutorials-item")); }
  function player() { return document.querySelector(".tutorials-player video"); }
  function isText(el) {
    return !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.isContentEditable === true);
  }
  function holdsText(el) {
    if (!isText(el)) return false;
    var v = el.isContentEditable ? el.textContent : el.value;
    return !!v && v.length > 0;
  }
  function closeWindow() {
    var ipc = window.__ORNEL_IPC__;
    if (ipc && typeof ipc.invoke === "function") {
      Promise.resolve(ipc.invoke("close_window", {})).catch(function () { window.close(); });
    } else {
      window.close();
    }
  }
  function play(video) {
    if (!video) return;
    try {
      var p = video.play();
      if (p && typeof p.catch === "function") p.catch(function () {});
    } catch (e) {}
  }
  function spaceApplies(active) {
    return !isText(active) && !(active && active.tagName === "VIDEO");
  }

  window.addEventListener("keydown", function (e) {
    if (e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || e.isComposing) return;
    var active = document.activeElement;
    var typing = isText(active);
    var list;
    if (e.key === "Escape") {
      if (document.fullscreenElement || (typing && holdsText(active))) return;
      e.preventDefault();
      closeWindow();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      list = items();
      if (list.length === 0 || (e.key === "ArrowUp" && typing)) return;
      e.preventDefault();
      var current = list.indexOf(active);
      if (current < 0) current = list.findIndex(function (el) { return el.classList.contains("is-current"); });
      var next = current < 0 ? 0 : current + (e.key === "ArrowDown" ? 1 : -1);
      next = Math.max(0, Math.min(list.length - 1, next));
      list[next].focus();
      list[next].scrollIntoView({ block: "nearest" });
    } else if (e.key === "Enter") {
      list = items();
      if (typing) {
        if (list.length === 0) return;
        e.preventDefault();
        list[0].click();
        list[0].focus();
        return;
      }
      if (list.indexOf(active) >= 0) {
        if (!active.classList.contains("is-current")) return;
      } else if (active && (active.tagName === "BUTTON" || active.tagName === "A")) {
        return;
      }
      e.preventDefault();
      play(player());
    } else if (e.key === " " && spaceApplies(active)) {
      e.preventDefault();
      var video = player();
      if (!video) return;
      if (video.paused) play(video); else video.pause();
    }
  });

  window.addEventListener("keyup", function (e) {
    if (e.key !== " " || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || e.isComposing) return;
    if (spaceApplies(document.activeElement)) e.preventDefault();
  });
})();
