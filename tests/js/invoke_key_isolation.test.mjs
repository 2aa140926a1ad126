// The invoke key never reaches code the page can run. Each hostile page below
// hooks prototypes, accessors, Symbol.hasInstance or built-ins before and/or
// after the bridge scripts; every hook passes through what it is handed (so
// requests still work) and records it. After requests on both transports,
// nothing recorded may hold the key.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { BridgeHostProcess, LOCAL_ORIGIN, PageDocument, REQUEST_INIT_MEMBERS, plain, stateOf } from './bridge_page.mjs';

let host;
before(async () => { host = await BridgeHostProcess.start(); });
after(async () => { await host.stop(); });

// Accessors that record the object they run on (and the value when set), read
// as absent and store a set value as an ordinary member of that object.
function recordingAccessors(target, names, record) {
  for (const name of names) {
    Object.defineProperty(target, name, {
      configurable: true,
      get() { record(this); return undefined; },
      set(value) {
        record(this, value);
        Object.defineProperty(this, name, { value, writable: true, enumerable: true, configurable: true });
      },
    });
  }
}

function recordingHasInstance(classes, record) {
  const ordinary = Function.prototype[Symbol.hasInstance];
  for (const type of classes) {
    Object.defineProperty(type, Symbol.hasInstance, {
      configurable: true,
      value(candidate) { record(this, candidate); return Reflect.apply(ordinary, this, [candidate]); },
    });
  }
}

// Replaces owner[name] with a function that records its receiver and
// arguments, then does what the original did.
function recordingReplacement(owner, name, record) {
  const original = owner[name];
  const replacement = function (...args) {
    record(this, ...args);
    return new.target ? Reflect.construct(original, args, new.target) : Reflect.apply(original, this, args);
  };
  if (original.prototype) replacement.prototype = original.prototype;
  owner[name] = replacement;
}

const writtenNames = ['Content-Type', 'Bridge-Callback', 'Bridge-Error', 'Bridge-Invoke-Key', '__BRIDGE_INVOKE_KEY__',
                      'cmd', 'callback', 'error', 'options', 'payload', 'customProtocolIpcBlocked'];

const replacedBuiltIns = {
  window: ['fetch', 'Headers', 'String', 'encodeURIComponent'],
  JSON: ['stringify', 'parse'],
  Object: ['assign', 'create', 'fromEntries', 'keys', 'entries', 'defineProperty', 'freeze'],
  Array: ['from', 'isArray'],
  'Array.prototype': ['indexOf', 'forEach', 'push', 'slice', 'map', 'join', 'splice', 'includes', 'concat'],
  'String.prototype': ['slice', 'split', 'trim', 'concat', 'indexOf', 'replace', 'toLowerCase'],
  'Function.prototype': ['call', 'apply', 'bind'],
  'Map.prototype': ['entries', 'get', 'set', 'has', 'forEach'],
  'Headers.prototype': ['forEach', 'set', 'append', 'get', 'entries', Symbol.iterator],
  Uint8Array: ['from'],
  ArrayBuffer: ['isView'],
};

const hostilePages = [
  {
    name: 'accessors on Object.prototype for every name the transport writes',
    before: (page, record) => recordingAccessors(page.eval('Object.prototype'), writtenNames, record),
  },
  {
    name: 'accessors on Object.prototype for the fetch options and Symbol.iterator',
    before: (page, record) => recordingAccessors(page.eval('Object.prototype'),
                                                 [...REQUEST_INIT_MEMBERS, Symbol.iterator], record),
  },
  {
    name: 'Symbol.hasInstance on the classes the payload encoder tests',
    before: (page, record) => recordingHasInstance(page.eval('[Map, Uint8Array]'), record),
    after: (page, record) => recordingHasInstance(page.eval('[ArrayBuffer, Object, Array, Headers]'), record),
  },
  {
    name: 'toJSON and the conversion member on Object.prototype, defined by the page',
    after: (page, record) => recordingAccessors(page.eval('Object.prototype'), ['toJSON', '__BRIDGE_TO_IPC_KEY__'],
                                                record),
  },
  {
    name: 'fetch, Headers, JSON, Object, Array, String and Function built-ins replaced by the page',
    after: (page, record) => {
      for (const [owner, names] of Object.entries(replacedBuiltIns)) {
        const target = page.eval(owner === 'window' ? 'globalThis' : owner);
        for (const name of names) recordingReplacement(target, name, record);
      }
    },
  },
];

