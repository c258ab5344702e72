// The page-side shell script of the editor windows in a DOM: navigation history and the go-to
// prompt, external links, download cards, panels and zoom, compact layout, the notices, the
// console capture, the service worker and the blank-page watch. The framework's IPC object is
// scripted, and the page's timers and Date.now run on a clock of the test's own.
// ORNEL_PAGES_DIR names the folder of the page scripts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { JSDOM, VirtualConsole } from 'jsdom';

const require = createRequire(import.meta.url);
// jsdom marks events that a script dispatches as untrusted; the user's gestures are trusted.
const idl = require('jsdom/lib/jsdom/living/generated/utils.js');

const PAGES = process.env.ORNEL_PAGES_DIR;
assert.ok(PAGES, 'ORNEL_PAGES_DIR must name the pages folder');
const SOURCE = fs.readFileSync(path.join(PAGES, 'page_shell_script.js'), 'utf8');

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setImmediate(r));
};
const plain = (v) => JSON.parse(JSON.stringify(v));

// Timers and Date.now of one page, advanced only by tick().
function installClock(w) {
  let now = Date.UTC(2026, 0, 10, 9, 0, 0);
  let seq = 0;
  const timers = new Map();
  const add = (fn, ms, repeat, args) => {
    const delay = Math.max(0, Number(ms) || 0);
    timers.set(++seq, { fn: () => fn(...args), at: now + delay, every: repeat ? Math.max(1, delay) : 0 });
    return seq;
  };
  w.setTimeout = (fn, ms, ...args) => add(fn, ms, false, args);
  w.setInterval = (fn, ms, ...args) => add(fn, ms, true, args);
  w.clearTimeout = w.clearInterval = (id) => timers.delete(id);
  w.Date.now = () => now;
  return {
    get now() { return now; },
    pending: () => timers.size,
    async tick(ms) {
      await settle();
      const end = now + ms;
      for (;;) {
        let next = null;
        for (const [id, t] of timers) if (t.at <= end && (!next || t.at < next[1].at)) next = [id, t];
        if (!next) break;
        const [id, t] = next;
        now = t.at;
        if (t.every) t.at += t.every;
        else timers.delete(id);
        t.fn();
        await settle();
      }
      now = end;
      await settle();
    },
  };
}

// A page with the script evaluated as the shell does it: at document start and after the load.
// `replies` answers commands by name (a function of the arguments, or a value); a thrown error
// rejects the call. `sent` holds every command in order.
async function page({ url = 'https://editor.test/editor', html = '', lang = 'en', replies = {}, width = 1280,
  height = 800, platform = 'Win32', setup = () => {} } = {}) {
  const reloads = [];
  const vc = new VirtualConsole();
  vc.on('jsdomError', (e) => { if (/navigation/.test(e.message)) reloads.push(e); });
  const dom = new JSDOM(`<!DOCTYPE html><html lang="${lang}"><head></head><body>${html}</body></html>`,
    { url, runScripts: 'outside-only', virtualConsole: vc });
  const w = dom.window;
  const clock = installClock(w);
  w.innerWidth = width;
  w.innerHeight = height;
  Object.defineProperty(w.navigator, 'platform', { get: () => platform });
  w.fetch = () => Promise.reject(new TypeError('offline'));
  const opened = [];
  w.open = (...args) => { opened.push(args); return { fake: true }; };
  const sent = [];
  w.__ORNEL_IPC__ = {
    invoke(cmd, args) {
      sent.push({ cmd, args: plain(args === undefined ? null : args) });
      const r = replies[cmd];
      try {
        return Promise.resolve(typeof r === 'function' ? r(args) : r === undefined ? null : r);
      } catch (e) {
        return Promise.reject(e);
      }
    },
  };
  setup(w);
  w.eval(SOURCE);
  if (w.document.readyState !== 'complete') await new Promise((r) => w.addEventListener('load', r));
  w.eval(SOURCE);
  await settle();
  const calls = (cmd) => sent.filter((s) => s.cmd === cmd).map((s) => s.args);
  return { w, doc: w.document, clock, sent, calls, reloads, opened };
}

