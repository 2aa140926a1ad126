// What the bridge's page scripts define in a document, how they encode
// payloads, the wait for the routing step, and the drag regions.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { BridgeHostProcess, LOCAL_ORIGIN, PageDocument, plain } from './bridge_page.mjs';

let host;
let windowsHost;
before(async () => {
  host = await BridgeHostProcess.start();
  windowsHost = await BridgeHostProcess.start({ platform: 'windows' });
});
after(async () => {
  await host.stop();
  await windowsHost.stop();
});

function openDocument(origin = LOCAL_ORIGIN) {
  return new PageDocument(host, { origin }).load();
}

describe('page-facing names', () => {
  const onWindow = ['isDesktopShell', '__BRIDGE_INTERNALS__', '__internal_unstable_listeners_function_id__',
                    '__BRIDGE_EVENT_PLUGIN_INTERNALS__'];
  const onInternals = ['metadata', '__BRIDGE_PATTERN__', 'ipc', 'postMessage', 'convertFileSrc', 'transformCallback',
                       'unregisterCallback', 'runCallback', 'callbacks', 'invoke'];

  test('are defined once, neither writable nor enumerable', () => {
    const page = openDocument();
    for (const [owner, names] of [[page.window, onWindow], [page.internals, onInternals]]) {
      for (const name of names) {
        const descriptor = Object.getOwnPropertyDescriptor(owner, name);
        assert.ok(descriptor, `${name} is defined`);
        assert.equal(descriptor.writable, false, `${name} is not writable`);
        assert.equal(descriptor.enumerable, false, `${name} is not enumerable`);
      }
    }
    assert.deepEqual(Object.keys(page.internals), ['plugins']);
    assert.equal(page.window.isDesktopShell, true);
    // Page code cannot replace them.
    assert.throws(() => page.eval('"use strict"; window.__BRIDGE_INTERNALS__.invoke = null'), { name: 'TypeError' });
    page.eval('window.isDesktopShell = false');
    assert.equal(page.window.isDesktopShell, true);
    // Running the scripts again in the same document changes nothing.
    const invoke = page.internals.invoke;
    page.load();
    assert.equal(page.internals.invoke, invoke);
  });

  test('metadata, the pattern object and the path separators', () => {
    const page = openDocument();
    assert.deepEqual(plain(page.internals.metadata),
                     { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } });
    const pattern = page.internals.__BRIDGE_PATTERN__;
    assert.deepEqual(plain(pattern), { pattern: 'brownfield' });
    assert.ok(Object.isFrozen(pattern));
    assert.ok(Object.isFrozen(page.internals.ipc));
    assert.deepEqual(plain(page.internals.plugins.path), { sep: '/', delimiter: ':' });
    assert.equal(page.eval('Object.isFrozen(Object.prototype)'), false, 'the prototype is not frozen');

    const windowsPage = new PageDocument(windowsHost, { endpointBase: 'http://ipc.localhost/' }).load();
    assert.deepEqual(plain(windowsPage.internals.plugins.path), { sep: '\\', delimiter: ';' });
  });

  test('convertFileSrc writes the shell scheme in the platform form', () => {
    const page = openDocument();
    assert.equal(page.internals.convertFileSrc('/home/u/a b.png'), 'asset://localhost/%2Fhome%2Fu%2Fa%20b.png');
    assert.equal(page.internals.convertFileSrc('x', 'stream'), 'stream://localhost/x');
    const windowsPage = new PageDocument(windowsHost, { endpointBase: 'http://ipc.localhost/' }).load();
    assert.equal(windowsPage.internals.convertFileSrc('C:\\a.png'), 'http://asset.localhost/C%3A%5Ca.png');
  });

  test('the Windows flavour posts to the http form of the endpoint', async () => {
    const page = new PageDocument(windowsHost, { origin: LOCAL_ORIGIN, endpointBase: 'http://ipc.localhost/' }).load();
    assert.equal(await page.internals.invoke('plugin:app|name'), 'MIRVEL');
    assert.deepEqual(page.fetches.map((f) => f.url), ['http://ipc.localhost/plugin%3Aapp%7Cname']);
  });

  test('the invoke key is out of reach of the page, even when it replaces fetch or JSON', async () => {
    const page = openDocument();
    const key = host.invokeKey;
    const seen = [];
    page.window.fetch = (...args) => { seen.push(args); return Promise.reject(new Error('replaced')); };
    page.eval('JSON.stringify = function () { throw new Error("replaced"); }');
    assert.equal(await page.internals.invoke('plugin:app|name'), 'MIRVEL');
    assert.equal(seen.length, 0);
    assert.ok(!page.internals.postMessage.toString().includes(key));
    assert.ok(!page.internals.ipc.toString().includes(key));
    // Only the transport script carries it.
    assert.deepEqual(host.scripts.map((script) => script.includes(key)), host.scripts.map((_, i) => i === 1));
  });
});

