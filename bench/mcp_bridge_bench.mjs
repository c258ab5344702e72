// The hidden editor bridge under load, with the editor test double in the program's real
// webview (run under Xvfb):
//  1. start-up: from process start to `tools/list` answering with the full catalogue, the
//     double announcing every operation at once;
//  2. throughput: one tool call whose page pulls a 50 MiB input and pushes it back as a
//     50 MiB output, through the program's web-process extension and then over the IPC
//     scheme (the extension absent), against `cat` reading and writing the same bytes
//     (target: the extension within 3x).
// Run by hand, after building the dev preset and its e2e node modules (ctest -R mcp_e2e.npm_ci):
//   xvfb-run -a dbus-run-session -- node bench/mcp_bridge_bench.mjs
// ORNEL_PROGRAM, ORNEL_MCP_E2E_MODULES and ORNEL_BENCH_RUNS override the defaults.
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const PROGRAM = process.env.ORNEL_PROGRAM ?? path.join(ROOT, 'build/dev/src/app/ornel-desktop');
const MODULES = path.resolve(
  process.env.ORNEL_MCP_E2E_MODULES ?? path.join(ROOT, 'build/dev/tests/mcp_e2e/npm/node_modules'));
const FIXTURES = path.join(ROOT, 'tests/fixtures/editor');
const RUNS = Number(process.env.ORNEL_BENCH_RUNS ?? 5);
const SIZE = 50 * 1024 * 1024;
const IDENTIFIER = 'it.ornel.pdf.desktop';

const sdk = (p) => import(pathToFileURL(path.join(MODULES, '@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

// Every operation the catalogue needs, read from its table.
const header = fs.readFileSync(path.join(ROOT, 'src/mcp/tools/tool_operations.h'), 'utf8');
const OPERATIONS = [...new Set([...header.matchAll(/"([a-z][A-Za-z]*)"/g)].map((m) => m[1]))];

// What the page measured of each echo: its pull and its push.
const pageTimes = [];

function site(scenario) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const send = (type, body) => {
      res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' });
      res.end(body);
    };
    if (req.method === 'POST') {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => {
        res.writeHead(204).end();
        try {
          const report = JSON.parse(body);
          if (report.event === 'echo') pageTimes.push(report);
        } catch {}
      });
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

async function start(scenario, docs, extraEnv = {}) {
  const server = await site(scenario);
  const home = tempDir('ornel-bench-home-');
  const mcp = path.join(home, IDENTIFIER, 'mcp');
  fs.mkdirSync(mcp, { recursive: true });
  fs.writeFileSync(path.join(mcp, 'settings.json'), JSON.stringify({ enabled: true, folders: [] }));
  const transport = new StdioClientTransport({
    command: PROGRAM,
    args: ['--mcp', '--root', docs],
    env: {
      ...process.env,
      XDG_CONFIG_HOME: home,
      XDG_RUNTIME_DIR: tempDir('ornel-bench-run-'),
      ORNEL_EDITOR: 'development',
      ORNEL_DEV_EDITOR_ORIGIN: `http://127.0.0.1:${server.address().port}`,
      ORNEL_LANG: 'en',
      ...extraEnv,
    },
    stderr: 'ignore',
  });
  const started = process.hrtime.bigint();
  const client = new Client({ name: 'bench', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  const stop = async () => {
    await client.close();
    server.close();
    fs.rmSync(home, { recursive: true, force: true });
  };
  return { client, started, stop };
}

const ms = (from) => Number(process.hrtime.bigint() - from) / 1e6;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// 1. Start-up to the full catalogue.
const startups = [];
for (let i = 0; i < RUNS; i++) {
  const docs = tempDir('ornel-bench-docs-');
  const s = await start({ operations: OPERATIONS }, docs);
  const { tools } = await s.client.listTools();
  startups.push(ms(s.started));
  if (tools.length !== 40) throw new Error(`tools/list answered ${tools.length} tools, not 40`);
  await s.stop();
  fs.rmSync(docs, { recursive: true, force: true });
}
console.log(`start-up to the full tools/list: median ${median(startups).toFixed(0)} ms ` +
  `(${startups.map((x) => x.toFixed(0)).join(', ')})`);

// 2. 50 MiB pulled and pushed.
const docs = tempDir('ornel-bench-docs-');
const input = path.join(docs, 'big.pdf');
const bytes = Buffer.concat([Buffer.from('%PDF-1.7\n'), crypto.randomBytes(SIZE - 16), Buffer.from('\n%%EOF\n')]);
fs.writeFileSync(input, bytes);
const digest = crypto.createHash('sha256').update(bytes).digest('hex');

const catRuns = [];
for (let i = 0; i < RUNS; i++) {
  const out = path.join(docs, `cat-${i}.pdf`);
  const t = process.hrtime.bigint();
  const fd = fs.openSync(out, 'w');
  spawnSync('cat', [input], { stdio: ['ignore', fd, 'inherit'] });
  fs.closeSync(fd);
  catRuns.push(ms(t));
  fs.rmSync(out);
}

// The bytes through the web-process extension (found beside the program), then over the
// IPC scheme that pages use where the extension is absent.
async function bridgeRuns(extraEnv) {
  const s = await start({ echo: true }, docs, extraEnv);
  const runs = [];
  pageTimes.length = 0;
  for (let i = 0; i < RUNS; i++) {
    const output = path.join(docs, `out-${i}.pdf`);
    const t = process.hrtime.bigint();
    const result = await s.client.callTool(
      { name: 'pdf_edit_pages', arguments: { path: input, operations: [{ op: 'remove', pages: '1' }], output_path: output } },
      undefined, { timeout: 600_000 });
    runs.push(ms(t));
    if (result.isError) throw new Error(result.content.map((c) => c.text).join('\n'));
    const back = crypto.createHash('sha256').update(fs.readFileSync(output)).digest('hex');
    if (back !== digest) throw new Error('the output differs from the input');
    fs.rmSync(output);
  }
  await s.stop();
  return { runs, page: [...pageTimes] };
}
const viaExtension = await bridgeRuns({});
const viaScheme = await bridgeRuns({ ORNEL_DEV_WEB_EXTENSIONS_DIR: '/nonexistent' });
fs.rmSync(docs, { recursive: true, force: true });

const report = (what, { runs, page }) => {
  console.log(`50 MiB through the bridge, ${what} (pull + push + write): median ${median(runs).toFixed(0)} ms ` +
    `(${runs.map((x) => x.toFixed(0)).join(', ')})`);
  if (page.length > 0) {
    console.log(`  of which, in the page: pull median ${median(page.map((p) => p.pullMs)).toFixed(0)} ms, ` +
      `push median ${median(page.map((p) => p.pushMs)).toFixed(0)} ms`);
  }
};
report('web-process extension', viaExtension);
report('IPC scheme (extension absent)', viaScheme);
const bridgeRunsMs = viaExtension.runs;


const ratio = median(bridgeRunsMs) / median(catRuns);
console.log(`cat of the same bytes: median ${median(catRuns).toFixed(0)} ms`);
console.log(`ratio (extension) ${ratio.toFixed(1)}x (target: within 3x) ${ratio <= 3 ? 'MET' : 'NOT MET'}`);