// Events the user makes (trusted) and those a script makes (untrusted).
function user(target, ev) {
  const impl = idl.implForWrapper(ev);
  impl.isTrusted = true;
  idl.implForWrapper(target)._dispatch(impl);
  return ev;
}
function press(w, el, init = {}) {
  el.dispatchEvent(new w.MouseEvent('pointerdown', { bubbles: true, cancelable: true, ...init }));
}
function key(w, target, init) {
  return user(target, new w.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
}
// The "ornel-desktop-command" events that reach the page, the script's own marked.
function commands(w) {
  const seen = [];
  w.addEventListener('ornel-desktop-command', (e) => seen.push((e.__ornelOwn ? 'own:' : '') + e.detail));
  return seen;
}

// An editor document: `count` pages, a page indicator in the status bar that follows the page
// scrolled into view, thumbnails in the left pane.
function documentPages(p, { count = 12, at = 1 } = {}) {
  const { w, doc } = p;
  const indicator = doc.createElement('span');
  indicator.getBoundingClientRect = () => ({ top: w.innerHeight - 30, bottom: w.innerHeight - 10, left: 0, right: 60, width: 60, height: 20 });
  const bar = doc.createElement('div');
  bar.className = 'status-bar';
  bar.appendChild(indicator);
  const sidebar = doc.createElement('div');
  sidebar.className = 'Layout_sidebarExpanded__x1';
  const scrolled = [];
  const pages = [];
  for (let i = 1; i <= count; i++) {
    const pg = doc.createElement('div');
    pg.setAttribute('data-page-content', '');
    pg.setAttribute('data-pageidx', String(i - 1));
    pg.scrollIntoView = (opts) => { scrolled.push({ page: i, opts: plain(opts) }); show(i); };
    pages.push(pg);
    const thumb = doc.createElement('div');
    thumb.className = 'thumb';
    sidebar.appendChild(thumb);
  }
  const show = (n) => { indicator.textContent = `${n} / ${count}`; };
  show(at);
  doc.body.append(sidebar, ...pages, bar);
  return { indicator, sidebar, thumbs: [...sidebar.children], pages, scrolled, show };
}

test('a jump from the thumbnails goes onto the back stack; back and forward walk it', async () => {
  const p = await page();
  const d = documentPages(p, { at: 3 });
  const nav = p.w.__ornelNav;

  press(p.w, d.thumbs[8]);
  await p.clock.tick(200);
  assert.deepEqual(plain(nav.state().back), [], 'nothing before the page changes');
  d.show(9);
  await p.clock.tick(200);
  assert.deepEqual(plain(nav.state()), { page: { page: 9, count: 12 }, back: [3], forward: [] });

  nav.back();
  assert.deepEqual(plain(nav.state()), { page: { page: 3, count: 12 }, back: [], forward: [9] });
  assert.deepEqual(d.scrolled.at(-1), { page: 3, opts: { block: 'start' } });
  nav.forward();
  assert.deepEqual(plain(nav.state()), { page: { page: 9, count: 12 }, back: [3], forward: [] });
  nav.forward();
  assert.equal(d.scrolled.length, 2, 'an empty stack goes nowhere');

  // A press in the sidebar that changes nothing within 2000 ms, and plain scrolling, add nothing.
  press(p.w, d.thumbs[1]);
  await p.clock.tick(2200);
  d.show(5);
  await p.clock.tick(400);
  assert.deepEqual(plain(nav.state().back), [3]);
  // Ctrl+press in a page (an internal link) counts; a plain press in a page does not.
  press(p.w, d.pages[4]);
  d.show(7);
  await p.clock.tick(400);
  assert.deepEqual(plain(nav.state().back), [3]);
  press(p.w, d.pages[6], { ctrlKey: true });
  d.show(11);
  await p.clock.tick(200);
  assert.deepEqual(plain(nav.state().back), [3, 7]);
});

test('goTo checks its page; the stacks keep the last 50 entries', async () => {
  const p = await page();
  const d = documentPages(p, { count: 60, at: 1 });
  const nav = p.w.__ornelNav;
  for (const n of [0, 61, 2.5, 'x', -1]) assert.equal(nav.goTo(n), false, `goTo(${n})`);
  assert.equal(nav.goTo(1), true, 'the current page');
  assert.deepEqual(plain(nav.state().back), []);
  for (let n = 2; n <= 52; n++) assert.equal(nav.goTo(n), true);
  const back = nav.state().back;
  assert.equal(back.length, 50);
  assert.deepEqual([back[0], back.at(-1)], [2, 51], 'the oldest entry dropped');
  nav.back();
  nav.back();
  assert.deepEqual(plain(nav.state().forward), [52, 51]);
  nav.goTo(10);
  assert.deepEqual(plain(nav.state().forward), [], 'a new jump empties the forward stack');
  assert.equal(d.scrolled.at(-1).page, 10);
});

test('the page indicator is a rendered leaf in the bottom 60 pixels', async () => {
  const cases = [
    { name: 'in the status bar', rect: { top: 760, width: 40, height: 20 }, want: { page: 2, count: 5 } },
    { name: 'higher up', rect: { top: 700, width: 40, height: 20 }, want: null },
    { name: 'not rendered', rect: { top: 0, width: 0, height: 0 }, want: null },
    { name: 'with a child element', rect: { top: 760, width: 40, height: 20 }, child: true, want: null },
    { name: 'without two numbers', rect: { top: 760, width: 40, height: 20 }, text: 'pagina 2', want: null },
  ];
  for (const c of cases) {
    const p = await page({ height: 800 });
    const el = p.doc.createElement('div');
    el.textContent = c.text ?? '2/5';
    if (c.child) el.appendChild(p.doc.createElement('b'));
    el.getBoundingClientRect = () => c.rect;
    p.doc.body.appendChild(el);
    assert.deepEqual(plain(p.w.__ornelNav.state().page), c.want, c.name);
  }
});

test('the go-to-page prompt takes only a whole page number within the document', async () => {
  const texts = { title: 'Vai alla pagina', label: 'Pagina (1-{n})', cancel: 'Annulla', ok: 'Vai' };
  const refused = ['0', '13', '2.5', '', '-3'];
  const p = await page();
  const d = documentPages(p, { count: 12, at: 4 });
  const nav = p.w.__ornelNav;
  nav.prompt(texts);
  const overlay = p.doc.getElementById('ornel-goto');
  assert.ok(overlay);
  assert.match(overlay.textContent, /Vai alla pagina.*Pagina \(1-12\)/);
  const field = overlay.querySelector('input');
  assert.deepEqual([field.type, field.min, field.max, field.value], ['number', '1', '12', '4']);
  assert.equal(p.doc.activeElement, field);
  nav.prompt(texts);
  assert.equal(p.doc.querySelectorAll('#ornel-goto').length, 1, 'one dialog at a time');
  const ok = [...overlay.querySelectorAll('button')].find((b) => b.textContent === 'Vai');
  for (const value of refused) {
    field.style.borderColor = '';
    field.value = value;
    ok.click();
    assert.ok(overlay.isConnected, `${value} keeps the dialog`);
    assert.equal(field.style.borderColor, 'rgb(198, 40, 40)', `${value} marks the field`);
  }
  assert.equal(d.scrolled.length, 0);
  field.value = '7';
  key(p.w, field, { key: 'Enter' });
  assert.equal(overlay.isConnected, false);
  assert.deepEqual(plain(nav.state()), { page: { page: 7, count: 12 }, back: [4], forward: [] });

  // Escape, cancel and a press on the dimmed background close it without going anywhere.
  const closers = {
    escape: (o) => key(p.w, o.querySelector('input'), { key: 'Escape' }),
    cancel: (o) => [...o.querySelectorAll('button')].find((b) => b.textContent === 'Annulla').click(),
    background: (o) => press(p.w, o),
  };
  for (const [name, close] of Object.entries(closers)) {
    nav.prompt(texts);
    const o = p.doc.getElementById('ornel-goto');
    press(p.w, o.querySelector('input'));
    assert.ok(o.isConnected, 'a press inside the dialog keeps it');
    close(o);
    assert.equal(p.doc.getElementById('ornel-goto'), null, name);
  }
  assert.equal(d.scrolled.length, 1);

  const empty = await page();
  empty.w.__ornelNav.prompt(texts);
  assert.equal(empty.doc.getElementById('ornel-goto'), null, 'no dialog without a document');
});

test('Alt+Left and Alt+Right become the menu commands back and forward, once', async () => {
  const cases = [
    { init: { key: 'ArrowLeft', altKey: true }, id: 'view.back' },
    { init: { key: 'ArrowRight', altKey: true }, id: 'view.forward' },
    { init: { key: 'ArrowLeft', altKey: true, shiftKey: true }, id: null },
    { init: { key: 'ArrowLeft', altKey: true, ctrlKey: true }, id: null },
    { init: { key: 'ArrowLeft', altKey: true }, platform: 'MacIntel', id: null },
  ];
  for (const c of cases) {
    const p = await page({ platform: c.platform });
    const ev = key(p.w, p.doc.body, c.init);
    await settle();
    const ids = p.calls('run_menu_command').map((a) => a.id);
    assert.deepEqual(ids, c.id ? [c.id] : [], JSON.stringify(c));
    assert.equal(ev.defaultPrevented, !!c.id);
  }
});

test('find sends the editor its own search shortcut on the focused element', async () => {
  const p = await page();
  const field = p.doc.createElement('input');
  p.doc.body.appendChild(field);
  field.focus();
  const got = [];
  field.addEventListener('keydown', (e) => got.push([e.key, e.code, e.ctrlKey, e.metaKey, e.cancelable]));
  let bubbled = false;
  p.doc.body.addEventListener('keydown', () => { bubbled = true; });
  p.w.__ornelNav.find();
  assert.deepEqual(got, [['f', 'KeyF', true, false, true]]);
  assert.ok(bubbled);
});

test('window.open with noopener or noreferrer goes to the system browser', async () => {
  const cases = [
    { args: ['/help?q=1', '_blank', 'noopener,noreferrer'], external: 'https://editor.test/help?q=1' },
    { args: ['https://site.test/a', '_blank', 'NoReferrer'], external: 'https://site.test/a' },
    { args: ['https://site.test/a', '_blank'], external: null },
    { args: ['https://auth.test/login', 'auth', 'width=500,height=600'], external: null },
    { args: ['', '_blank', 'noopener'], external: null },
    { args: ['http://[bad', '_blank', 'noopener'], external: null },
  ];
  for (const c of cases) {
    const p = await page();
    const result = p.w.open(...c.args);
    await settle();
    if (c.external) {
      assert.equal(result, null, JSON.stringify(c.args));
      assert.deepEqual(p.calls('open_external'), [{ url: c.external }]);
      assert.equal(p.opened.length, 0);
    } else {
      assert.deepEqual(result, { fake: true }, JSON.stringify(c.args));
      assert.deepEqual(p.opened, [c.args], 'the same arguments reach the webview');
      assert.equal(p.calls('open_external').length, 0);
    }
  }
});

test('download cards open, reveal, close and stay while the mouse is over them', async () => {
  const texts = { done: 'Download completato', failed: 'Download non riuscito', close: 'Chiudi', open: 'Apri', reveal: 'Mostra nella cartella' };
  const p = await page();
  const notice = (n) => p.w.__ornelDownloadNotice({ texts, ...n });
  const cards = () => [...p.doc.querySelectorAll('#ornel-download-stack [role="status"]')];

  notice({ ok: true, name: 'report.pdf', path: '/home/u/Downloads/report.pdf' });
  notice({ ok: false, name: 'broken.pdf', path: null });
  assert.equal(p.doc.querySelectorAll('#ornel-download-stack').length, 1);
  const [good, bad] = cards();
  assert.match(good.textContent, /Download completato.*report\.pdf/);
  assert.match(bad.textContent, /Download non riuscito.*broken\.pdf/);
  assert.equal(bad.querySelector('a'), null, 'a failed download has no link');
  assert.equal(good.style.borderLeft, '4px solid rgb(46, 125, 50)');
  assert.equal(bad.style.borderLeft, '4px solid rgb(198, 40, 40)');
  const close = bad.querySelector('button');
  assert.deepEqual([close.textContent, close.title, close.getAttribute('aria-label')], ['\u00d7', 'Chiudi', 'Chiudi']);
  close.click();
  assert.deepEqual(cards(), [good]);

  const link = good.querySelector('a');
  assert.equal(link.title, 'Apri');
  link.click();
  await settle();
  assert.deepEqual(p.calls('open_download'), [{ path: '/home/u/Downloads/report.pdf' }]);
  assert.deepEqual(cards(), []);

  notice({ ok: true, name: 'a.pdf', path: '/d/a.pdf' });
  cards()[0].querySelector('button[aria-label="Mostra nella cartella"]').click();
  await settle();
  assert.deepEqual(p.calls('reveal_download'), [{ path: '/d/a.pdf' }]);
  assert.deepEqual(cards(), []);

  // The timer: 10 s after the card came, or after the mouse left it.
  notice({ ok: true, name: 'b.pdf', path: '/d/b.pdf' });
  notice({ ok: true, name: 'c.pdf', path: '/d/c.pdf' });
  const [b, c] = cards();
  await p.clock.tick(4000);
  b.dispatchEvent(new p.w.MouseEvent('mouseenter'));
  await p.clock.tick(30000);
  assert.deepEqual(cards(), [b], 'the card under the mouse stays, the other went after 10 s');
  assert.equal(c.isConnected, false);
  b.dispatchEvent(new p.w.MouseEvent('mouseleave'));
  await p.clock.tick(9900);
  assert.deepEqual(cards(), [b]);
  await p.clock.tick(100);
  assert.deepEqual(cards(), []);
});

// A zoom bar as the editor's: a slider, the select, the buttons with their icons.
function zoomBar(p, percent = 100) {
  const { doc } = p;
  const bar = doc.createElement('div');
  bar.className = 'status-bar-zoom';
  bar.innerHTML = `<button id="minus"><svg class="lucide lucide-minus"></svg></button>
    <input class="status-bar-zoom-slider" type="range" min="10" max="400" value="${percent}">
    <button id="plus"><svg class="lucide lucide-plus"></svg></button>`;
  const fit = doc.createElement('div');
  fit.innerHTML = `<button id="fitPage"><svg class="lucide lucide-maximize"></svg></button>
    <button id="fitWidth"><svg class="lucide lucide-columns-2"></svg></button>`;
  const side = doc.createElement('div');
  side.innerHTML = '<button id="twoPages"><svg class="lucide lucide-columns-2"></svg></button>' +
    '<button id="zoomIn"><svg class="lucide lucide-zoom-in"></svg></button>';
  doc.body.append(bar, fit, side);
  const slider = bar.querySelector('input');
  const edits = [];
  slider.addEventListener('input', () => edits.push('input:' + slider.value));
  slider.addEventListener('change', () => edits.push('change:' + slider.value));
  return { slider, edits, button: (id) => doc.getElementById(id) };
}

test('zoom on open waits for the document, asks the shell and applies its answer', async () => {
  const cases = [
    { answer: { mode: 'percent', percent: 150 }, slider: 100, edits: ['input:150', 'change:150'], cmds: [] },
    { answer: { mode: 'percent', percent: 100 }, slider: 100, edits: [], cmds: [] },
    { answer: { mode: 'fitWidth' }, slider: 100, edits: [], cmds: ['own:view.fitWidth'] },
    { answer: { mode: 'fitPage' }, slider: 100, edits: [], cmds: [] },
    { answer: { mode: 'fitPage' }, slider: 80, edits: [], cmds: ['own:view.fitPage'] },
    { answer: { mode: 'sideways' }, slider: 80, edits: [], cmds: [] },
  ];
  for (const c of cases) {
    const p = await page({ replies: { zoom_on_open: c.answer } });
    const cmds = commands(p.w);
    const z = zoomBar(p, c.slider);
    p.w.__ornelZoomOnOpen();
    await p.clock.tick(1000);
    assert.equal(p.calls('zoom_on_open').length, 0, 'no page shown yet');
    documentPages(p);
    await p.clock.tick(300);
    assert.equal(p.calls('zoom_on_open').length, 0, 'the pages must stay 400 ms');
    await p.clock.tick(200);
    assert.equal(p.calls('zoom_on_open').length, 1);
    assert.deepEqual(z.edits, c.edits, JSON.stringify(c.answer));
    assert.deepEqual(cmds, c.cmds, JSON.stringify(c.answer));
    await p.clock.tick(30000);
    assert.equal(p.calls('zoom_on_open').length, 1, 'asked once');
    assert.equal(p.calls('report_zoom').length, 0, "the script's own changes are no gesture");
  }

  const late = await page({ replies: { zoom_on_open: { mode: 'fitWidth' } } });
  late.w.__ornelZoomOnOpen();
  await late.clock.tick(20100);
  zoomBar(late);
  documentPages(late);
  await late.clock.tick(5000);
  assert.equal(late.calls('zoom_on_open').length, 0, 'the wait ends after 20 s');

  // A document reported after none starts the same wait.
  const shown = await page({ replies: { zoom_on_open: { mode: 'fitWidth' } } });
  zoomBar(shown);
  documentPages(shown);
  shown.w.__ORNEL_DESKTOP__.setMenuState({ hasDoc: false });
  await shown.clock.tick(1000);
  assert.equal(shown.calls('zoom_on_open').length, 0);
  shown.w.__ORNEL_DESKTOP__.setMenuState({ hasDoc: true });
  shown.w.__ORNEL_DESKTOP__.setMenuState({ hasDoc: true });
  await shown.clock.tick(1000);
  assert.equal(shown.calls('zoom_on_open').length, 1);
});

test("the user's zoom gestures are reported once the editor applied them", async () => {
  const click = (p, el, isTrusted = true) => {
    const ev = new p.w.MouseEvent('click', { bubbles: true, cancelable: true });
    const svg = el.querySelector('svg');
    if (isTrusted) user(svg, ev);
    else svg.dispatchEvent(ev);
  };
  const cases = [
    { name: 'fit page button', act: (p, z) => click(p, z.button('fitPage')), report: { mode: 'fitPage', percent: null }, after: 250 },
    { name: 'fit width beside fit page', act: (p, z) => click(p, z.button('fitWidth')), report: { mode: 'fitWidth', percent: null }, after: 250 },
    { name: 'two pages side by side', act: (p, z) => click(p, z.button('twoPages')), report: null },
    { name: 'zoom in button', act: (p, z) => { click(p, z.button('zoomIn')); z.slider.value = '125'; }, report: { mode: 'zoom', percent: 125 }, after: 500 },
    { name: 'plus in the zoom bar', act: (p, z) => { click(p, z.button('plus')); z.slider.value = '110'; }, report: { mode: 'zoom', percent: 110 }, after: 500 },
    { name: 'untrusted click', act: (p, z) => click(p, z.button('fitPage'), false), report: null },
    { name: 'slider', act: (p, z) => { z.slider.value = '90'; user(z.slider, new p.w.Event('input', { bubbles: true })); }, report: { mode: 'zoom', percent: 90 }, after: 500 },
    { name: 'ctrl+wheel', act: (p) => user(p.doc.body, new p.w.WheelEvent('wheel', { bubbles: true, ctrlKey: true })), report: { mode: 'zoom', percent: 100 }, after: 500 },
    { name: 'plain wheel', act: (p) => user(p.doc.body, new p.w.WheelEvent('wheel', { bubbles: true })), report: null },
    { name: 'ctrl+minus', act: (p) => key(p.w, p.doc.body, { key: '-', ctrlKey: true }), report: { mode: 'zoom', percent: 100 }, after: 500 },
    { name: 'ctrl+alt+minus', act: (p) => key(p.w, p.doc.body, { key: '-', ctrlKey: true, altKey: true }), report: null },
    { name: 'menu fit width', act: (p) => p.w.dispatchEvent(new p.w.CustomEvent('ornel-desktop-command', { detail: 'view.fitWidth' })), report: { mode: 'fitWidth', percent: null }, after: 250 },
    { name: 'menu zoom out', act: (p) => p.w.dispatchEvent(new p.w.CustomEvent('ornel-desktop-command', { detail: 'view.zoomOut' })), report: { mode: 'zoom', percent: 100 }, after: 500 },
  ];
  for (const c of cases) {
    const p = await page();
    const z = zoomBar(p);
    c.act(p, z);
    if (c.after) {
      await p.clock.tick(c.after - 1);
      assert.deepEqual(p.calls('report_zoom'), [], `${c.name}: read after the editor applied it`);
      await p.clock.tick(1);
    } else {
      await p.clock.tick(2000);
    }
    assert.deepEqual(p.calls('report_zoom'), c.report ? [c.report] : [], c.name);
  }

  // A newer gesture replaces the pending report; restoring applies the last one reported.
  const p = await page();
  const z = zoomBar(p);
  const cmds = commands(p.w);
  click(p, z.button('fitPage'));
  await p.clock.tick(100);
  click(p, z.button('plus'));
  z.slider.value = '175';
  await p.clock.tick(1000);
  assert.deepEqual(p.calls('report_zoom'), [{ mode: 'zoom', percent: 175 }]);
  z.slider.value = '100';
  p.w.__ornelZoomRestore();
  assert.deepEqual(z.edits, ['input:175', 'change:175']);
  p.w.__ornelZoomFit();
  assert.deepEqual(cmds, ['own:view.fitWidth']);
});

// An editor whose panels open and close on their menu commands, as the web editor's do.
function panels(p, { left = true, right = true } = {}) {
  const { doc, w } = p;
  const make = (name, open) => {
    const el = doc.createElement('aside');
    el.className = `Layout_${name}${open ? 'Expanded' : 'Collapsed'}__q7`;
    el.appendChild(doc.createElement('button'));
    return el;
  };
  const el = { left: make('sidebar', left), right: make('propPane', right) };
  const toggle = (side, name) => {
    const open = !el[side].className.includes('Expanded');
    el[side].className = `Layout_${name}${open ? 'Expanded' : 'Collapsed'}__q7`;
  };
  w.addEventListener('ornel-desktop-command', (e) => {
    if (e.detail === 'view.toggleLeftPane') toggle('left', 'sidebar');
    if (e.detail === 'view.toggleProperties') toggle('right', 'propPane');
  });
  return {
    el,
    mount: (side) => doc.body.appendChild(el[side]),
    open: (side) => el[side].className.includes('Expanded'),
    toggle: (side) => toggle(side, side === 'left' ? 'sidebar' : 'propPane'),
  };
}

test('panels shown by the editor are set as saved; a change by the user is saved', async () => {
  let prefs = () => { throw 'not yet'; };
  const p = await page({ replies: { panel_preferences: () => prefs() } });
  const ed = panels(p, { left: true, right: true });
  ed.mount('left');
  await p.clock.tick(100);
  const asked = p.calls('panel_preferences').length;
  assert.ok(asked >= 1);
  assert.equal(ed.open('left'), true, 'untouched without the saved state');
  prefs = () => ({ left: false, right: null });
  ed.mount('right');
  await p.clock.tick(100);
  assert.equal(p.calls('panel_preferences').length, asked + 1, 'a failed request is asked again at the next check');
  await p.clock.tick(200);
  assert.equal(ed.open('left'), false, 'the left pane closed as saved');
  assert.equal(ed.open('right'), true, 'an unsaved side stays as the editor shows it');
  assert.deepEqual(p.calls('report_panels').at(-1), { left: false, right: true, save: false });

  // The user opens the left pane with a click inside it: saved.
  press(p.w, ed.el.left.firstChild);
  ed.toggle('left');
  await p.clock.tick(100);
  assert.deepEqual(p.calls('report_panels').at(-1), { left: true, right: true, save: true });
  // Then the editor closes the properties by itself (no press): neither undone nor saved.
  await p.clock.tick(2000);
  ed.toggle('right');
  await p.clock.tick(100);
  assert.equal(ed.open('right'), false);
  assert.deepEqual(p.calls('report_panels').at(-1), { left: true, right: false, save: false });
  // The menu command toggles the properties: the user's change.
  p.w.dispatchEvent(new p.w.CustomEvent('ornel-desktop-command', { detail: 'view.toggleProperties' }));
  await p.clock.tick(100);
  assert.deepEqual(p.calls('report_panels').at(-1), { left: true, right: true, save: true });
  assert.equal(p.calls('panel_preferences').length, asked + 1, 'asked until answered, then no more');
});

test('a narrow window closes the panels and fits the width; widening restores both', async () => {
  const p = await page({ replies: { panel_preferences: { left: true, right: true } } });
  const ed = panels(p);
  ed.mount('left');
  ed.mount('right');
  const z = zoomBar(p);
  documentPages(p);
  const cmds = commands(p.w);
  await p.clock.tick(200);
  z.slider.value = '130';
  user(z.slider, new p.w.Event('change', { bubbles: true }));
  await p.clock.tick(600);
  assert.deepEqual(p.calls('report_zoom'), [{ mode: 'zoom', percent: 130 }]);

  const resize = async (width) => {
    p.w.innerWidth = width;
    p.w.dispatchEvent(new p.w.Event('resize'));
    await p.clock.tick(600);
  };
  await resize(959);
  assert.equal(p.w.__ornelCompact, true);
  assert.deepEqual([ed.open('left'), ed.open('right')], [false, false]);
  assert.deepEqual(cmds.filter((c) => c.includes('fit')), ['own:view.fitWidth']);
  await resize(700);
  assert.deepEqual(cmds.filter((c) => c.includes('fit')), ['own:view.fitWidth', 'own:view.fitWidth'], 'refitted while compact');
  z.slider.value = '100';
  await resize(960);
  assert.equal(p.w.__ornelCompact, false);
  assert.deepEqual([ed.open('left'), ed.open('right')], [true, true], 'the panels as saved');
  assert.equal(z.slider.value, '130', 'the earlier scale');
  assert.ok(p.calls('report_panels').every((r) => r.save === false), 'nothing saved by the layout');

  // A zoom the user chose while compact stays when the window widens again.
  await resize(800);
  z.slider.value = '60';
  user(z.slider, new p.w.Event('input', { bubbles: true }));
  await p.clock.tick(600);
  assert.equal(p.w.__ornelCompactUserZoom, true);
  await resize(1200);
  assert.equal(z.slider.value, '60');
});

test('the application update card installs, fails with the reason and closes', async () => {
  const texts = { title: 'Aggiornamento', question: 'Installare la versione 2?', install: 'Installa', later: 'Dopo',
    downloading: 'Scaricamento…', started: 'Installazione avviata', failed: 'Non riuscito: {}', close: 'Chiudi' };
  let outcome = () => { throw 'pacchetto troppo grande $&'; };
  let offers = 0;
  const p = await page({ replies: {
    app_update_offer: () => (offers++ < 2 ? { version: '2.0.0', build: 7, texts } : null),
    install_app_update: () => outcome(),
  } });
  const card = p.doc.getElementById('ornel-app-update');
  assert.ok(card, 'shown at once');
  assert.equal(card.getAttribute('role'), 'dialog');
  assert.equal(card.getAttribute('aria-live'), 'polite');
  assert.match(card.textContent, /Aggiornamento.*Installare la versione 2\?/);
  p.w.__ornelAppUpdateCheck();
  await settle();
  assert.equal(p.doc.querySelectorAll('#ornel-app-update').length, 1, 'one card at a time');

  const button = (label) => [...card.querySelectorAll('button')].find((b) => b.textContent === label);
  button('Installa').click();
  assert.match(card.textContent, /Scaricamento…/);
  assert.deepEqual([button('Installa').disabled, button('Dopo').disabled], [true, true]);
  await settle();
  assert.match(card.textContent, /Non riuscito: pacchetto troppo grande \$&/);
  assert.deepEqual([button('Installa').disabled, button('Dopo').disabled], [false, false]);

  outcome = () => null;
  button('Installa').click();
  await settle();
  assert.match(card.textContent, /Installazione avviata/);
  assert.deepEqual([...card.querySelectorAll('button')].map((b) => b.textContent), ['\u00d7', 'Chiudi']);
  button('Chiudi').click();
  assert.equal(card.isConnected, false);
  assert.equal(p.calls('install_app_update').length, 2);

  const none = await page({ html: '', replies: { app_update_offer: null } });
  assert.equal(none.doc.getElementById('ornel-app-update'), null);
});

test('the tutorials card is offered in the editor after 6 s and answers once', async () => {
  const offer = { title: 'Video tutorial', text: 'Guarda i video', open: 'Guarda', later: 'Dopo', close: 'Chiudi' };
  for (const [pathName, asked] of [['/editor', true], ['/editor/doc/1', true], ['/login', false]]) {
    const p = await page({ url: 'https://editor.test' + pathName, replies: { tutorials_offer: offer } });
    await p.clock.tick(5900);
    assert.equal(p.calls('tutorials_offer').length, 0);
    await p.clock.tick(200);
    assert.equal(p.calls('tutorials_offer').length, asked ? 1 : 0, pathName);
  }
  for (const [label, open] of [['Guarda', true], ['Dopo', false], ['\u00d7', false]]) {
    const p = await page({ replies: { tutorials_offer: offer } });
    await p.clock.tick(6100);
    const card = p.doc.getElementById('ornel-tutorials-notice');
    assert.match(card.textContent, /Video tutorial.*Guarda i video/);
    const button = [...card.querySelectorAll('button')].find((b) => b.textContent === label);
    button.click();
    button.click();
    await p.clock.tick(200);
    assert.ok(card.isConnected, 'fading out');
    await p.clock.tick(100);
    assert.equal(card.isConnected, false);
    assert.deepEqual(p.calls('tutorials_offer_answer'), [{ open }], label);
  }
});

test('the console capture survives silencing and wrapping, and cuts long lines', async () => {
  const p = await page();
  const { w } = p;
  const text = () => w.__ornelConsoleText();
  w.console.log('hello', { a: 1 }, 5);
  assert.match(text(), /^\d{4}-\d\d-\d\dT[\d:.]+Z LOG hello \{"a":1\} 5$/);
  w.console.log = () => {};
  w.console.info('x'.repeat(5000));
  const line = text().split('\n').at(-1);
  assert.equal(line.split(' INFO ')[1], 'x'.repeat(2000) + '\u2026');
  w.console.log('silenced but kept');
  assert.match(text(), /LOG silenced but kept$/);

  // A tool that wraps console.error and calls the method it read reaches the one before it.
  const reached = [];
  w.console.error = (...a) => reached.push(['editor', ...a]);
  const read = w.console.error;
  w.console.error = (...a) => { reached.push(['tool', ...a]); read.apply(w.console, a); };
  w.console.error('boom');
  assert.deepEqual(reached, [['tool', 'boom'], ['editor', 'boom']]);
  assert.equal(text().split('\n').filter((l) => l.includes('ERROR boom')).length, 1);
  w.console.error = read;
  w.console.error('after');
  assert.deepEqual(reached.at(-1), ['editor', 'after'], 'the wrapper assigned back removes the newest layer');

  const cyclic = {};
  cyclic.self = cyclic;
  w.console.warn(new w.Error('bad'), cyclic);
  assert.match(text(), /WARN Error: bad\n/);
  w.console.warn({ toJSON() { throw new Error('no'); }, toString() { throw new Error('no'); } });
  assert.match(text(), /WARN \(non leggibile\)$/);

  w.dispatchEvent(new w.ErrorEvent('error', { message: 'oops', filename: 'app.js', lineno: 12 }));
  assert.match(text(), /UNCAUGHT oops @ app\.js:12$/);
  const img = p.doc.createElement('img');
  p.doc.body.appendChild(img);
  img.dispatchEvent(new w.Event('error'));
  assert.equal(text().split('\n').filter((l) => l.includes(' UNCAUGHT ')).length, 1, 'a failed resource is no exception');
  const rejection = new w.Event('unhandledrejection');
  rejection.reason = 'no network';
  w.dispatchEvent(rejection);
  assert.match(text(), /REJECTION no network$/);

  for (let i = 0; i < 1100; i++) w.console.debug('n' + i);
  const lines = text().split('\n');
  assert.equal(lines.length, 1000);
  assert.match(lines.at(-1), /DEBUG n1099$/);
});

test('the service worker is registered on the editor paths only and announces an update', async () => {
  const fakeContainer = (w, { controlled = true, waiting = null } = {}) => {
    const c = new w.EventTarget();
    c.controller = controlled ? {} : null;
    c.registered = [];
    c.register = (url, options) => {
      c.registered.push([url, plain(options)]);
      const reg = new w.EventTarget();
      reg.waiting = waiting;
      return Promise.resolve(reg);
    };
    Object.defineProperty(w.navigator, 'serviceWorker', { get: () => c });
    return c;
  };
  const cases = [
    { url: 'https://editor.test/editor', on: true },
    { url: 'https://editor.test/editor/abc', on: true },
    { url: 'https://editor.test/ornel/editor', on: true },
    { url: 'https://editor.test/editorial', on: false },
    { url: 'https://editor.test/login', on: false },
    { url: 'http://editor.test/editor', on: false },
    { url: 'https://editor.test/editor', platform: 'Linux x86_64', on: false },
  ];
  for (const c of cases) {
    let container;
    const p = await page({ url: c.url, platform: c.platform, setup: (w) => { container = fakeContainer(w, { controlled: false }); } });
    assert.deepEqual(container.registered, c.on ? [['/editor-sw.js', { scope: '/editor' }]] : [], JSON.stringify(c));
    assert.deepEqual(p.calls('report_offline_copy'), c.on ? [{ available: false }] : []);
  }

  // A waiting worker of a controlled page: the bar; "restart now" sends SKIP_WAITING and reloads once.
  const worker = { state: 'installed', messages: [] };
  let container;
  const p = await page({ lang: 'it', setup: (w) => {
    Object.assign(worker, new w.EventTarget());
    const target = new w.EventTarget();
    worker.addEventListener = target.addEventListener.bind(target);
    worker.fire = () => target.dispatchEvent(new w.Event('statechange'));
    worker.postMessage = (m) => worker.messages.push(plain(m));
    container = fakeContainer(w, { waiting: worker });
  } });
  assert.equal(p.w.__ornelSwWaiting, worker);
  assert.deepEqual(p.calls('report_offline_copy'), [{ available: true }]);
  const bar = p.doc.getElementById('ornel-update-banner');
  assert.match(bar.textContent, /È disponibile un aggiornamento dell'editor\.Riavvia oraDopo/);
  bar.querySelector('button').click();
  assert.deepEqual(worker.messages, [{ type: 'SKIP_WAITING' }]);
  assert.equal(p.reloads.length, 0);
  worker.state = 'activated';
  worker.fire();
  container.dispatchEvent(new p.w.Event('controllerchange'));
  await p.clock.tick(40000);
  assert.equal(p.reloads.length, 1, 'reloaded exactly once');
});

test('the editor update bar takes the locale texts and reloads without a waiting worker', async () => {
  const p = await page({ lang: 'en-GB', setup: (w) => {
    w.fetch = (url) => Promise.resolve({ ok: url === '/locales/en.json', json: async () => ({ pwa: { updateNow: 'Reload' } }) });
  } });
  p.w.dispatchEvent(new p.w.CustomEvent('ornel-desktop-update-available', { detail: { source: 'service-worker' } }));
  p.w.dispatchEvent(new p.w.CustomEvent('ornel-desktop-update-available', { detail: { source: 'service-worker' } }));
  await settle();
  assert.equal(p.doc.querySelectorAll('#ornel-update-banner').length, 1);
  const [now, later] = p.doc.getElementById('ornel-update-banner').querySelectorAll('button');
  assert.deepEqual([now.textContent, later.textContent], ['Reload', 'Later']);
  now.click();
  assert.equal(p.reloads.length, 1);
  later.click();
  assert.equal(p.doc.getElementById('ornel-update-banner'), null);
});

test('a blank editor page reloads after 20 s, at most once in 5 minutes', async () => {
  const MESSAGE = "pagina dell'editor vuota dopo 20 s: ricarico";
  const cases = [
    { name: 'blank', reload: true },
    { name: 'reloaded 4 minutes ago', lastAgo: 240000, reload: false },
    { name: 'reloaded 6 minutes ago', lastAgo: 360000, reload: true },
    { name: 'with text', html: '<p>Caricamento</p>', reload: false },
    { name: 'with a canvas', html: '<canvas></canvas>', reload: false },
    { name: 'a sign-in page', url: 'https://editor.test/login', reload: false },
    { name: 'not https', url: 'http://editor.test/editor', reload: false },
    { name: 'storage refused', refuse: true, reload: false },
  ];
  for (const c of cases) {
    const p = await page({ url: c.url, html: c.html, setup: (w) => {
      if (c.lastAgo) w.sessionStorage.setItem('ornel-blank-reload', String(w.Date.now() - c.lastAgo));
      if (c.refuse) w.Storage.prototype.setItem = () => { throw new w.DOMException('quota', 'QuotaExceededError'); };
    } });
    const start = p.clock.now;
    await p.clock.tick(19900);
    assert.equal(p.reloads.length, 0, c.name);
    await p.clock.tick(3000);
    assert.equal(p.reloads.length, c.reload ? 1 : 0, c.name);
    assert.deepEqual(p.calls('debug_log'), c.reload ? [{ message: MESSAGE }] : [], c.name);
    if (c.reload) assert.equal(p.w.sessionStorage.getItem('ornel-blank-reload'), String(start + 20000));
    await p.clock.tick(60000);
    assert.equal(p.reloads.length, c.reload ? 1 : 0, `${c.name}: once`);
  }
});