describe('callbacks and invoke', () => {
  test('runCallback warns about an unknown id', () => {
    const page = openDocument();
    page.internals.runCallback(12345, 'late answer');
    assert.equal(page.warnings.length, 1);
    assert.match(page.warnings[0], /12345/);
    assert.match(page.warnings[0], /reloaded/);
  });

  test('transformCallback ids come from crypto.getRandomValues; once callbacks remove themselves', () => {
    const page = openDocument();
    const seen = [];
    let next = 41;
    page.window.crypto.getRandomValues = (array) => { array[0] = next++; return array; };
    const once = page.internals.transformCallback((data) => seen.push(['once', data]), true);
    const many = page.internals.transformCallback((data) => seen.push(['many', data]));
    assert.deepEqual([once, many], [41, 42]);
    page.internals.runCallback(once, 1);
    page.internals.runCallback(once, 2);
    page.internals.runCallback(many, 3);
    page.internals.runCallback(many, 4);
    assert.deepEqual(seen, [['once', 1], ['many', 3], ['many', 4]]);
    assert.equal(page.warnings.length, 1);
    page.internals.unregisterCallback(many);
    assert.ok(!page.internals.callbacks.has(many));
  });

  test('calls made before the routing step exists run in order once it does', async () => {
    const page = new PageDocument(host, { origin: LOCAL_ORIGIN });
    const realDefine = page.eval('Object.defineProperty');
    let defineRouting = null;
    // Hold back the routing step while the core script defines it.
    page.eval('Object').defineProperty = (target, name, descriptor) => {
      if (name === 'ipc' && target === page.window.__BRIDGE_INTERNALS__ && !defineRouting) {
        defineRouting = () => realDefine(target, name, descriptor);
        return target;
      }
      return realDefine(target, name, descriptor);
    };
    page.load();
    page.eval('Object').defineProperty = realDefine;

    const answers = [];
    const calls = ['plugin:app|name', 'plugin:app|version', 'plugin:app|identifier']
      .map((command) => page.internals.invoke(command).then((answer) => answers.push(answer)));
    assert.equal(page.fetches.length, 0);
    assert.deepEqual(page.timers.map((timer) => timer.delay), [50]);
    page.runTimers();  // still no routing step: it checks again after 50 ms
    assert.deepEqual(page.timers.map((timer) => timer.delay), [50]);
    assert.equal(page.fetches.length, 0);

    defineRouting();
    page.runTimers();
    assert.deepEqual(page.fetches.map((f) => f.url), ['ipc://localhost/plugin%3Aapp%7Cname',
                                                       'ipc://localhost/plugin%3Aapp%7Cversion',
                                                       'ipc://localhost/plugin%3Aapp%7Cidentifier']);
    assert.equal(page.timers.length, 0);
    await Promise.all(calls);
    assert.deepEqual(answers.sort(), ['1.0.0', 'MIRVEL', 'io.mirvel.app']);
    // Later calls go straight through, and the wait is never started again.
    await page.internals.invoke('plugin:app|name');
    assert.equal(page.timers.length, 0);
  });
});

