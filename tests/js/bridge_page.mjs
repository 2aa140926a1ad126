// A fake web view for the bridge's page scripts: a fresh script context per
// document (window with fetch, Headers, crypto.getRandomValues, a frozen
// window.ipc and a minimal document), wired to the real bridge host running
// in tests/unit/bridge/bridge_page_harness.
import { spawn } from 'node:child_process';
import { randomFillSync } from 'node:crypto';
import { existsSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import vm from 'node:vm';

export const REMOTE_ORIGIN = 'https://app.mirvel.io';
export const LOCAL_ORIGIN = 'http://mirvel.localhost';

// The members of fetch()'s init dictionary, in the order a browser reads them.
export const REQUEST_INIT_MEMBERS = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive',
                                     'method', 'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal',
                                     'window'];

// fetch()'s init as a browser converts it: every member is read with an
// ordinary property get, so whatever the page put on the prototype chain runs.
function readRequestInit(init) {
  const members = {};
  if (init === undefined || init === null) return members;
  for (const member of REQUEST_INIT_MEMBERS) members[member] = init[member];
  return members;
}

// HeadersInit as a browser converts it: a sequence of pairs when the value
// has an iterator (found through its prototype chain), otherwise a record of
// its own enumerable properties.
function readHeadersInit(init) {
  if (init === undefined) return [];
  const iterator = init[Symbol.iterator];
  if (iterator !== undefined) {
    const pairs = [];
    for (const pair of { [Symbol.iterator]: () => Reflect.apply(iterator, init, []) }) {
      const [name, value] = pair;
      pairs.push([String(name), String(value)]);
    }
    return pairs;
  }
  const pairs = [];
  for (const key of Reflect.ownKeys(init)) {
    const descriptor = Reflect.getOwnPropertyDescriptor(init, key);
    if (typeof key === 'string' && descriptor && descriptor.enumerable) pairs.push([key, String(init[key])]);
  }
  return pairs;
}

function harnessPath() {
  const binaryDir = process.env.MIRVEL_BINARY_DIR;
  if (!binaryDir) throw new Error('MIRVEL_BINARY_DIR is not set (run through ctest)');
  const file = path.join(binaryDir, 'tests', 'unit', 'bridge', 'bridge_page_harness');
  if (!existsSync(file)) throw new Error(`${file} is missing: build the bridge_page_harness target`);
  return file;
}

// The bridge host process. One per test file; documents come and go on it.
export class BridgeHostProcess {
  static async start({ platform = 'linux' } = {}) {
    const host = new BridgeHostProcess(platform);
    host.scripts = await host.nextReady;
    return host;
  }

  constructor(platform) {
    this.child = spawn(harnessPath(), [`--platform=${platform}`], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.stderrWaiters = [];
    this.child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
      this.stderrWaiters.splice(0).forEach((wake) => wake());
    });
    this.pending = new Map();
    this.nextId = 1;
    this.document = null;
    this.nextReady = new Promise((resolve) => { this.resolveReady = resolve; });
    readline.createInterface({ input: this.child.stdout }).on('line', (text) => this.receive(JSON.parse(text)));
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
  }

  receive(line) {
    if (line.type === 'ready') {
      this.resolveReady(line.scripts);
    } else if (line.type === 'script') {
      if (this.document && line.webview === 'main') this.document.evaluateFromHost(line.script);
    } else if (line.type === 'response' || line.type === 'synced') {
      const waiting = this.pending.get(line.id);
      this.pending.delete(line.id);
      if (waiting) waiting(line);
    }
  }

  send(message) {
    this.child.stdin.write(JSON.stringify(message) + '\n');
  }

  request(message) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.send({ ...message, id });
    });
  }

  // Everything sent so far has been handled by the host.
  sync() {
    return this.request({ op: 'sync' });
  }

  // Resolves once the standard error holds at least `count` lines.
  async stderrLines(count) {
    while (this.stderr.split('\n').filter(Boolean).length < count) {
      await new Promise((resolve) => this.stderrWaiters.push(resolve));
    }
    return this.stderr.split('\n').filter(Boolean);
  }

  // The invoke key, as the host wrote it into the transport script.
  get invokeKey() {
    return /var invokeKey = ("[^"]*");/.exec(this.scripts[1])[1].slice(1, -1);
  }

  async stop() {
    this.child.stdin.end();
    await this.exited;
  }
}

class FakeElement {
  constructor(tag, attributes = {}, parent = null) {
    this.nodeType = 1;
    this.localName = tag;
    this.tagName = tag.toUpperCase();
    this.attributes = { ...attributes };
    this.parentElement = parent;
    this.isContentEditable = attributes.contenteditable === 'true';
  }
  getAttribute(name) { return Object.prototype.hasOwnProperty.call(this.attributes, name) ? this.attributes[name] : null; }
  hasAttribute(name) { return this.getAttribute(name) !== null; }
  child(tag, attributes) { return new FakeElement(tag, attributes, this); }
}

// One document of the web view "main".
export class PageDocument {
  // `channel: false` leaves window.ipc undefined when the document starts.
  constructor(host, { origin = REMOTE_ORIGIN, endpointBase = 'ipc://localhost/', channel = true } = {}) {
    this.host = host;
    this.channel = channel;
    this.origin = origin;
    this.endpointBase = endpointBase;
    this.warnings = [];
    this.errors = [];
    this.fetches = [];    // {url, headers, body}
    this.posted = [];     // texts posted through window.ipc
    this.hostScripts = [];  // scripts the host evaluated in this document
    this.timers = [];     // {callback, delay}
    this.failFetch = false;
    this.rewriteRequest = null;  // (endpoint request) => endpoint request, before it reaches the host
    this.openRequests = 0;
    this.listeners = [];  // document event listeners
    this.context = vm.createContext(this.makeGlobals());
    this.window = this.context;
    this.context.window = this.context;
    this.context.document.body = new FakeElement('body');
    // The document's own built-ins (answers are made of them, as in a browser).
    this.realm = vm.runInContext('({ JSON: JSON, Uint8Array: Uint8Array })', this.context);
    host.document = this;
  }