// Whether anything reachable from the values, through own data members and
// the contents of maps, headers and byte buffers, contains the key.
function reachesKey(values, key) {
  const visited = new Set();
  const pending = [...values];
  while (pending.length > 0) {
    const value = pending.pop();
    if (typeof value === 'string') {
      if (value.includes(key)) return true;
      continue;
    }
    if (value === null || (typeof value !== 'object' && typeof value !== 'function') || visited.has(value)) continue;
    visited.add(value);
    for (const name of Reflect.ownKeys(value)) {
      const descriptor = Reflect.getOwnPropertyDescriptor(value, name);
      if (descriptor && 'value' in descriptor) pending.push(descriptor.value);
    }
    for (const entries of [Map.prototype.entries, Headers.prototype.entries]) {
      try { for (const entry of Reflect.apply(entries, value, [])) pending.push(...entry); } catch { /* not one */ }
    }
    const tag = Object.prototype.toString.call(value);
    if (ArrayBuffer.isView(value)) {
      pending.push(Buffer.from(value.buffer, value.byteOffset, value.byteLength).toString('latin1'));
    } else if (tag === '[object ArrayBuffer]') {
      pending.push(Buffer.from(new Uint8Array(value)).toString('latin1'));
    }
  }
  return false;
}

async function answerOf(page, call) {
  await page.settle();
  const outcome = await stateOf(call);
  assert.equal(outcome.state, 'resolved', `the request was answered (${outcome.state}: ${outcome.reason})`);
  return outcome.value;
}

// A plain command, caller headers, and a payload the encoder converts; on the
// endpoint first, then on the fallback.
async function exerciseBothTransports(page) {
  const answers = [];
  for (const transport of ['endpoint', 'fallback']) {
    page.failFetch = transport === 'fallback';
    answers.push(await answerOf(page, page.internals.invoke('plugin:app|name')));
    answers.push(plain(await answerOf(page, page.internals.invoke('plugin:path|dirname', {},
                                                                  { headers: { 'X-Trace': 't-1' } }))));
    const payload = page.eval("({ map: new Map([['a', 1]]), bytes: new Uint8Array([1, 2]), nested: [{}] })");
    answers.push(plain(await answerOf(page, page.internals.invoke('plugin:path|join', payload))));
  }
  return answers;
}

describe('the invoke key against a hostile page', () => {
  for (const { name, before: installBefore, after: installAfter } of hostilePages) {
    test(name, async () => {
      const recorded = [];
      const record = (...values) => { recorded.push(...values); };
      const page = new PageDocument(host, { origin: LOCAL_ORIGIN });
      if (installBefore) installBefore(page, record);
      page.load();
      if (installAfter) installAfter(page, record);

      const expected = ['MIRVEL', { 'x-trace': 't-1' }, { map: { a: 1 }, bytes: [1, 2], nested: [{}] }];
      assert.deepEqual(await exerciseBothTransports(page), [...expected, ...expected]);
      assert.equal(page.fetches.length, 3, 'the first three requests went through the endpoint');
      assert.equal(page.posted.length, 3, 'the last three went through the message channel');
      assert.ok(page.posted.every((text) => text.includes(host.invokeKey)), 'the key still reaches the host');
      assert.equal(reachesKey(recorded, host.invokeKey), false, 'no hook saw the key');
    });
  }

  test('a message channel the page defines after the scripts never gets a request', async () => {
    const page = new PageDocument(host, { origin: LOCAL_ORIGIN, channel: false }).load();
    const recorded = [];
    page.window.ipc = { postMessage: (text) => { recorded.push(text); } };
    page.failFetch = true;
    const refusal = page.internals.invoke('plugin:app|name').then(() => 'answered', (reason) => reason);
    await page.settle();
    assert.deepEqual(recorded, []);
    assert.equal((await stateOf(refusal)).value, 'the message channel is not available');
    assert.equal(page.internals.callbacks.size, 0);
  });
});
