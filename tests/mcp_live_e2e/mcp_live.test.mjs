// The live channel end to end: the official TypeScript SDK client drives "ornel-desktop
// --mcp" over stdio; pdf_show finds no desktop program and starts one, whose editor window
// shows the editor test double (served on 127.0.0.1 by this test) with the live host script.
// Run under Xvfb (CTest label e2e).
//
// ORNEL_PROGRAM names the program, ORNEL_EDITOR_FIXTURES the folder of the editor double.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { PDFDocument, StandardFonts } from 'pdf-lib';

const PROGRAM = process.env.ORNEL_PROGRAM;
const FIXTURES = process.env.ORNEL_EDITOR_FIXTURES;
const HERE = path.dirname(fileURLToPath(import.meta.url));
const PDF_LIB = path.join(HERE, 'node_modules', 'pdf-lib', 'dist', 'pdf-lib.min.js');
const IDENTIFIER = 'it.ornel.pdf.desktop';
assert.ok(PROGRAM && FIXTURES, 'ORNEL_PROGRAM and ORNEL_EDITOR_FIXTURES must be set');

// The editor site: the double for both the hidden editor and the desktop window, and what
// its pages report.
class EditorSite {
  constructor(scenario) {
    this.scenario = scenario;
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
        res.writeHead(200, { 'content-type': 'application/json', 'cache-control': 'no-store' });
        return res.end(JSON.stringify(this.scenario));
      case '/double/config':
        res.writeHead(200, { 'content-type': 'application/json' });
        return res.end('{}');
      case '/double/next':
        res.writeHead(200, { 'content-type': 'application/json' });
        return res.end('null');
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
}

function tempDir(prefix) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
  fs.chmodSync(dir, 0o700);
  return dir;
}

// The processes whose environment carries this runtime folder: the desktop program that
// MCP mode started, and its web processes. Found by their ids, ended by their ids.
function processesWith(marker) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const env = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (env.includes(marker)) found.push(Number(entry));
    } catch {}
  }
  return found;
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
const inDesktop = (r) => typeof r.href === 'string' && r.href.includes('shell=ornel-desktop');

test('show starts the desktop program; current, duplicate and a tool on current go through its window', async (t) => {
  const site = new EditorSite({ pageMs: 100 });
  await site.listen();
  const home = tempDir('ornel-live-e2e-home-');
  const docs = tempDir('ornel-live-e2e-docs-');
  const runtime = tempDir('ornel-live-e2e-run-');
  const config = path.join(home, '.config');
  const mcp = path.join(config, IDENTIFIER, 'mcp');
  fs.mkdirSync(mcp, { recursive: true });
  fs.writeFileSync(path.join(mcp, 'settings.json'), JSON.stringify({ enabled: true, folders: [] }));
  const marker = `XDG_RUNTIME_DIR=${runtime}`;

  const transport = new StdioClientTransport({
    command: PROGRAM,
    args: ['--mcp', '--root', docs],
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: config,
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      ORNEL_EDITOR: 'development',
      ORNEL_DEV_EDITOR_ORIGIN: site.origin,
      ORNEL_LANG: 'en',
    },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'e2e-live', version: '1.0.0' }, { capabilities: {} });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk.toString(); });
  t.after(async () => {
    if (process.env.ORNEL_E2E_VERBOSE) console.error(stderr);
    await client.close().catch(() => {});
    for (const pid of processesWith(marker)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    await site.close();
    for (const dir of [home, docs, runtime]) fs.rmSync(dir, { recursive: true, force: true });
  });
  await client.connect(transport);

  const original = await writePdf(docs, 'report.pdf', 3);
  const originalBytes = fs.readFileSync(original);

  // No desktop program is running: show starts one and its window receives the copy.
  const shown = await client.callTool({ name: 'pdf_show', arguments: { path: original } });
  assert.notEqual(shown.isError, true, textOf(shown));
  const copy = path.join(docs, 'report (Ornel).pdf');
  assert.deepEqual(shown.structuredContent, { workingCopy: copy, created: true });
  assert.equal(textOf(shown).split('\n')[0], `${copy} is open in an Ornel window.`);
  // Only the desktop window is given files.
  const received = await site.report((r) => r.event === 'file');
  assert.equal(received.sha256, sha256(originalBytes), 'the window holds the exact bytes');
  assert.equal(received.name, 'report (Ornel).pdf');

  // The socket: 0600 in a 0700 folder of the user.
  const folder = path.join(runtime, 'ornel-desktop-live');
  assert.equal(fs.statSync(folder).mode & 0o777, 0o700);
  const sockets = fs.readdirSync(folder);
  assert.equal(sockets.length, 1);
  assert.match(sockets[0], /^ornel-desktop-mcp-/);
  const socket = fs.statSync(path.join(folder, sockets[0]));
  assert.ok(socket.isSocket());
  assert.equal(socket.mode & 0o777, 0o600);

  // The document on screen is named, with its page count read in the window.
  const current = await client.callTool({ name: 'pdf_current_document', arguments: {} });
  assert.notEqual(current.isError, true, textOf(current));
  assert.deepEqual(current.structuredContent, { name: 'report (Ornel).pdf', pageCount: 3, onDisk: true });
  assert.equal(textOf(current).split('\n')[0], 'The document open in Ornel is "report (Ornel).pdf": 3 pages.');

  // A tool on "current" runs in the window, and its progress reaches the client.
  const progress = [];
  const text = await client.callTool({ name: 'pdf_get_text', arguments: { path: 'current' } }, undefined, {
    onprogress: (p) => progress.push(p),
  });
  assert.notEqual(text.isError, true, textOf(text));
  assert.deepEqual(progress, [
    { progress: 1, total: 3, message: 'page 1' },
    { progress: 2, total: 3, message: 'page 2' },
    { progress: 3, total: 3, message: 'page 3' },
  ]);
  const call = await site.report((r) => r.event === 'live-call' && r.op === 'getText');
  assert.ok(inDesktop(call), 'the operation ran in the desktop window');

  // The document as the window shows it, copied into Documents/Ornel MCP.
  const dup = await client.callTool({ name: 'pdf_duplicate_current', arguments: {} });
  assert.notEqual(dup.isError, true, textOf(dup));
  const written = path.join(home, 'Documents', 'Ornel MCP', 'report (Ornel).pdf');
  assert.deepEqual(dup.structuredContent, { path: written, name: 'report (Ornel).pdf' });
  assert.equal(sha256(fs.readFileSync(written)), sha256(originalBytes), 'a byte-identical copy');

  // Cancelling a call on "current" reaches the window's page.
  const abort = new AbortController();
  const slow = client.callTool({ name: 'pdf_get_text', arguments: { path: 'current' } }, undefined, {
    signal: abort.signal,
    onprogress: () => abort.abort('the user changed their mind'),
  });
  await assert.rejects(slow);
  const aborted = await site.report((r) => r.event === 'aborted' && r.live === true, 15000);
  assert.equal(aborted.aborted, true);
});
