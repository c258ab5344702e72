// The support page in a DOM: its form checks, the account and manifest answers, what it sends
// with support_send and how it shows the program's errors. The framework's IPC is scripted.
// ORNEL_PAGES_DIR names the folder of the pages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { JSDOM } from 'jsdom';

const TEMPLATE = fs.readFileSync(path.join(process.env.ORNEL_PAGES_DIR, 'assistenza.html'), 'utf8');
const T = {
  heading: 'Request support', errRequired: 'REQUIRED', errEmail: 'EMAIL', errShort: 'SHORT %d',
  errLong: 'LONG %d', errFields: 'FIELDS', errNetwork: 'NETWORK', errQuota: 'QUOTA',
  errForbidden: 'FORBIDDEN', errServer: 'SERVER', errNotConfigured: 'NOTCONF', send: 'Send',
  sending: 'Sending', includePdf: 'Attach (%s)', noPdf: 'NOPDF', accountEmail: 'ACCOUNT',
  noAccountEmail: 'NOACCOUNT', typeEmail: 'TYPE', doneMail: 'Mailed %s', doneNoMail: 'NOMAIL',
  doneAttachFailed: 'Rejected: %s', doneNext: 'NEXT',
};
const settle = async () => { for (let i = 0; i < 10; i++) await new Promise((r) => setImmediate(r)); };

async function open({ data = {}, replies = {} } = {}) {
  const D = {
    tipo: 'tecnica', source: 'editor-0', pdfName: 'a.pdf', mcpTrace: true, senderName: '',
    privacyUrl: 'https://p', types: [{ id: 'tecnica', label: 'Tech' }, { id: 'commerciale', label: 'Sales' }],
    texts: T, ...data,
  };
  const html = TEMPLATE.replace('__LANG__', 'en').replace('__TITLE__', 'x').replace('__DATI__', JSON.stringify(D));
  const sent = [];
  const dom = new JSDOM(html, {
    runScripts: 'dangerously',
    beforeParse(w) {
      w.__ORNEL_IPC__ = {
        invoke(cmd, args) {
          sent.push([cmd, JSON.parse(JSON.stringify(args))]);
          const r = replies[cmd];
          try {
            const v = typeof r === 'function' ? r(args) : r;
            return Promise.resolve(v === undefined ? null : v);
          } catch (e) {
            return Promise.reject(e);
          }
        },
      };
    },
  });
  await settle();
  const doc = dom.window.document;
  const $ = (id) => doc.getElementById(id);
  const type = async (id, value) => {
    $(id).value = value;
    $(id).dispatchEvent(new dom.window.Event('input'));
    $(id).dispatchEvent(new dom.window.Event('blur'));
    await settle();
  };
  const fillValid = async () => {
    await type('email', 'a@b.it');
    await type('oggetto', 'Crash');
    await type('messaggio', 'It crashes when saving.');
    $('privacy').checked = true;
    $('privacy').dispatchEvent(new dom.window.Event('change'));
    await settle();
  };
  const click = async (id) => { $(id).click(); await settle(); };
  return { dom, $, sent, type, fillValid, click, sends: () => sent.filter(([c]) => c === 'support_send') };
}

test('a sales request hides the technical options and sends them as false', async () => {
  const p = await open({ data: { tipo: 'commerciale' } });
  assert.equal(p.$('opzioni-tecnica').hidden, true);
  await p.fillValid();
  await p.click('invia');
  const [[, args]] = p.sends();
  assert.equal(args.request.requestType, 'commerciale');
  assert.deepEqual([args.request.includePdf, args.request.includeLogs, args.request.includeMcpTrace], [false, false, false]);
  assert.equal(args.source, 'editor-0');
});

