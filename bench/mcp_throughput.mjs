// MCP throughput over a pipe, in one run against three servers: ours (the MCP path of
// "ornel-desktop --mcp": session, request handler, trace, the built-in catalogue with a
// ready editor), a minimal C++ line server answering with the same bytes (what the pipe
// and the client cost) and a server on the official TypeScript SDK listing the same tools.
// Each run: `initialize`, then 10,000 `ping` and 1,000 `tools/list` round trips (one
// request in flight), then the same counts pipelined (written at once). The figures are
// the medians of ORNEL_BENCH_RUNS runs (default 5). Run by hand after building the bench
// preset and the interop test's node modules:
//   cmake --preset bench && cmake --build --preset bench -j 2 \
//     --target ornel_mcp_bench_server mcp_line_server
//   ctest --preset dev -R mcp_interop.npm_ci
//   node bench/mcp_throughput.mjs
// ORNEL_MCP_SERVER (+ ORNEL_MCP_SERVER_ARGS), ORNEL_MCP_LINE_SERVER and
// ORNEL_MCP_SDK_MODULES override the defaults.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SERVER = process.env.ORNEL_MCP_SERVER ?? path.join(ROOT, 'build/bench/bench/ornel_mcp_bench_server');
const SERVER_ARGS = (process.env.ORNEL_MCP_SERVER_ARGS ?? '').split(' ').filter(Boolean);
const LINE_SERVER = process.env.ORNEL_MCP_LINE_SERVER ?? path.join(ROOT, 'build/bench/bench/mcp_line_server');
const MODULES = path.resolve(
  process.env.ORNEL_MCP_SDK_MODULES ?? path.join(ROOT, 'build/dev/tests/mcp_interop/npm/node_modules'));
const RUNS = Math.max(1, Number(process.env.ORNEL_BENCH_RUNS ?? 5));
const PINGS = 10_000;
const LISTS = 1_000;
const ANSWER_PREFIX = '{"id":0,"jsonrpc":"2.0","result":';

// The SDK's low-level server, listing the tools our server lists (same objects).
const sdkServer = (toolsFile) => `
import fs from 'node:fs';
import { Server } from ${JSON.stringify(path.join(MODULES, '@modelcontextprotocol/sdk/dist/esm/server/index.js'))};
import { StdioServerTransport } from ${JSON.stringify(path.join(MODULES, '@modelcontextprotocol/sdk/dist/esm/server/stdio.js'))};
import { ListToolsRequestSchema } from ${JSON.stringify(path.join(MODULES, '@modelcontextprotocol/sdk/dist/esm/types.js'))};
const tools = JSON.parse(fs.readFileSync(${JSON.stringify(toolsFile)}, 'utf8'));
const server = new Server({ name: 'sdk-bench', version: '1.0.0' }, { capabilities: { tools: { listChanged: true } } });
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
await server.connect(new StdioServerTransport());
`;

function start(command, args, env) {
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  child.stdin.setMaxListeners(0);
  let pending = Buffer.alloc(0);
  let waiting = null;
  // Round trips parse every answer, as a client does; a burst only counts answer lines
  // until the last, which is parsed and checked, so that the client's JSON parsing does
  // not bound what the servers are measured at.
  child.stdout.on('data', (chunk) => {
    let data = pending.length ? Buffer.concat([pending, chunk]) : chunk;
    let start = 0;
    let nl;
    while ((nl = data.indexOf(10, start)) >= 0) {
      const w = waiting;
      if (w && w.count !== undefined && --w.count > 0) {
        start = nl + 1;
        continue;
      }
      const line = data.toString('utf8', start, nl);
      start = nl + 1;
      const message = JSON.parse(line);
      if (w && message.id === w.id) {
        waiting = null;
        w.resolve({ message, line });
      } else if (w && w.count !== undefined) {
        throw new Error('burst: last answer is not to the last request: ' + line.slice(0, 80));
      }
    }
    pending = data.subarray(start);
  });
  const call = (id, method, params) =>
    new Promise((resolve) => {
      waiting = { id, resolve };
      child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
    });
  // Many requests written at once; resolves with the answer to the last one.
  const burst = (firstId, count, method) =>
    new Promise((resolve) => {
      waiting = { id: firstId + count - 1, count, resolve };
      let text = '';
      for (let i = 0; i < count; ++i) {
        text += JSON.stringify({ jsonrpc: '2.0', id: firstId + i, method, params: {} }) + '\n';
      }
      child.stdin.write(text);
    });
  const notify = (method) => child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method }) + '\n');
  const end = async () => {
    child.stdin.end();
    await new Promise((r) => child.on('exit', r));
  };
  return { call, burst, notify, end };
}

const seconds = (since) => Number(process.hrtime.bigint() - since) / 1e9;

