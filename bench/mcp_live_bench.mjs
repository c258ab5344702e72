// The live channel under load, with the editor test double in the program's real webviews
// (run under Xvfb): a 50 MiB document leaves the desktop window through the live channel
// (pdf_duplicate_current: exported by the page, carried over the socket, written), against
// the same 50 MiB pulled and pushed through the hidden editor (pdf_edit_pages echoing its
// input). Target: the live channel takes at most 1.5x the hidden editor's time.
// Run by hand, after building the dev preset and its e2e node modules
// (ctest -R mcp_live_e2e.npm_ci):
//   xvfb-run -a dbus-run-session -- node bench/mcp_live_bench.mjs
// ORNEL_PROGRAM, ORNEL_MCP_E2E_MODULES and ORNEL_BENCH_RUNS override the defaults.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const PROGRAM = process.env.ORNEL_PROGRAM ?? path.join(ROOT, 'build/dev/src/app/ornel-desktop');
const MODULES = path.resolve(
  process.env.ORNEL_MCP_E2E_MODULES ?? path.join(ROOT, 'build/dev/tests/mcp_live_e2e/npm/node_modules'));
const FIXTURES = path.join(ROOT, 'tests/fixtures/editor');
const RUNS = Number(process.env.ORNEL_BENCH_RUNS ?? 3);
const SIZE = 50 * 1024 * 1024;
const IDENTIFIER = 'it.ornel.pdf.desktop';

const sdk = (p) => import(pathToFileURL(path.join(MODULES, '@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

function site(scenario) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const send = (type, body) => {
      res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' });
      res.end(body);
    };
    if (req.method === 'POST') {
      req.resume();
      req.on('end', () => res.writeHead(204).end());
      return;
    }
    if (url.pathname === '/editor') return send('text/html', fs.readFileSync(path.join(FIXTURES, 'editor.html')));
    if (url.pathname === '/double/mcp_double.js') {
      return send('text/javascript', fs.readFileSync(path.join(FIXTURES, 'mcp_double.js')));
    }
    if (url.pathname === '/double/mcp-config') return send('application/json', JSON.stringify(scenario));
    if (url.pathname === '/double/config') return send('application/json', '{}');
    if (url.pathname === '/double/next') return send('application/json', 'null');
    res.writeHead(404).end();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function tempDir(prefix) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
  fs.chmodSync(dir, 0o700);
  return dir;
}

// The processes started with this runtime folder (the desktop program and its web
// processes), ended by their ids.
function endProcessesWith(marker) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(marker)) {
        process.kill(Number(entry), 'SIGKILL');
      }
    } catch {}
  }
}

const ms = (from) => Number(process.hrtime.bigint() - from) / 1e6;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const check = (result) => {
  if (result.isError) throw new Error(result.content.map((c) => c.text).join('\n'));
  return result;
};

const server = await site({ echo: true });
const home = tempDir('ornel-live-bench-home-');
const docs = tempDir('ornel-live-bench-docs-');
const runtime = tempDir('ornel-live-bench-run-');
const config = path.join(home, '.config');
fs.mkdirSync(path.join(config, IDENTIFIER, 'mcp'), { recursive: true });
fs.writeFileSync(path.join(config, IDENTIFIER, 'mcp', 'settings.json'), JSON.stringify({ enabled: true, folders: [] }));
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
    ORNEL_DEV_EDITOR_ORIGIN: `http://127.0.0.1:${server.address().port}`,
    ORNEL_LANG: 'en',
  },
  stderr: 'ignore',
});
const client = new Client({ name: 'bench', version: '1.0.0' }, { capabilities: {} });
await client.connect(transport);

try {
  const input = path.join(docs, 'big.pdf');
  const bytes = Buffer.concat([Buffer.from('%PDF-1.7\n'), crypto.randomBytes(SIZE - 16), Buffer.from('\n%%EOF\n')]);
  fs.writeFileSync(input, bytes);
  const digest = sha(bytes);

  const hidden = [];
  for (let i = 0; i < RUNS; i++) {
    const output = path.join(docs, `out-${i}.pdf`);
    const t = process.hrtime.bigint();
    check(await client.callTool(
      { name: 'pdf_edit_pages', arguments: { path: input, operations: [{ op: 'remove', pages: '1' }], output_path: output } },
      undefined, { timeout: 600_000 }));
    hidden.push(ms(t));
    if (sha(fs.readFileSync(output)) !== digest) throw new Error('the hidden editor output differs');
    fs.rmSync(output);
  }

  // The desktop program starts and its window receives the document (not measured).
  check(await client.callTool({ name: 'pdf_show', arguments: { path: input } }, undefined, { timeout: 600_000 }));
  const live = [];
  for (let i = 0; i < RUNS; i++) {
    const t = process.hrtime.bigint();
    const result = check(await client.callTool(
      { name: 'pdf_duplicate_current', arguments: { name: `copy-${i}` } }, undefined, { timeout: 600_000 }));
    live.push(ms(t));
    const written = result.structuredContent.path;
    if (sha(fs.readFileSync(written)) !== digest) throw new Error('the live copy differs');
    fs.rmSync(written);
  }

  const ratio = median(live) / median(hidden);
  console.log(`50 MiB through the hidden editor (pull + push + write): median ${median(hidden).toFixed(0)} ms ` +
    `(${hidden.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`50 MiB out of the desktop window over the live channel (export + socket + write): median ` +
    `${median(live).toFixed(0)} ms (${live.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`ratio ${ratio.toFixed(2)}x (target: at most 1.5x) ${ratio <= 1.5 ? 'MET' : 'NOT MET'}`);
} finally {
  await client.close().catch(() => {});
  endProcessesWith(`XDG_RUNTIME_DIR=${runtime}`);
  server.close();
  for (const dir of [home, docs, runtime]) fs.rmSync(dir, { recursive: true, force: true });
}