test('send waits for the consent; names are sent as typed, empty as null', async () => {
  for (const [name, expected] of [['', null], ['   ', '   ']]) {
    const p = await open();
    await p.type('email', 'a@b.it');
    await p.type('oggetto', 'Crash');
    await p.type('messaggio', 'It crashes when saving.');
    await p.type('nome', name);
    assert.equal(p.$('invia').disabled, true);
    p.$('privacy').checked = true;
    p.$('privacy').dispatchEvent(new p.dom.window.Event('change'));
    assert.equal(p.$('invia').disabled, false);
    await p.click('invia');
    assert.equal(p.sends()[0][1].request.name, expected);
  }
});

test('field errors show once a field was touched', async () => {
  const p = await open();
  assert.equal(p.$('e-oggetto').textContent, '');
  await p.type('oggetto', '  ab  ');
  assert.equal(p.$('e-oggetto').textContent, 'SHORT 3');
  assert.ok(p.$('oggetto').classList.contains('invalido'));
  await p.type('email', 'a@b');
  assert.equal(p.$('e-email').textContent, 'EMAIL');
});

test('the account fills the address or says why it cannot', async () => {
  const cases = [
    [{ signedIn: true, email: 'me@ornel.it' }, 'ACCOUNT', true],
    [{ signedIn: true, email: null }, 'NOACCOUNT', false],
    [{ signedIn: false, email: null }, 'TYPE', false],
  ];
  for (const [account, note, readOnly] of cases) {
    const p = await open({ replies: { support_account: account } });
    assert.equal(p.$('n-email').textContent, note);
    assert.equal(p.$('email').readOnly, readOnly);
    if (readOnly) assert.equal(p.$('email').value, 'me@ornel.it');
  }
  const failed = await open({ replies: { support_account: () => { throw new Error('x'); } } });
  assert.equal(failed.$('n-email').textContent, 'TYPE');
});

test('the manifest replaces the types; one type hides the group', async () => {
  const p = await open({ replies: { support_manifest: { name: 'S', types: [{ id: 'altro', label: 'Other' }] } } });
  assert.equal(p.$('gruppo-tipo').hidden, true);
  assert.equal(p.$('opzioni-tecnica').hidden, true);
  await p.fillValid();
  await p.click('invia');
  assert.equal(p.sends()[0][1].request.requestType, 'altro');
});

test('errors of the program show their notice and keep the form', async () => {
  const cases = [
    [JSON.stringify({ error: null, fields: [{ field: 'email', code: 'email', limit: 0 }] }), 'FIELDS'],
    [JSON.stringify({ error: { kind: 'invalid', message: '' }, fields: [] }), 'SERVER'],
    [JSON.stringify({ error: { kind: 'invalid', message: 'Bad subject' }, fields: [] }), 'Bad subject'],
    [JSON.stringify({ error: { kind: 'network' }, fields: [] }), 'NETWORK'],
    [JSON.stringify({ error: { kind: 'quota', message: 'q' }, fields: [] }), 'QUOTA'],
    ['not json at all', 'SERVER'],
  ];
  for (const [rejection, notice] of cases) {
    const p = await open({ replies: { support_send: () => { throw new Error(rejection); } } });
    await p.fillValid();
    await p.click('invia');
    assert.equal(p.$('avviso').textContent, notice, rejection);
    assert.equal(p.$('oggetto').value, 'Crash');
    assert.equal(p.$('invia').textContent, 'Send');
    assert.equal(p.$('invia').disabled, false);
  }
});

test('a sent request shows its receipt', async () => {
  const p = await open({
    replies: { support_send: { reference: 'R-1', confirmationSent: true, email: 'a@b.it', rejected: ['x.zip', 'y.pdf'] } },
  });
  await p.fillValid();
  await p.click('invia');
  assert.ok(p.dom.window.document.body.classList.contains('inviato'));
  assert.equal(p.$('esito-rif').textContent, 'R-1');
  assert.equal(p.$('esito-mail').textContent, 'Mailed a@b.it');
  assert.equal(p.$('esito-allegati').textContent, 'Rejected: x.zip, y.pdf');
  const q = await open({ data: { pdfName: null } });
  assert.equal(q.$('riga-pdf').hidden, true);
  assert.equal(q.$('n-pdf').textContent, 'NOPDF');
});
