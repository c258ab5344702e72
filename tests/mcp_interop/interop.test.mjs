// The official TypeScript SDK client against the MCP server over stdio: every answer must
// pass the client's own validation. ORNEL_MCP_SERVER names the server executable and
// ORNEL_MCP_SERVER_ARGS (space-separated) its arguments, e.g. "--mcp" for ornel-desktop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import {
  ErrorCode,
  ListRootsRequestSchema,
  McpError,
} from '@modelcontextprotocol/sdk/types.js';

const SERVER = process.env.ORNEL_MCP_SERVER;
const SERVER_ARGS = (process.env.ORNEL_MCP_SERVER_ARGS ?? '').split(' ').filter(Boolean);
const IDENTIFIER = 'it.ornel.pdf.desktop';
const DISABLED =
  'Ornel does not accept requests from AI assistants right now: the user turned it off. ' +
  'Ask the user to turn it on in Ornel PDF: Edit > Preferences > AI assistants (MCP).';

assert.ok(SERVER, 'ORNEL_MCP_SERVER must name the server executable');

function freshHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ornel-mcp-interop-'));
  return { home, mcp: path.join(home, IDENTIFIER, 'mcp') };
}

async function connect(home, capabilities = {}) {
  const transport = new StdioClientTransport({
    command: SERVER,
    args: SERVER_ARGS,
    env: { ...process.env, XDG_CONFIG_HOME: home, ORNEL_LANG: 'en' },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'interop', version: '1.0.0' }, { capabilities });
  await client.connect(transport);
  return client;
}

function traceRecords(mcp) {
  const text = fs.readFileSync(path.join(mcp, 'trace.jsonl'), 'utf8');
  return text.trim().split('\n').map((line) => JSON.parse(line));
}

test('initializes, pings, lists and is refused with access off', async () => {
  const { home, mcp } = freshHome();
  const client = await connect(home);
  try {
    const info = client.getServerVersion();
    assert.equal(info.name, 'ornel-pdf-locale');
    assert.equal(info.version, '1.1.55');
    assert.equal(info.title, 'Ornel PDF (local)');
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: true } });
    assert.equal(Buffer.byteLength(client.getInstructions(), 'utf8'), 1723);

    assert.deepEqual(await client.ping(), {});
    const { tools } = await client.listTools();
    assert.ok(tools.length > 0);
    for (const tool of tools) assert.equal(tool.inputSchema.type, 'object');

    assert.deepEqual((await client.listPrompts()).prompts, []);
    assert.deepEqual((await client.listResources()).resources, []);
    assert.deepEqual((await client.listResourceTemplates()).resourceTemplates, []);

    const refused = await client.callTool({ name: tools[0].name, arguments: { path: '/x.pdf' } });
    assert.equal(refused.isError, true);
    assert.deepEqual(refused.content, [{ type: 'text', text: DISABLED }]);

    await assert.rejects(client.getPrompt({ name: 'x' }), (err) => {
      assert.ok(err instanceof McpError);
      assert.equal(err.code, ErrorCode.MethodNotFound);
      return true;
    });
  } finally {
    await client.close();
  }
  // The assistant closed standard input: the session ends with its record.
  for (let i = 0; i < 50 && traceRecords(mcp).at(-1).event !== 'end'; ++i) {
    await new Promise((r) => setTimeout(r, 100));
  }
  const kinds = traceRecords(mcp).map((r) => r.kind + (r.event ? ':' + r.event : ''));
  assert.deepEqual(kinds, ['session:start', 'list', 'request', 'response', 'session:end']);
  assert.equal(traceRecords(mcp)[0].client, 'interop 1.0.0');
});

test('access on: the client is asked for its roots and receives progress', async () => {
  const { home, mcp } = freshHome();
  fs.mkdirSync(mcp, { recursive: true });
  fs.writeFileSync(path.join(mcp, 'settings.json'), JSON.stringify({ enabled: true, folders: [] }));
  const rootDir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'ornel-mcp-root-')));

  const client = await connect(home, { roots: { listChanged: true } });
  let asked = 0;
  client.setRequestHandler(ListRootsRequestSchema, async () => {
    asked += 1;
    return { roots: [{ uri: pathToFileURL(rootDir).href, name: 'work' }, { uri: 'https://example.invalid/' }] };
  });
  try {
    const folders = await client.callTool({ name: 'pdf_info', arguments: {} });
    assert.equal(asked, 1);
    assert.notEqual(folders.isError, true);
    assert.deepEqual(folders.structuredContent, { folders: [rootDir] });

    const progress = [];
    const ran = await client.callTool({ name: 'pdf_ocr', arguments: { path: '/x.pdf' } }, undefined, {
      onprogress: (p) => progress.push(p),
    });
    assert.deepEqual(ran.content, [{ type: 'text', text: 'ran ocr' }]);
    assert.deepEqual(progress, [
      { progress: 1, total: 2, message: 'page 1' },
      { progress: 2, total: 2, message: 'page 2' },
    ]);

    const unknown = await client.callTool({ name: 'pdf_teleport', arguments: {} });
    assert.equal(unknown.isError, true);
    assert.deepEqual(unknown.content, [{ type: 'text', text: 'Unknown tool "pdf_teleport".' }]);
  } finally {
    await client.close();
  }
});