describe('payload encoding', () => {
  test('maps, byte arrays and values with their own conversion become JSON', async () => {
    const page = openDocument();
    const payload = page.eval(`({
      map: new Map([['a', 1], ['b', [2]]]),
      bytes: new Uint8Array([1, 2, 3]),
      buffer: new Uint8Array([9, 8]).buffer,
      custom: { __BRIDGE_TO_IPC_KEY__() { return 'converted'; } },
      nested: [{ x: null }],
    })`);
    const echoed = await page.internals.invoke('plugin:path|join', payload);
    assert.deepEqual(plain(echoed), {
      map: { a: 1, b: [2] }, bytes: [1, 2, 3], buffer: [9, 8], custom: 'converted', nested: [{ x: null }],
    });
    assert.equal(page.fetches[0].headers['Content-Type'], 'application/json');
  });

  test('buffers, views and arrays travel as raw bytes', async () => {
    const page = openDocument();
    for (const [expression, bytes] of [['new Uint8Array([1, 2]).buffer', [1, 2]],
                                       ['new DataView(new Uint8Array([5, 6, 7]).buffer, 1)', [6, 7]],
                                       ['new Uint16Array([258])', [2, 1]],
                                       ['[3, 4, 255]', [3, 4, 255]]]) {
      const answer = await page.internals.invoke('plugin:path|join', page.eval(expression));
      assert.deepEqual([...new Uint8Array(answer)], bytes, expression);
      assert.equal(page.fetches.at(-1).headers['Content-Type'], 'application/octet-stream', expression);
    }
  });

  test('a payload that cannot be encoded rejects at once and leaves no callbacks behind', async () => {
    const page = openDocument();
    const cyclic = page.eval('(() => { const o = {}; o.self = o; return o; })()');
    await assert.rejects(page.internals.invoke('plugin:path|join', cyclic), { name: 'TypeError' });
    assert.equal(page.internals.callbacks.size, 0);
    assert.equal(page.fetches.length, 0);
  });
});

describe('drag regions', () => {
  function setUp() {
    const page = openDocument();
    const bar = page.element('div', { 'data-mirvel-drag-region': 'deep' });
    return { page, bar };
  }

  async function commandsFor(page, target, options) {
    const before = page.fetches.length;
    const event = page.mousedown(target, options);
    await page.settle();
    return { consumed: event.defaultPrevented && event.propagationStopped,
             commands: page.fetches.slice(before).map((f) => decodeURIComponent(f.url.slice('ipc://localhost/'.length))) };
  }

  test('a press in a deep region moves the window; a double press toggles maximize', async () => {
    const { page, bar } = setUp();
    const title = bar.child('span');
    assert.deepEqual(await commandsFor(page, title), { consumed: true, commands: ['plugin:window|start_dragging'] });
    assert.deepEqual(await commandsFor(page, title, { detail: 2 }),
                     { consumed: true, commands: ['plugin:window|internal_toggle_maximize'] });
    assert.deepEqual(await commandsFor(page, title, { detail: 3 }), { consumed: false, commands: [] });
    assert.deepEqual(await commandsFor(page, title, { button: 2 }), { consumed: false, commands: [] });
  });

  test('"false", controls and "true" regions decide what drags', async () => {
    const { page, bar } = setUp();
    const cases = [
      [bar.child('div', { 'data-mirvel-drag-region': 'false' }).child('span'), false],
      [bar.child('button').child('span'), false],
      [bar.child('a', { href: '#' }), false],
      [bar.child('a'), true],
      [bar.child('div', { tabindex: '0' }), false],
      [bar.child('div', { tabindex: '-1' }), true],
      [bar.child('div', { role: 'Button' }), false],
      [bar.child('div', { contenteditable: 'true' }), false],
      [bar.child('button', { 'data-mirvel-drag-region': '' }), true],
      [bar.child('input', { 'data-mirvel-drag-region': 'true' }), true],
      [page.element('div', { 'data-mirvel-drag-region': 'true' }), true],
      [page.element('div', { 'data-mirvel-drag-region': 'true' }).child('span'), false],
      [page.element('p'), false],
    ];
    for (const [target, drags] of cases) {
      const { consumed } = await commandsFor(page, target);
      assert.equal(consumed, drags, `${target.localName} ${JSON.stringify(target.attributes)}`);
    }
  });
});