  makeGlobals() {
    const page = this;
    const ipc = Object.freeze({
      postMessage(text) {
        page.posted.push(text);
        page.host.send({ op: 'post', webview: 'main', text: String(text), url: page.origin + '/' });
      }
    });
    const globals = {
      console: {
        log() {},
        warn: (...args) => page.warnings.push(args.join(' ')),
        error: (...args) => page.errors.push(args.map(String).join(' ')),
      },
      crypto: { getRandomValues: (array) => randomFillSync(array) },
      setTimeout: (callback, delay) => { page.timers.push({ callback, delay }); return page.timers.length; },
      // Each document has its own Headers, as each has its own built-ins.
      Headers: class extends Headers {},
      fetch: (url, init) => page.fetch(url, init),
      document: {
        addEventListener: (type, listener, capture) => page.listeners.push({ type, listener, capture }),
      },
    };
    if (this.channel) {
      Object.defineProperty(globals, 'ipc', { value: ipc, writable: false, enumerable: false, configurable: false });
    }
    return globals;
  }

  // Runs the document-start scripts, in order, as the web view does.
  load(scripts = this.host.scripts) {
    for (const script of scripts) vm.runInContext(script, this.context);
    return this;
  }

  eval(code) { return vm.runInContext(code, this.context); }

  evaluateFromHost(script) {
    this.hostScripts.push(script);
    try {
      vm.runInContext(script, this.context);
    } catch (failure) {
      this.errors.push(`host script failed: ${failure}`);
    }
  }

  get internals() { return this.window.__BRIDGE_INTERNALS__; }

  fetch(url, init) {
    const members = readRequestInit(init);
    const headers = readHeadersInit(members.headers);
    if (this.failFetch) return Promise.reject(new TypeError('Failed to fetch'));
    if (!url.startsWith(this.endpointBase)) return Promise.reject(new TypeError(`unexpected URL ${url}`));
    headers.push(['Origin', this.origin]);
    let body = members.body;
    body = typeof body === 'string' ? Buffer.from(body, 'utf8')
      : ArrayBuffer.isView(body) ? Buffer.from(body.buffer, body.byteOffset, body.byteLength)
      : Buffer.from(body);
    let request = { op: 'endpoint', method: members.method, path: '/' + url.slice(this.endpointBase.length),
                    headers, body: body.toString('base64'), webview: 'main' };
    this.fetches.push({ url, headers: Object.fromEntries(headers), body });
    if (this.rewriteRequest) request = this.rewriteRequest(request);
    this.openRequests++;
    return this.host.request(request).then((response) => {
      this.openRequests--;
      return this.makeResponse(response);
    });
  }

  makeResponse(line) {
    const bytes = Buffer.from(line.body, 'base64');
    const realm = this.realm;
    const headers = new Map(line.headers.map(([name, value]) => [name.toLowerCase(), value]));
    return {
      status: line.status,
      headers: { get: (name) => (headers.has(name.toLowerCase()) ? headers.get(name.toLowerCase()) : null) },
      text: () => Promise.resolve(bytes.toString('utf8')),
      json: () => Promise.resolve(realm.JSON.parse(bytes.toString('utf8'))),
      arrayBuffer: () => Promise.resolve(new realm.Uint8Array(bytes).buffer),
    };
  }

  // Runs the timers that are due now, as if their delay had passed.
  runTimers() {
    const due = this.timers.splice(0);
    for (const timer of due) timer.callback();
    return due;
  }

  // Waits until the host has handled everything and the page has run what came back.
  async settle() {
    for (let round = 0; round < 50; round++) {
      await this.host.sync();
      for (let i = 0; i < 5; i++) await new Promise((resolve) => setImmediate(resolve));
      if (this.openRequests === 0) {
        await this.host.sync();
        for (let i = 0; i < 5; i++) await new Promise((resolve) => setImmediate(resolve));
        if (this.openRequests === 0) return;
      }
    }
    throw new Error('the page did not settle');
  }

  element(tag, attributes) { return new FakeElement(tag, attributes, this.context.document.body); }

  // A mouse press as the browser dispatches it to capturing document listeners.
  mousedown(target, { button = 0, detail = 1 } = {}) {
    const event = {
      type: 'mousedown', button, detail, target,
      defaultPrevented: false, propagationStopped: false,
      preventDefault() { this.defaultPrevented = true; },
      stopImmediatePropagation() { this.propagationStopped = true; },
    };
    for (const { type, listener } of this.listeners) if (type === 'mousedown') listener(event);
    return event;
  }
}

// A value of the page's realm as a plain value of this one, for comparisons.
export function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// A promise's state, without waiting for it.
export async function stateOf(promise) {
  const marker = {};
  const result = await Promise.race([
    Promise.resolve(promise).then((value) => ({ state: 'resolved', value }), (reason) => ({ state: 'rejected', reason })),
    new Promise((resolve) => setImmediate(() => resolve(marker))),
  ]);
  return result === marker ? { state: 'pending' } : result;
}
