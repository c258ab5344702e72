// The tutorials window's keyboard script in a bare JavaScript context with a small stand-in
// for the gallery page: list items, a search field, the player, the framework's IPC.
// ORNEL_PAGES_DIR names the folder of the page scripts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const PAGES = process.env.ORNEL_PAGES_DIR;
assert.ok(PAGES, 'ORNEL_PAGES_DIR must name the pages folder');
const SOURCE = fs.readFileSync(path.join(PAGES, 'tutorials_keys.js'), 'utf8');

function element(tagName, doc, { classes = [], value = '' } = {}) {
  const set = new Set(classes);
  const el = {
    tagName, value, isContentEditable: false, clicks: 0, scrolled: 0,
    classList: { contains: (c) => set.has(c) },
    focus() { doc.activeElement = el; },
    click() { el.clicks++; },
    scrollIntoView() { el.scrolled++; },
  };
  return el;
}

// A gallery of `count` items (the one at `current` marked is-current), a search field and a video.
function gallery({ count = 3, current = -1, ipc = true, closeFails = false } = {}) {
  const listeners = {};
  const sent = [];
  const doc = { activeElement: null, fullscreenElement: null };
  doc.body = element('BODY', doc);
  doc.activeElement = doc.body;
  const items = Array.from({ length: count }, (_, i) =>
    element('BUTTON', doc, { classes: i === current ? ['tutorials-item', 'is-current'] : ['tutorials-item'] }));
  const search = element('INPUT', doc);
  const video = element('VIDEO', doc);
  video.paused = true;
  video.play = () => { video.paused = false; return Promise.resolve(); };
  video.pause = () => { video.paused = true; };
  doc.querySelectorAll = (sel) => (sel === '.tutorials-list .tutorials-item' ? items : []);
  doc.querySelector = (sel) => (sel === '.tutorials-player video' ? video : null);
  const context = { Promise, Array, Math, document: doc, closed: 0 };
  context.window = context;
  context.addEventListener = (type, f) => { (listeners[type] ||= []).push(f); };
  context.close = () => { context.closed++; };
  if (ipc) {
    context.__ORNEL_IPC__ = {
      invoke(cmd, args) {
        sent.push({ cmd, args });
        return closeFails ? Promise.reject(new Error('not allowed')) : Promise.resolve(null);
      },
    };
  }
  vm.createContext(context);
  vm.runInContext(SOURCE, context);
  vm.runInContext(SOURCE, context);  // a second injection does nothing
  function press(key, type = 'keydown', mods = {}) {
    const e = { key, defaultPrevented: false, altKey: false, ctrlKey: false, metaKey: false, isComposing: false, ...mods };
    e.preventDefault = () => { e.defaultPrevented = true; };
    for (const f of listeners[type] || []) f(e);
    return e.defaultPrevented;
  }
  return { context, doc, items, search, video, sent, press, listeners };
}

test('escape closes the window through close_window, else window.close', async () => {
  const g = gallery();
  assert.equal(g.listeners.keydown.length, 1);
  assert.equal(g.press('Escape'), true);
  assert.equal(JSON.stringify(g.sent), JSON.stringify([{ cmd: 'close_window', args: {} }]));
  assert.equal(g.context.closed, 0);

  const refused = gallery({ closeFails: true });
  refused.press('Escape');
  await new Promise((r) => setImmediate(r));
  assert.equal(refused.context.closed, 1);

  const bare = gallery({ ipc: false });
  bare.press('Escape');
  assert.equal(bare.context.closed, 1);
});

test('escape is left to the page in full screen and in a search field that holds text', () => {
  const g = gallery();
  g.search.value = 'firma';
  g.search.focus();
  assert.equal(g.press('Escape'), false);
  g.search.value = '';
  assert.equal(g.press('Escape'), true);
  const full = gallery();
  full.doc.fullscreenElement = full.video;
  assert.equal(full.press('Escape'), false);
  assert.equal(full.press('Escape', 'keydown', { ctrlKey: true }), false);
  assert.equal(full.sent.length, 0);
});

test('the arrows move through the list, from the current item, clamped', () => {
  const g = gallery({ current: 1 });
  assert.equal(g.press('ArrowDown'), true);
  assert.equal(g.doc.activeElement, g.items[2]);
  g.press('ArrowDown');
  assert.equal(g.doc.activeElement, g.items[2]);
  g.press('ArrowUp');
  g.press('ArrowUp');
  g.press('ArrowUp');
  assert.equal(g.doc.activeElement, g.items[0]);
  assert.ok(g.items[0].scrolled > 0);

  const none = gallery();
  none.press('ArrowDown');
  assert.equal(none.doc.activeElement, none.items[0]);
  none.search.focus();
  assert.equal(none.press('ArrowUp'), false);
  assert.equal(gallery({ count: 0 }).press('ArrowDown'), false);
});

test('enter plays, picks the first result from the search field and leaves other items alone', () => {
  const g = gallery({ current: 0 });
  g.search.focus();
  assert.equal(g.press('Enter'), true);
  assert.equal(g.items[0].clicks, 1);
  assert.equal(g.doc.activeElement, g.items[0]);
  assert.equal(g.press('Enter'), true);  // on the current item: play
  assert.equal(g.video.paused, false);
  g.items[1].focus();
  assert.equal(g.press('Enter'), false);  // the page starts another video itself
});

test('space plays and pauses, also swallowed on release, but not in a text field or on the video', () => {
  const g = gallery();
  assert.equal(g.press(' '), true);
  assert.equal(g.video.paused, false);
  assert.equal(g.press(' ', 'keyup'), true);
  g.press(' ');
  assert.equal(g.video.paused, true);
  g.search.focus();
  assert.equal(g.press(' '), false);
  g.video.focus();
  assert.equal(g.press(' '), false);
  assert.equal(g.press(' ', 'keyup'), false);
});
