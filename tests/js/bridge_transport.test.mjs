// The page's bridge scripts against the real bridge host: invoke, answers on
// both transports, the switch to the fallback, channels and events.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { BridgeHostProcess, LOCAL_ORIGIN, PageDocument, REMOTE_ORIGIN, plain, stateOf } from './bridge_page.mjs';

let host;
before(async () => { host = await BridgeHostProcess.start(); });
after(async () => { await host.stop(); });

function openDocument(origin = LOCAL_ORIGIN) {
  return new PageDocument(host, { origin }).load();
}

describe('invoke on the bridge endpoint', () => {
  test('resolves with the answer when Bridge-Response is "ok"', async () => {
    const page = openDocument();
    const answers = await Promise.all([
      page.internals.invoke('plugin:app|name'),
      page.internals.invoke('plugin:app|version'),
      page.internals.invoke('plugin:app|identifier'),
    ]);
    assert.deepEqual(answers, ['MIRVEL', '1.0.0', 'io.mirvel.app']);
    const [first] = page.fetches;
    assert.equal(first.url, 'ipc://localhost/plugin%3Aapp%7Cname');
    assert.equal(first.headers['Content-Type'], 'application/json');
    assert.match(first.headers['Bridge-Callback'], /^\d+$/);
    assert.match(first.headers['Bridge-Error'], /^\d+$/);
    assert.equal(first.body.toString(), '{}');
    assert.equal(page.internals.callbacks.size, 0, 'both callbacks of every request are gone');
  });

  test('rejects with the refusal for the remote service page', async () => {
    const page = openDocument(REMOTE_ORIGIN);
    await assert.rejects(page.internals.invoke('plugin:event|listen', { event: 'x' }),
                         (reason) => reason === 'Command plugin:event|listen not allowed by ACL');
    await assert.rejects(page.internals.invoke('plugin:notification|notify'),
                         (reason) => reason === 'Command plugin:notification|notify not allowed by ACL');
    assert.equal(page.posted.length, 0, 'an error answer is not a transport failure');
  });

  test('a text/plain failure reaches the error callback as text', async () => {
    const page = openDocument();
    page.rewriteRequest = (request) => ({
      ...request,
      headers: request.headers.map(([name, value]) => [name, name === 'Bridge-Callback' ? 'abc' : value]),
    });
    await assert.rejects(page.internals.invoke('plugin:app|name'),
                         (reason) => reason === 'Bridge callback header value must be a numeric string');
  });

  test('raw answers arrive as an ArrayBuffer, and payload and headers reach the command', async () => {
    const page = openDocument();
    const bytes = await page.internals.invoke('plugin:path|join', page.eval('new Uint8Array([1, 2, 250])'));
    assert.equal(Object.prototype.toString.call(bytes), '[object ArrayBuffer]');
    assert.deepEqual([...new Uint8Array(bytes)], [1, 2, 250]);
    assert.equal(page.fetches[0].headers['Content-Type'], 'application/octet-stream');

    const headers = await page.internals.invoke('plugin:path|dirname', {}, {
      headers: { 'X-Trace': 't-1', 'bridge-invoke-key': 'not the key', 'content-type': 'text/plain' },
    });
    assert.deepEqual(plain(headers), { 'x-trace': 't-1' });
  });

  test('a wrong invoke key is never answered and is reported once on standard error', async () => {
    const page = openDocument();
    const linesBefore = host.stderr.split('\n').filter(Boolean).length;
    page.rewriteRequest = (request) => ({
      ...request,
      headers: request.headers.map(([name, value]) => [name, name === 'Bridge-Invoke-Key' ? value + 'x' : value]),
    });
    const call = page.internals.invoke('plugin:app|name');
    const lines = await host.stderrLines(linesBefore + 1);
    await host.sync();
    assert.equal((await stateOf(call)).state, 'pending');
    assert.equal(lines.length, linesBefore + 1);
    assert.match(lines.at(-1), /wrong invoke key/);
    assert.ok(!host.stderr.includes(host.invokeKey));
    assert.equal(page.fetches.length, 1);
    assert.equal(page.posted.length, 0, 'no answer at all is not a transport failure either');
    assert.equal(page.internals.callbacks.size, 2, 'the request keeps both callbacks');
  });

  test('answers that come back out of order settle their own promises', async () => {
    const page = openDocument();
    const order = [];
    const first = page.internals.invoke('plugin:path|extname', { key: 'k1' }).then((v) => { order.push(v); return v; });
    await host.sync();
    assert.equal((await stateOf(first)).state, 'pending');
    const second = page.internals.invoke('plugin:path|is_absolute', { key: 'k1', value: 'second' })
      .then((v) => { order.push(v); return v; });
    assert.deepEqual(await Promise.all([first, second]), ['released k1', 'second']);
    assert.deepEqual(order, ['second', 'released k1']);
  });
});

