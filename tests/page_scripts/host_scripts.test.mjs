// The page-side host scripts of MCP mode, run in a bare JavaScript context with a scripted
// framework IPC object: what they install, what they send, how they reply.
// ORNEL_PAGES_DIR names the folder of the page scripts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const PAGES = process.env.ORNEL_PAGES_DIR;
assert.ok(PAGES, 'ORNEL_PAGES_DIR must name the pages folder');

const SCRIPTS = {
  bridge: {
    file: 'bridge_host_script.js',
    call: '__ornelMcpCall',
    cancel: '__ornelMcpCancel',
    prefix: 'mcp_',
    unsupported: (op) => 'operation not supported by this editor version: ' + op,
  },
  live: {
    file: 'live_host_script.js',
    call: '__ornelMcpLiveCall',
    cancel: '__ornelMcpLiveCancel',
    prefix: 'mcp_live_',
    unsupported: () => 'this version of the editor cannot work in the window',
  },
};

// A page: its window object, the commands it sent, and how the framework answers them.
function page(kind, { ipc = true, answer = () => null, fastTimers = false } = {}) {
  const sent = [];
  const context = {
    AbortController, Promise, Uint8Array, ArrayBuffer, Error, String, Number, Object,
    setTimeout: fastTimers ? (f) => setImmediate(f) : setTimeout,
    clearTimeout,
  };
  context.window = context;
  const framework = {
    invoke(cmd, args, options) {
      sent.push({ cmd, args, options });
      try {
        return Promise.resolve(answer(cmd, args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
  };
  if (ipc) context.__ORNEL_IPC__ = framework;
  vm.createContext(context);
  const source = fs.readFileSync(path.join(PAGES, SCRIPTS[kind].file), 'utf8');
  const run = () => vm.runInContext(source, context);
  run();
  return { window: context, sent, run, framework, names: SCRIPTS[kind] };
}

const plain = (v) => JSON.parse(JSON.stringify(v));
const settle = () => new Promise((r) => setImmediate(r));
async function until(predicate) {
  for (let i = 0; i < 200 && !predicate(); i++) await settle();
  assert.ok(predicate(), 'condition never met');
}
const replies = (p) => p.sent.filter((s) => s.cmd === p.names.prefix + 'reply');

// Starts a call with the editor in `editor` (the bridge's object of operations, or the live
// object with run), and waits for its reply command.
async function call(p, editor, op, args = {}, basedOn) {
  if (p.names.prefix === 'mcp_') p.window.__ORNEL_MCP__ = editor;
  else p.window.__ORNEL_MCP_LIVE__ = editor;
  const before = replies(p).length;
  p.window[p.names.call](7, op, args, basedOn);
  await until(() => replies(p).length > before);
  return replies(p).at(-1).args;
}
// One operation in the shape each script calls it.
const editorWith = (kind, op, fn) =>
  kind === 'bridge' ? { [op]: fn } : { run: (name, args, io) => (name === op ? fn(args, io) : undefined) };

for (const kind of ['bridge', 'live']) {
  test(`${kind}: installs once per page`, () => {
    const p = page(kind);
    const host = p.window.__ORNEL_MCP_HOST__;
    const fn = p.window[p.names.call];
    assert.equal(host.protocol, 1);
    p.run();
    assert.equal(p.window.__ORNEL_MCP_HOST__, host);
    assert.equal(p.window[p.names.call], fn);
  });

  test(`${kind}: ready sends the announcement, or an empty one`, async () => {
    const p = page(kind);
    await p.window.__ORNEL_MCP_HOST__.ready();
    await p.window.__ORNEL_MCP_HOST__.ready({ version: '3', operations: ['info'] });
    assert.deepEqual(p.sent.map((s) => [s.cmd, JSON.stringify(s.args)]), [
      [p.names.prefix + 'ready', '{"info":{}}'],
      [p.names.prefix + 'ready', '{"info":{"version":"3","operations":["info"]}}'],
    ]);
  });

  test(`${kind}: results and failures become replies`, async () => {
    const p = page(kind);
    const cases = [
      [() => ({ pages: 2 }), { ok: true, result: { pages: 2 }, error: null }],
      [() => undefined, { ok: true, result: null, error: null }],
      [() => Promise.resolve(0), { ok: true, result: 0, error: null }],
      [() => { throw 'a plain text'; }, { ok: false, result: null, error: { code: 'INTERNAL', message: 'a plain text' } }],
      [() => Promise.reject(Object.assign(new Error('locked'), { code: 'PASSWORD' })),
        { ok: false, result: null, error: { code: 'PASSWORD', message: 'locked' } }],
      [() => { throw new Error(''); }, { ok: false, result: null, error: { code: 'INTERNAL', message: 'Error' } }],
    ];
    for (const [fn, expected] of cases) {
      const reply = await call(p, editorWith(kind, 'getText', fn), 'getText');
      assert.deepEqual(plain(reply), { call: 7, ...expected });
    }
  });

  test(`${kind}: an operation the editor lacks replies UNSUPPORTED`, async () => {
    const p = page(kind);
    const reply = await call(p, kind === 'bridge' ? {} : { notRun: true }, 'ocr');
    assert.deepEqual(plain(reply), {
      call: 7, ok: false, result: null, error: { code: 'UNSUPPORTED', message: p.names.unsupported('ocr') },
    });
    p.window.__ORNEL_MCP__ = undefined;
    p.window.__ORNEL_MCP_LIVE__ = undefined;
    p.window[p.names.call](8, 'ocr', {});
    await until(() => replies(p).length === 2);
    assert.equal(replies(p)[1].args.error.code, 'UNSUPPORTED');
  });

  test(`${kind}: io reads inputs, writes outputs and reports progress`, async () => {
    const p = page(kind, {
      answer: (cmd) => {
        if (cmd.endsWith('read_input')) return [37, 80, 68, 70];
        if (cmd.endsWith('progress')) throw new Error('progress lost');
        return null;
      },
    });
    let seen;
    await call(p, editorWith(kind, 'merge', async (args, io) => {
      const bytes = await io.readInput(0);
      await io.writeOutput(1, bytes);
      await io.progress('7', null, 3);
      await io.progress(undefined);
      await io.progress(2, '5', null);
      seen = { bytes, basedOn: io.basedOn, signal: io.signal.aborted };
      return 'done';
    }), 'merge', {}, { digest: 'abc' });
    assert.ok(seen.bytes instanceof Uint8Array);
    assert.deepEqual([...seen.bytes], [37, 80, 68, 70]);
    assert.equal(seen.signal, false);
    assert.deepEqual(seen.basedOn && plain(seen.basedOn), kind === 'live' ? { digest: 'abc' } : undefined);
    const byCmd = (suffix) => p.sent.filter((s) => s.cmd === p.names.prefix + suffix);
    assert.deepEqual(plain(byCmd('read_input')[0].args), { call: 7, token: '0' });
    const write = byCmd('write_output')[0];
    assert.deepEqual([...write.args], [37, 80, 68, 70]);
    assert.deepEqual(plain(write.options), { headers: { 'x-ornel-call': '7', 'x-ornel-output': '1' } });
    assert.deepEqual(plain(byCmd('progress').map((s) => s.args)), [
      { call: 7, done: 7, total: null, message: '3' },
      { call: 7, done: 0, total: null, message: null },
      { call: 7, done: 2, total: 5, message: null },
    ]);
  });

  test(`${kind}: cancelling fires the signal of that call only`, async () => {
    const p = page(kind);
    let io;
    let release;
    p.window.__ORNEL_MCP__ = editorWith('bridge', 'ocr', (a, x) => { io = x; return new Promise((r) => { release = r; }); });
    p.window.__ORNEL_MCP_LIVE__ = editorWith('live', 'ocr', (a, x) => { io = x; return new Promise((r) => { release = r; }); });
    p.window[p.names.call](7, 'ocr', {});
    await until(() => io !== undefined);
    p.window[p.names.cancel](99);
    assert.equal(io.signal.aborted, false);
    p.window[p.names.cancel](7);
    assert.equal(io.signal.aborted, true);
    release('late');
    await until(() => replies(p).length === 1);
    assert.equal(replies(p)[0].args.result, 'late');
  });

  test(`${kind}: waits for the framework's IPC, then gives up`, async () => {
    const late = page(kind, { ipc: false, fastTimers: true });
    const ready = late.window.__ORNEL_MCP_HOST__.ready({});
    for (let i = 0; i < 20; i++) await settle();
    late.window.__ORNEL_IPC__ = late.framework;
    await ready;
    assert.equal(late.sent.length, 1);

    const never = page(kind, { ipc: false, fastTimers: true });
    await assert.rejects(never.window.__ORNEL_MCP_HOST__.ready({}), /IPC/);
  });
}
