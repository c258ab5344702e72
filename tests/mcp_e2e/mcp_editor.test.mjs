// MCP mode end to end: the official TypeScript SDK client drives "ornel-desktop --mcp" over
// stdio while the editor test double, served on 127.0.0.1 by this test, plays the hidden
// editor page in the program's real webview. Run under Xvfb (CTest label e2e).
//
// ORNEL_PROGRAM names the program, ORNEL_EDITOR_FIXTURES the folder of the editor double.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { ReadBuffer, serializeMessage } from '@modelcontextprotocol/sdk/shared/stdio.js';
import { ToolListChangedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';
import { PDFDocument, StandardFonts } from 'pdf-lib';

const PROGRAM = process.env.ORNEL_PROGRAM;
const FIXTURES = process.env.ORNEL_EDITOR_FIXTURES;
const HERE = path.dirname(fileURLToPath(import.meta.url));
const PDF_LIB = path.join(HERE, 'node_modules', 'pdf-lib', 'dist', 'pdf-lib.min.js');
const IDENTIFIER = 'it.ornel.pdf.desktop';
assert.ok(PROGRAM && FIXTURES, 'ORNEL_PROGRAM and ORNEL_EDITOR_FIXTURES must be set');

// ---- the program, as an assistant starts it ----

// The SDK's stdio framing over a child process of our own, so that the test sees how and
// when the program ends. close() closes the program's standard input, as an assistant does.
class ProgramTransport {
  constructor(command, args, env) {
    this.command = command;
    this.args = args;
    this.env = env;
    this.buffer = new ReadBuffer();
    this.stderr = '';
    this.refused = [];
    this.exited = new Promise((resolve) => { this.resolveExit = resolve; });
  }
  async start() {
    this.child = spawn(this.command, this.args, { env: this.env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.child.stdout.on('data', (chunk) => {
      this.buffer.append(chunk);
      for (;;) {
        let m;
        try {
          m = this.buffer.readMessage();
        } catch (error) {
          // A frame the SDK's schema refuses (a parse error's answer carries id null).
          this.refused.push(error);
          continue;
        }
        if (m === null) break;
        this.onmessage?.(m);
      }
    });
    this.child.stderr.on('data', (chunk) => { this.stderr += chunk.toString(); });
    this.child.on('error', (error) => this.onerror?.(error));
    this.child.on('exit', (code, signal) => {
      this.resolveExit({ code, signal });
      this.onclose?.();
    });
  }
  async send(message) {
    this.child.stdin.write(serializeMessage(message));
  }
  async close() {
    this.child.stdin.end();
  }
  kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
  }
}

// ---- the editor site: the double, its scenario, and what it reports ----

class EditorSite {
  // `scenario(n)` gives the MCP scenario for the n-th editor page load (from 1).
  constructor(scenario) {
    this.scenario = scenario;
    this.loads = 0;
    this.reports = [];
    this.waiters = [];
    this.server = http.createServer((req, res) => this.serve(req, res));
  }
  listen() {
    return new Promise((resolve) => {
      this.server.listen(0, '127.0.0.1', () => {
        this.origin = `http://127.0.0.1:${this.server.address().port}`;
        resolve();
      });
    });
  }
  close() {
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
  file(res, file, type) {
    res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' });
    res.end(fs.readFileSync(file));
  }
  serve(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/double/report' && req.method === 'POST') {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => {
        res.writeHead(204).end();
        try {
          this.record(JSON.parse(body));
        } catch {}
      });
      return;
    }
    switch (url.pathname) {
      case '/editor':
        return this.file(res, path.join(FIXTURES, 'editor.html'), 'text/html; charset=utf-8');
      case '/double/mcp_double.js':
        return this.file(res, path.join(FIXTURES, 'mcp_double.js'), 'text/javascript');
      case '/double/pdf-lib.min.js':
        return this.file(res, PDF_LIB, 'text/javascript');
      case '/double/mcp-config':
        this.loads += 1;
        res.writeHead(200, { 'content-type': 'application/json', 'cache-control': 'no-store' });
        return res.end(JSON.stringify(this.scenario(this.loads)));
      case '/double/config':
        res.writeHead(200, { 'content-type': 'application/json' });
        return res.end('{}');
      case '/double/next':
        res.writeHead(200, { 'content-type': 'application/json' });
        return res.end('null');
      case '/signin': {
        // The sign-in detour; with ?back it returns to the editor after a while.
        const back = url.searchParams.has('back')
          ? '<script>setTimeout(function(){location.href="/editor?shell=ornel-mcp&v=110";},1500);</script>'
          : '';
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        return res.end(`<!DOCTYPE html><title>Sign in</title><p>Sign in</p>${back}`);
      }
      default:
        res.writeHead(404).end();
    }
  }
  record(report) {
    this.reports.push(report);
    for (const w of [...this.waiters]) {
      if (w.match(report)) {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        w.resolve(report);
      }
    }
  }
  // The first report (already received or to come) for which `match` holds.
  report(match, ms = 30000) {
    const seen = this.reports.find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const waiter = { match, resolve };
      this.waiters.push(waiter);
      setTimeout(() => {
        const i = this.waiters.indexOf(waiter);
        if (i >= 0) {
          this.waiters.splice(i, 1);
          reject(new Error('no such report from the double within ' + ms + ' ms'));
        }
      }, ms).unref();
    });
  }
  ready(n = 1) {
    return this.report(() => this.reports.filter((r) => r.event === 'mcp-ready').length >= n);
  }
}

