// The notification polyfill in a fake page: a vm context whose window has the
// bridge's invoke replaced by a recorder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import vm from 'node:vm';

const sourceDir = process.env.MIRVEL_SOURCE_DIR ??
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const polyfill = readFileSync(path.join(sourceDir, 'src/bridge/js/notification_polyfill.js'), 'utf8');

// answer(command, args) decides what the fake host does with each request:
// it returns a promise (created in this realm) or a value to resolve with.
function installInPage(answer = () => new Promise(() => {})) {
  const calls = [];
  const page = vm.createContext({});
  const window = vm.runInContext('this', page);
  window.window = window;
  window.Notification = function Native() {};
  window.__BRIDGE_INTERNALS__ = {
    plugins: {},
    invoke(command, args) {
      calls.push({ command, args });
      const result = answer(command, args);
      return result instanceof Promise ? result : Promise.resolve(result);
    },
  };
  vm.runInContext(polyfill, page);
  return { page, window, calls, run: (code) => vm.runInContext(code, page) };
}

test('permission reads "default" at once and "denied" after the first asynchronous step, without a host request', async () => {
  const { window, calls } = installInPage();
  assert.equal(window.Notification.permission, 'default');
  await Promise.resolve();
  assert.equal(window.Notification.permission, 'denied');
  assert.deepEqual(calls, []);
});

test('Notification(title, options) sets the title, freezes the caller\'s object and sends notify', () => {
  const { window, calls, run } = installInPage();
  const opts = run('var opts = { body: "B", title: "old" }; opts');
  run('Notification("T", opts)');
  assert.equal(opts.title, 'T');
  assert.equal(Object.isFrozen(opts), true);
  assert.equal(calls.length, 1);
  assert.equal(calls[0].command, 'plugin:notification|notify');
  assert.equal(calls[0].args.options, opts);
  assert.deepEqual(Object.keys(calls[0].args), ['options']);

  // Without options a fresh object is sent; `new` works the same way.
  run('new Notification("Hi")');
  assert.equal(calls[1].args.options.title, 'Hi');
  assert.equal(Object.isFrozen(calls[1].args.options), true);
  assert.deepEqual(Object.keys(calls[1].args.options), ['title']);
  assert.equal(window.Notification.permission, 'default');
});

// Run in a process of its own: the test runner counts any unhandled
// rejection in its own process as a failure.
test('a refused notify becomes an unhandled rejection in the page', () => {
  const page = `
    const vm = require('node:vm');
    const source = require('node:fs').readFileSync(process.argv[1], 'utf8');
    process.on('unhandledRejection', (reason) => console.log('unhandled: ' + reason));
    const context = vm.createContext({});
    const window = vm.runInContext('this', context);
    window.window = window;
    window.__BRIDGE_INTERNALS__ = {
      invoke: (command) => command === 'plugin:notification|notify'
        ? Promise.reject('Command plugin:notification|notify not allowed by ACL') : new Promise(() => {}),
    };
    vm.runInContext(source, context);
    vm.runInContext('Notification("Hi")', context);
    console.log('constructor returned');
  `;
  const child = spawnSync(process.execPath, ['-e', page, path.join(sourceDir, 'src/bridge/js/notification_polyfill.js')],
    { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(child.stdout.trim().split('\n'), [
    'constructor returned',
    'unhandled: Command plugin:notification|notify not allowed by ACL',
  ]);
});

test('assigning permission throws "Readonly property" and changes nothing', async () => {
  const { window, run } = installInPage();
  assert.throws(() => run('Notification.permission = "granted"'),
    (error) => error.message === 'Readonly property' && error instanceof window.Error);
  assert.throws(() => run('"use strict"; Notification.permission = "granted"'), { message: 'Readonly property' });
  assert.throws(() => { window.Notification.permission = 'granted'; }, { message: 'Readonly property' });
  assert.equal(window.Notification.permission, 'default');
  await Promise.resolve();
  assert.equal(window.Notification.permission, 'denied');
});

test('requestPermission resolves with the host\'s answer and maps the prompt states to "default"', async () => {
  const cases = [
    ['granted', 'granted'],
    ['denied', 'denied'],
    ['prompt', 'default'],
    ['prompt-with-rationale', 'default'],
  ];
  for (const [answer, shown] of cases) {
    const { window, calls } = installInPage(() => answer);
    await Promise.resolve();  // past the initial "denied"
    const resolved = await window.Notification.requestPermission();
    assert.equal(resolved, answer);
    assert.equal(window.Notification.permission, shown, `answer ${answer}`);
    assert.deepEqual(calls.map((call) => call.command), ['plugin:notification|request_permission']);
  }
});

test('a refused requestPermission rejects with the refusal and keeps the permission', async () => {
  const refusal = 'Command plugin:notification|request_permission not allowed by ACL';
  const { window } = installInPage(() => Promise.reject(refusal));
  await Promise.resolve();
  await assert.rejects(window.Notification.requestPermission(), (reason) => reason === refusal);
  assert.equal(window.Notification.permission, 'denied');
});

test('the polyfill replaces the page\'s Notification object', () => {
  const { window, run } = installInPage();
  assert.notEqual(window.Notification.name, 'Native');
  assert.equal(run('typeof Notification.requestPermission'), 'function');
  assert.equal(run('Object.keys(Notification).includes("permission")'), true);
});