describe('the fallback after a failed endpoint', () => {
  test('resends the failed request and uses the fallback for the rest of the document', async () => {
    const page = openDocument();
    page.failFetch = true;
    assert.equal(await page.internals.invoke('plugin:app|name'), 'MIRVEL');
    assert.equal(page.warnings.length, 1);
    assert.match(page.warnings[0], /endpoint failed/);
    page.failFetch = false;  // the endpoint would work again, but this document does not try it
    await assert.rejects(page.internals.invoke('plugin:app|bundle_type', { a: 1 }),
                         (reason) => reason === 'Command bundle_type not found');
    assert.equal(page.fetches.length, 0);
    assert.equal(page.posted.length, 2);
    for (const text of page.posted) {
      const message = JSON.parse(text);
      assert.equal(message.options.customProtocolIpcBlocked, true);
      assert.equal(message.__BRIDGE_INVOKE_KEY__, host.invokeKey);
      assert.deepEqual(Object.keys(message).sort(),
                       ['__BRIDGE_INVOKE_KEY__', 'callback', 'cmd', 'error', 'options', 'payload']);
    }
    assert.deepEqual(JSON.parse(page.posted[1]).payload, { a: 1 });

    // A new document starts on the endpoint again.
    const reloaded = openDocument();
    assert.equal(await reloaded.internals.invoke('plugin:app|name'), 'MIRVEL');
    assert.equal(reloaded.fetches.length, 1);
    assert.equal(reloaded.posted.length, 0);
  });

  test('the remote page is refused on the fallback as well', async () => {
    const page = openDocument(REMOTE_ORIGIN);
    page.failFetch = true;
    await assert.rejects(page.internals.invoke('plugin:event|listen'),
                         (reason) => reason === 'Command plugin:event|listen not allowed by ACL');
  });

  test('large answers travel through JSON.parse and still arrive intact', async () => {
    const page = openDocument();
    page.failFetch = true;
    const big = { list: Array.from({ length: 3000 }, (_, i) => `item-${i}`) };
    assert.deepEqual(plain(await page.internals.invoke('plugin:path|join', big)), big);
    assert.equal(page.hostScripts.length, 1);
    assert.match(page.hostScripts[0], /^window\.__BRIDGE_INTERNALS__\.runCallback\(\d+, JSON\.parse\("\{\\"list/);
  });

  test('an unreadable posted message only reaches the console', async () => {
    const page = openDocument();
    page.window.ipc.postMessage('{"cmd": 1}');
    await page.settle();
    assert.deepEqual(page.errors, ['the bridge message field `cmd` must be a string']);
  });
});

describe('channels', () => {
  test('page-created channels deliver numbered messages, fetching the large ones, then end', async () => {
    const page = openDocument();
    const received = [];
    const id = page.internals.transformCallback((message) => received.push(message));
    await page.internals.invoke('plugin:path|resolve',
                                { channel: `__CHANNEL__:${id}`, sizes: [10, 9000], bytes: [5, 2000] });
    await page.settle();
    received.sort((a, b) => a.index - b.index);
    assert.equal(received.length, 5);
    assert.equal(received[0].message, 's'.repeat(10));
    assert.equal(received[1].message, 's'.repeat(9000));
    assert.deepEqual([...new Uint8Array(received[2].message)], [0, 1, 2, 3, 4]);
    assert.equal(received[3].message.byteLength, 2000);
    assert.equal(new Uint8Array(received[3].message)[1999], 1999 % 256);
    assert.deepEqual(plain(received[4]), { end: true, index: 4 });
    // The large pieces were fetched through the endpoint with their channel ids.
    const fetched = page.fetches.filter((f) => f.url.endsWith('plugin%3A__BRIDGE_CHANNEL__%7Cfetch'));
    assert.equal(fetched.length, 2);
    assert.ok(fetched.every((f) => /^\d+$/.test(f.headers['bridge-channel-id'])));
    assert.deepEqual(page.errors, []);
  });

  test('the remote page may fetch channel data but finds none that is not there', async () => {
    const page = openDocument(REMOTE_ORIGIN);
    await assert.rejects(page.internals.invoke('plugin:__BRIDGE_CHANNEL__|fetch', null,
                                               { headers: { 'Bridge-Channel-Id': '4000000000' } }),
                         (reason) => reason === 'data not found');
    await assert.rejects(page.internals.invoke('plugin:__BRIDGE_CHANNEL__|fetch', null),
                         (reason) => reason === 'missing channel id header');
  });
});

describe('events', () => {
  test('listen, emit and unlisten between page and host', async () => {
    const page = openDocument();
    const heard = [];
    const handler = page.internals.transformCallback((event) => heard.push(plain(event)));
    const eventId = await page.internals.invoke('plugin:event|listen',
                                                { event: 'chat:message/new_1', target: { kind: 'Any' }, handler });
    await page.settle();
    const record = page.window.__internal_unstable_listeners_object_id__['chat:message/new_1'][eventId];
    assert.deepEqual(plain(record), { target: { kind: 'Any' }, handlerId: handler });

    await page.internals.invoke('plugin:event|emit', { event: 'chat:message/new_1', payload: { text: 'hi' } });
    host.send({ op: 'emit', event: 'chat:message/new_1', payload: [1, 2], target: { kind: 'Window', label: 'main' } });
    host.send({ op: 'emit', event: 'chat:message/new_1', payload: 'elsewhere', target: { kind: 'Window', label: 'x' } });
    await page.settle();
    assert.deepEqual(heard, [
      { event: 'chat:message/new_1', payload: { text: 'hi' }, id: eventId },
      { event: 'chat:message/new_1', payload: [1, 2], id: eventId },
    ]);

    page.window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener('chat:message/new_1', eventId);
    await page.internals.invoke('plugin:event|unlisten', { event: 'chat:message/new_1', eventId });
    await page.internals.invoke('plugin:event|emit', { event: 'chat:message/new_1', payload: 'late' });
    await page.settle();
    assert.equal(heard.length, 2);
    assert.deepEqual(page.warnings, []);
  });

  test('invalid event names are refused with the invalid-arguments text', async () => {
    const page = openDocument();
    await assert.rejects(
      page.internals.invoke('plugin:event|emit', { event: 'chat message' }),
      (reason) => reason === 'invalid args `event` for command `emit`: Event name must include only alphanumeric ' +
                             'characters, `-`, `/`, `:` and `_`.');
  });
});