async function initialize(server) {
  const { message, line } = await server.call(0, 'initialize', {
    protocolVersion: '2025-06-18',
    capabilities: {},
    clientInfo: { name: 'bench', version: '1' },
  });
  if (!message.result) throw new Error('initialize failed: ' + line);
  return line;
}

// The raw result of an answer to id 0 as our server wrote it.
function rawResult(line) {
  if (!line.startsWith(ANSWER_PREFIX) || !line.endsWith('}')) throw new Error('unexpected answer: ' + line.slice(0, 80));
  return line.slice(ANSWER_PREFIX.length, -1);
}

// Our server's initialize and tools/list results, as the minimal server is to send them.
async function capture(env) {
  const server = start(SERVER, SERVER_ARGS, env);
  const init = rawResult(await initialize(server));
  const { line } = await server.call(0, 'tools/list', {});
  await server.end();
  return { init, tools: rawResult(line) };
}

async function measure(command, args, env) {
  const server = start(command, args, env);
  await initialize(server);
  server.notify('notifications/initialized');
  let t = process.hrtime.bigint();
  for (let i = 1; i <= PINGS; ++i) await server.call(i, 'ping', {});
  const pings = PINGS / seconds(t);
  t = process.hrtime.bigint();
  for (let i = 1; i <= LISTS; ++i) await server.call(PINGS + i, 'tools/list', {});
  const lists = LISTS / seconds(t);
  t = process.hrtime.bigint();
  await server.burst(100_000, PINGS, 'ping');
  const pingBurst = PINGS / seconds(t);
  t = process.hrtime.bigint();
  await server.burst(200_000, LISTS, 'tools/list');
  const listBurst = LISTS / seconds(t);
  await server.end();
  return { pings, lists, pingBurst, listBurst };
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const KEYS = ['pings', 'lists', 'pingBurst', 'listBurst'];

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ornel-mcp-bench-'));
const env = { ...process.env, XDG_CONFIG_HOME: home };
const captured = await capture(env);
const answersFile = path.join(home, 'answers.txt');
fs.writeFileSync(answersFile, captured.init + '\n' + captured.tools + '\n');
const toolsFile = path.join(home, 'tools.json');
fs.writeFileSync(toolsFile, JSON.stringify(JSON.parse(captured.tools).tools));
const sdkFile = path.join(home, 'sdk-server.mjs');
fs.writeFileSync(sdkFile, sdkServer(toolsFile));
const toolCount = JSON.parse(captured.tools).tools.length;
console.log(`tools/list: ${toolCount} tools, ${captured.tools.length} bytes; ${RUNS} runs, medians`);

const servers = [
  { label: 'ornel', command: SERVER, args: SERVER_ARGS },
  { label: 'minimal', command: LINE_SERVER, args: [answersFile] },
  { label: 'sdk', command: process.execPath, args: [sdkFile] },
];
const samples = Object.fromEntries(servers.map((s) => [s.label, Object.fromEntries(KEYS.map((k) => [k, []]))]));
for (let run = 0; run < RUNS; ++run) {
  for (const s of servers) {
    const r = await measure(s.command, s.args, env);
    for (const k of KEYS) samples[s.label][k].push(r[k]);
  }
}
const med = {};
for (const s of servers) {
  med[s.label] = Object.fromEntries(KEYS.map((k) => [k, median(samples[s.label][k])]));
  const m = med[s.label];
  console.log(
    `${s.label.padEnd(8)} round trips ${m.pings.toFixed(0)} ping/s, ${m.lists.toFixed(0)} tools/list/s; ` +
      `pipelined ${m.pingBurst.toFixed(0)} ping/s, ${m.listBurst.toFixed(0)} tools/list/s`,
  );
}
const ratio = (a, b, k) => (med[a][k] / med[b][k]).toFixed(2);
console.log(
  `ornel/minimal: round trips ping ${ratio('ornel', 'minimal', 'pings')}, tools/list ${ratio('ornel', 'minimal', 'lists')} ` +
    `(target: at least 0.83, within 1.2x); pipelined ping ${ratio('ornel', 'minimal', 'pingBurst')}, tools/list ${ratio('ornel', 'minimal', 'listBurst')}`,
);
console.log(
  `ornel/sdk: round trips ping ${ratio('ornel', 'sdk', 'pings')}, tools/list ${ratio('ornel', 'sdk', 'lists')}; ` +
    `pipelined ping ${ratio('ornel', 'sdk', 'pingBurst')}, tools/list ${ratio('ornel', 'sdk', 'listBurst')} (target: at least 5)`,
);
console.log(
  `minimal/sdk: round trips ping ${ratio('minimal', 'sdk', 'pings')}, tools/list ${ratio('minimal', 'sdk', 'lists')}; ` +
    `pipelined ping ${ratio('minimal', 'sdk', 'pingBurst')}, tools/list ${ratio('minimal', 'sdk', 'listBurst')}`,
);
fs.rmSync(home, { recursive: true, force: true });