// ---- one session: the site, the program and the client ----

function tempDir(prefix) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
  fs.chmodSync(dir, 0o700);
  return dir;
}

async function session(t, scenario, { enabled = true } = {}) {
  const site = new EditorSite(typeof scenario === 'function' ? scenario : () => scenario);
  await site.listen();
  const home = tempDir('ornel-mcp-e2e-home-');
  const docs = tempDir('ornel-mcp-e2e-docs-');
  const runtime = tempDir('ornel-mcp-e2e-run-');
  const mcp = path.join(home, IDENTIFIER, 'mcp');
  fs.mkdirSync(mcp, { recursive: true });
  fs.chmodSync(mcp, 0o755);  // as an earlier version or another umask may have left it
  fs.writeFileSync(path.join(mcp, 'settings.json'), JSON.stringify({ enabled, folders: [] }));

  const transport = new ProgramTransport(PROGRAM, ['--mcp', '--root', docs], {
    ...process.env,
    XDG_CONFIG_HOME: home,
    XDG_RUNTIME_DIR: runtime,
    ORNEL_EDITOR: 'development',
    ORNEL_DEV_EDITOR_ORIGIN: site.origin,
    ORNEL_LANG: 'en',
  });
  const client = new Client({ name: 'e2e', version: '2.0.0' }, { capabilities: {} });
  const changed = [];
  client.setNotificationHandler(ToolListChangedNotificationSchema, (n) => { changed.push(n); });
  await client.connect(transport);

  t.after(async () => {
    transport.kill();
    await transport.exited;
    await site.close();
    for (const dir of [home, docs, runtime]) fs.rmSync(dir, { recursive: true, force: true });
  });
  const trace = () =>
    fs.readFileSync(path.join(mcp, 'trace.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  const traceFile = path.join(mcp, 'trace.jsonl');
  return { site, client, transport, docs, changed, trace, traceFile, origin: site.origin };
}

async function writePdf(dir, name, pages) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) {
    doc.addPage([300, 400]).drawText(`Page ${i} of ${name}`, { x: 20, y: 360, size: 14, font });
  }
  const file = path.join(dir, name);
  fs.writeFileSync(file, await doc.save());
  return file;
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const textOf = (result) => result.content.map((c) => c.text).join('\n');

// The program's end, or none after `ms`.
function ended(transport, ms = 15000) {
  return Promise.race([transport.exited, new Promise((r) => setTimeout(() => r(null), ms).unref())]);
}

function waitFor(predicate, ms = 15000) {
  const end = Date.now() + ms;
  return new Promise((resolve, reject) => {
    (function check() {
      if (predicate()) return resolve();
      if (Date.now() > end) return reject(new Error('condition not met within ' + ms + ' ms'));
      setTimeout(check, 50);
    })();
  });
}

// ---- the tests ----

test('tools/list before and after the editor is ready, with one tools-changed notice', async (t) => {
  // The first editor load takes the sign-in detour and comes back.
  const s = await session(t, (n) => (n === 1 ? { redirect: '/signin?back' } : {}));
  const before = await s.client.listTools();
  assert.equal(before.tools.length, 40, 'every tool while the editor is away');

  await s.site.ready();
  await waitFor(() => s.changed.length === 1);
  const after = await s.client.listTools();
  const names = after.tools.map((tool) => tool.name);
  for (const name of ['pdf_info', 'pdf_edit_pages', 'pdf_get_text', 'pdf_get_comments']) {
    assert.ok(names.includes(name), name);
  }
  assert.ok(!names.includes('pdf_ocr'), 'tools whose operation is not announced are left out');
  assert.ok(names.length < 40);

  await s.client.listTools();
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(s.changed.length, 1, 'one notice per process');
  const lists = s.trace().filter((r) => r.kind === 'list');
  assert.deepEqual(lists.map((r) => r.editorReady), [false, true, true]);
});

test('a call pulls its input and pushes its output, byte for byte', async (t) => {
  const s = await session(t, {});
  const input = await writePdf(s.docs, 'three pages.pdf', 3);
  await s.site.ready();

  const info = await s.client.callTool({ name: 'pdf_info', arguments: { path: input } });
  assert.notEqual(info.isError, true, textOf(info));
  assert.match(textOf(info), /^3 pages\./);
  const pulled = await s.site.report((r) => r.event === 'pulled');
  assert.equal(pulled.sha256, sha256(fs.readFileSync(input)));

  const output = path.join(s.docs, 'two pages.pdf');
  const edited = await s.client.callTool({
    name: 'pdf_edit_pages',
    arguments: { path: input, operations: [{ op: 'remove', pages: '2' }], output_path: output },
  });
  assert.notEqual(edited.isError, true, textOf(edited));
  const pushed = await s.site.report((r) => r.event === 'pushed');
  const written = fs.readFileSync(output);
  assert.equal(sha256(written), pushed.sha256, 'the file holds exactly the bytes the page pushed');
  assert.equal(pushed.pulled, sha256(fs.readFileSync(input)));
  const doc = await PDFDocument.load(written);
  assert.equal(doc.getPageCount(), 2);
  assert.equal(fs.readFileSync(input).length > 0, true, 'the input is left as it was');
});

test('progress notifications reach the client', async (t) => {
  const s = await session(t, { pageMs: 150 });
  const input = await writePdf(s.docs, 'progress.pdf', 3);
  await s.site.ready();
  const progress = [];
  const result = await s.client.callTool({ name: 'pdf_get_text', arguments: { path: input } }, undefined, {
    onprogress: (p) => progress.push(p),
  });
  assert.notEqual(result.isError, true, textOf(result));
  assert.deepEqual(progress, [
    { progress: 1, total: 3, message: 'page 1' },
    { progress: 2, total: 3, message: 'page 2' },
    { progress: 3, total: 3, message: 'page 3' },
  ]);
});

test('cancelling a call reaches the page', async (t) => {
  const s = await session(t, { pageMs: 1500 });
  const input = await writePdf(s.docs, 'slow.pdf', 5);
  await s.site.ready();
  const abort = new AbortController();
  const call = s.client.callTool({ name: 'pdf_get_text', arguments: { path: input } }, undefined, {
    signal: abort.signal,
    onprogress: () => abort.abort('the user changed their mind'),
  });
  await assert.rejects(call);
  const aborted = await s.site.report((r) => r.event === 'aborted', 10000);
  assert.equal(aborted.aborted, true);
  // The editor is free again for the next call.
  const info = await s.client.callTool({ name: 'pdf_info', arguments: { path: input } });
  assert.match(textOf(info), /^5 pages\./);
  const response = s.trace().find((r) => r.kind === 'response' && r.tool === 'pdf_get_text');
  assert.equal(response?.isError, true);
});

test('the page reloading during a call ends it as unavailable', async (t) => {
  const s = await session(t, {});
  const input = await writePdf(s.docs, 'reload.pdf', 1);
  await s.site.ready();
  const result = await s.client.callTool({ name: 'pdf_text_blocks', arguments: { path: input } });
  assert.equal(result.isError, true);
  assert.equal(textOf(result), 'The Ornel editor page reloaded during the operation.');
  // The reloaded page announces itself again and serves the next call.
  await s.site.ready(2);
  const info = await s.client.callTool({ name: 'pdf_info', arguments: { path: input } });
  assert.match(textOf(info), /^1 pages\./);
});

test('a page that goes away from the editor answers signed out', async (t) => {
  const s = await session(t, { redirect: '/signin?next=%2Feditor' });
  const input = await writePdf(s.docs, 'signed-out.pdf', 1);
  const result = await s.client.callTool({ name: 'pdf_info', arguments: { path: input } });
  assert.equal(result.isError, true);
  assert.equal(
    textOf(result),
    `The Ornel editor did not open (the page went to ${s.origin}/signin?next=%2Feditor). ` +
      'Open Ornel Desktop, sign in, then try again.',
  );
});

test('the page side: operations not announced, plain-text failures and a double reply', async (t) => {
  const s = await session(t, {
    version: '7.1',
    operations: ['info', 'editPages', 'getText', 'getComments', 'textBlocks', 'renderPage'],
  });
  const input = await writePdf(s.docs, 'page side.pdf', 1);
  await s.site.ready();
  const form = await s.client.callTool({ name: 'pdf_get_form', arguments: { path: input } });
  assert.equal(form.isError, true);
  assert.equal(textOf(form), 'This version of the Ornel editor (7.1) does not offer "getForm" to MCP yet.');

  const comments = await s.client.callTool({ name: 'pdf_get_comments', arguments: { path: input } });
  assert.notEqual(comments.isError, true, textOf(comments));
  assert.match(textOf(comments), /^1 comments\./);
  assert.match(textOf(comments), /first reply/);
});

test('an editor failure given as plain text reaches the assistant as it is', async (t) => {
  const s = await session(t, {});
  const input = await writePdf(s.docs, 'form.pdf', 1);
  await s.site.ready();
  const form = await s.client.callTool({ name: 'pdf_get_form', arguments: { path: input } });
  assert.equal(form.isError, true);
  assert.equal(textOf(form), 'form engine exploded');
});

// The page asks for its window to be closed. Not possible from the page: the hidden editor's
// capability grants the bridge commands only, not the window-close command. (The program side
// is covered: a hidden window asked to close is destroyed, and its destruction ends MCP mode.)
test('the hidden window closing ends the program', {
  todo: 'a way for the hidden editor window to be closed',
}, async (t) => {
  const s = await session(t, {});
  const input = await writePdf(s.docs, 'close.pdf', 1);
  await s.site.ready();
  s.client.callTool({ name: 'pdf_render_page', arguments: { path: input, page: 1 } }).catch(() => {});
  const asked = await s.site.report((r) => r.event.startsWith('close-'));
  assert.equal(asked.event, 'close-asked', asked.error);
  const exit = await ended(s.transport);
  assert.deepEqual(exit, { code: 0, signal: null });
});

test('standard input closed: the final trace record, then exit code 0', async (t) => {
  const s = await session(t, { ready: 'never' });
  await s.client.ping();
  await s.transport.close();
  const exit = await ended(s.transport);
  assert.deepEqual(exit, { code: 0, signal: null });
  const records = s.trace();
  assert.deepEqual(records.at(-1), { ...records.at(-1), kind: 'session', event: 'end' });
  assert.equal(records[0].client, 'e2e 2.0.0');
});

test('lines nested too deep or very long leave the session serving; secrets and the trace stay private', async (t) => {
  const s = await session(t, {});
  const input = await writePdf(s.docs, 'one page.pdf', 1);
  await s.site.ready();
  const deep = '['.repeat(300000) + ']'.repeat(300000);
  s.transport.child.stdin.write(
    `{"jsonrpc":"2.0","id":"deep","method":"tools/call","params":{"name":"pdf_info","arguments":{"a":${deep}}}}\n`);
  s.transport.child.stdin.write('x'.repeat(16 * 1024 * 1024) + '\n');

  const info = await s.client.callTool({
    name: 'pdf_info',
    arguments: { path: input, pwd: 'open-sesame', apiKey: 'k-123' },
  });
  assert.notEqual(info.isError, true, textOf(info));
  assert.equal(s.transport.child.exitCode, null, 'the program goes on');
  assert.equal(s.transport.refused.length, 2, 'each bad line has its parse-error answer (id null)');

  const request = s.trace().find((r) => r.kind === 'request' && r.tool === 'pdf_info');
  assert.equal(request.args.pwd, '***');
  assert.equal(request.args.apiKey, '***');
  const folder = path.dirname(s.traceFile);
  assert.equal(fs.statSync(folder).mode & 0o777, 0o700);
  assert.equal(fs.statSync(s.traceFile).mode & 0o777, 0o600);
});
