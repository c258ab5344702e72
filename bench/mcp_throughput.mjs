// MCP throughput over a pipe: `initialize`, then 10,000 `ping` and 1,000 `tools/list`
// round trips, against our stdio server and against a minimal server written with the
// TypeScript SDK that offers the same three tools. Run by hand:
//   ORNEL_MCP_SERVER=build/bench/bench/ornel_mcp_stdio_server \
//   ORNEL_MCP_SDK_MODULES=build/dev/tests/mcp_interop/npm/node_modules \
//   node bench/mcp_throughput.mjs
// (ORNEL_MCP_SERVER_ARGS="--mcp" with ornel-desktop once MCP mode is assembled.)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const SERVER = process.env.ORNEL_MCP_SERVER;
const SERVER_ARGS = (process.env.ORNEL_MCP_SERVER_ARGS ?? '').split(' ').filter(Boolean);
const MODULES = path.resolve(process.env.ORNEL_MCP_SDK_MODULES ?? 'node_modules');
const PINGS = 10_000;
const LISTS = 1_000;

const SDK_SERVER = `
import { McpServer } from ${JSON.stringify(path.join(MODULES, '@modelcontextprotocol/sdk/dist/esm/server/mcp.js'))};
import { StdioServerTransport } from ${JSON.stringify(path.join(MODULES, '@modelcontextprotocol/sdk/dist/esm/server/stdio.js'))};
const server = new McpServer({ name: 'sdk-bench', version: '1.0.0' });
for (const name of ['pdf_info', 'pdf_ocr', 'pdf_show']) {
  server.registerTool(name, { title: name, description: name + ' (test catalogue).' },
    async () => ({ content: [{ type: 'text', text: name }] }));
}
await server.connect(new StdioServerTransport());
`;

function run(command, args, env) {
  const started = process.hrtime.bigint();
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let buffer = '';
  let waiting = null;
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      const message = JSON.parse(line);
      if (waiting && message.id === waiting.id) {
        const w = waiting;
        waiting = null;
        w.resolve(message);
      }
    }
  });
  const call = (id, method, params) =>
    new Promise((resolve) => {
      waiting = { id, resolve };
      child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
    });
  // Many requests written at once; resolves with the answer to the last one.
  const burst = (firstId, count, method) =>
    new Promise((resolve) => {
      waiting = { id: firstId + count - 1, resolve };
      let text = '';
      for (let i = 0; i < count; ++i) {
        text += JSON.stringify({ jsonrpc: '2.0', id: firstId + i, method, params: {} }) + '\n';
      }
      child.stdin.write(text);
    });
  return { child, started, call, burst };
}

async function measure(label, command, args, env) {
  const { child, started, call, burst } = run(command, args, env);
  const init = await call(0, 'initialize', {
    protocolVersion: '2025-06-18',
    capabilities: {},
    clientInfo: { name: 'bench', version: '1' },
  });
  const initMs = Number(process.hrtime.bigint() - started) / 1e6;
  if (!init.result) throw new Error(label + ': initialize failed');
  child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }) + '\n');

  let t = process.hrtime.bigint();
  for (let i = 1; i <= PINGS; ++i) await call(i, 'ping', {});
  const pingS = Number(process.hrtime.bigint() - t) / 1e9;
  t = process.hrtime.bigint();
  for (let i = 1; i <= LISTS; ++i) await call(PINGS + i, 'tools/list', {});
  const listS = Number(process.hrtime.bigint() - t) / 1e9;
  // Throughput with the requests pipelined: the client no longer waits between them.
  t = process.hrtime.bigint();
  await burst(100_000, PINGS, 'ping');
  const pingBurstS = Number(process.hrtime.bigint() - t) / 1e9;
  t = process.hrtime.bigint();
  await burst(200_000, LISTS, 'tools/list');
  const listBurstS = Number(process.hrtime.bigint() - t) / 1e9;
  child.stdin.end();
  await new Promise((r) => child.on('exit', r));
  const result = {
    label,
    initMs,
    pingsPerS: PINGS / pingS,
    listsPerS: LISTS / listS,
    pingBurstPerS: PINGS / pingBurstS,
    listBurstPerS: LISTS / listBurstS,
  };
  console.log(
    `${label}: initialize ${initMs.toFixed(1)} ms after start; round trips ${result.pingsPerS.toFixed(0)} ping/s, ` +
      `${result.listsPerS.toFixed(0)} tools/list/s; pipelined ${result.pingBurstPerS.toFixed(0)} ping/s, ` +
      `${result.listBurstPerS.toFixed(0)} tools/list/s`,
  );
  return result;
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ornel-mcp-bench-'));
const env = { ...process.env, XDG_CONFIG_HOME: home };
const sdkFile = path.join(home, 'sdk-server.mjs');
fs.writeFileSync(sdkFile, SDK_SERVER);

const ours = await measure('ornel', SERVER, SERVER_ARGS, env);
const sdk = await measure('sdk', process.execPath, [sdkFile], env);
console.log(
  `ratio: round trips ping ${(ours.pingsPerS / sdk.pingsPerS).toFixed(1)}x, tools/list ${(ours.listsPerS / sdk.listsPerS).toFixed(1)}x; ` +
    `pipelined ping ${(ours.pingBurstPerS / sdk.pingBurstPerS).toFixed(1)}x, tools/list ${(ours.listBurstPerS / sdk.listBurstPerS).toFixed(1)}x ` +
    `(target 5x); initialize ${ours.initMs < 50 ? 'within' : 'NOT within'} 50 ms`,
);
fs.rmSync(home, { recursive: true, force: true });
