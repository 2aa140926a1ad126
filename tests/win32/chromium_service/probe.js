// Probes the Windows client's page bridge as the service's page sees it and
// reports every finding to the server that served the page (POST /report).
//
// The start page "/" probes everything once ("done"), then goes on to
// csp.html, which probes the commands without the endpoint ("cspDone") and
// comes back to "/?after=csp". Every other load of the page (a meeting
// link, a query, a reload after that) only says where it is ("loaded") and
// that it is ready: a wrong invoke key is sent exactly once per start.
(function () {
  "use strict";
  const ENDPOINT = "http://ipc.localhost/";
  const OTHER_ORIGIN = "https://other.mirvel.test";
  const results = document.getElementById("results");

  const sent = [];

  function report(name, value) {
    const item = document.createElement("li");
    item.textContent = name + ": " + JSON.stringify(value).slice(0, 200);
    results.appendChild(item);
    const delivered = fetch("/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ name: name, value: value }),
    }).catch(() => {});
    sent.push(delivered);
    return delivered;
  }

  // Reported last, once every earlier report has arrived: a test that saw
  // `name` finds all the others.
  async function finish(name, value = true) {
    await Promise.all(sent);
    await report(name, value);
  }

  function settle(promise, ms) {
    return Promise.race([
      promise.then((v) => ({ state: "resolved", value: v }), (e) => ({ state: "rejected", value: String(e) })),
      new Promise((resolve) => setTimeout(() => resolve({ state: "pending" }), ms)),
    ]);
  }

  function invoke(command, args) {
    // A call that throws before anything is sent still settles.
    return new Promise((resolve) => resolve(window.__BRIDGE_INTERNALS__.invoke(command, args)));
  }

  // Commands through the bridge itself (with the document's real invoke key):
  // the host hears each name exactly as the page wrote it.
  const COMMANDS = {
    listen: ["plugin:event|listen", { event: "x", target: { kind: "Any" }, handler: 1 }],
    version: ["version"],
    nestedPath: ["plugin:event|listen/../../x"],
    escapes: ["100%zz|%E0%A4%|%2F"],
    longName: ["plugin:" + "x".repeat(70000) + "|listen"],
    unicode: ["plugin:événement|écouter"],
    empty: [""],
  };

  // Requests made without the bridge (and so without its key): what the host
  // decides before it looks at the key, for whatever the address holds.
  const BRIDGE_HEADERS = { "Content-Type": "application/json", "Bridge-Callback": "1", "Bridge-Error": "2" };
  const WRONG_KEY = "WRONGKEYwrongkey0000";
  const RAW = {
    get: { path: "plugin%3Aapp%7Cname", method: "GET" },
    noKey: { path: "plugin%3Aapp%7Cname", headers: BRIDGE_HEADERS },
    badPath: { path: "a/b/../c%2F..%2Fd/?x=1#y", headers: BRIDGE_HEADERS },
    badEscape: { path: "plugin%3Aevent%7Clisten%zz%E0%A4%", headers: BRIDGE_HEADERS },
    longName: { path: "x".repeat(70000), headers: BRIDGE_HEADERS },
    unknownType: { path: "plugin%3Aapp%7Cname", headers: { ...BRIDGE_HEADERS, "Content-Type": "text/xml",
                                                            "Bridge-Invoke-Key": WRONG_KEY } },
    badCallback: { path: "plugin%3Aapp%7Cname", headers: { ...BRIDGE_HEADERS, "Bridge-Callback": "one",
                                                            "Bridge-Invoke-Key": WRONG_KEY } },
  };

  async function rawFetch(request) {
    const init = { method: request.method || "POST", headers: request.headers || {} };
    if (init.method === "POST") init.body = "{}";
    try {
      const response = await fetch(ENDPOINT + request.path, init);
      return {
        status: response.status,
        contentType: response.headers.get("Content-Type"),
        bridgeResponse: response.headers.get("Bridge-Response"),
        body: await response.text(),
      };
    } catch (error) {
      return { error: String(error) };
    }
  }

  function permission() {
    return typeof Notification === "undefined" ? null : Notification.permission;
  }

  async function probeEverything() {
    report("isDesktopShell", window.isDesktopShell === true);
    report("hasInvoke", typeof (window.__BRIDGE_INTERNALS__ || {}).invoke === "function");
    report("rtcPeerConnection", typeof RTCPeerConnection);
    report("permissionAtStart", permission());

    const commands = {};
    for (const [key, [command, args]] of Object.entries(COMMANDS)) {
      commands[key] = await settle(invoke(command, args), 5000);
    }
    report("commandAnswers", commands);

    const raw = {};
    for (const [key, request] of Object.entries(RAW)) {
      raw[key] = (await settle(rawFetch(request), 5000)).value || "pending";
    }
    report("endpointAnswers", raw);

    // A made-up invoke key gets no answer at all.
    const wrongKey = fetch(ENDPOINT + "plugin%3Aapp%7Cname", {
      method: "POST",
      headers: { ...BRIDGE_HEADERS, "Bridge-Invoke-Key": WRONG_KEY },
      body: "{}",
    });
    report("wrongKeyAnswer", (await settle(wrongKey, 3000)).state);

    await new Promise((resolve) => setTimeout(resolve, 100));
    report("permissionLater", permission());
    await finish("done");
    location.replace("/csp.html");
  }

  async function probeUnderCsp() {
    // The page's own policy refuses the endpoint; the bridge falls back to
    // the web view's message channel.
    report("cspRawFetch", await rawFetch(RAW.noKey));
    report("cspListen", await settle(invoke(...COMMANDS.listen), 5000));
    report("cspVersion", await settle(invoke(...COMMANDS.version), 5000));
    await finish("cspDone");
    location.replace("/?after=csp");
  }

  function wireActions() {
    let popup = null;
    window.addEventListener("message", (event) => { report("openerHeard", event.data); });
    document.getElementById("signin").addEventListener("click", () => {
      if (popup && !popup.closed) return popup.postMessage("close", "*");
      popup = window.open("/popup.html", "signin", "width=480,height=400");
      report("popupOpened", popup !== null);
    });
    // The page sends itself through the other origin, which redirects back.
    document.getElementById("sso").addEventListener("click", () => {
      location.href = OTHER_ORIGIN + "/redirect?to=" + encodeURIComponent(location.origin + "/?from=redirect");
    });
    // Opened well after the click, so without the user's gesture.
    document.getElementById("late").addEventListener("click", () => {
      setTimeout(() => {
        const late = window.open(OTHER_ORIGIN + "/landing.html?late");
        const settled = setInterval(() => {
          if (late && !late.closed) return;
          clearInterval(settled);
          report("lateSettled", late === null ? "refused" : "closed");
        }, 50);
      }, 1500);
    });
  }

  // Keys typed into the window, so a test sees where the keyboard focus went.
  document.addEventListener("keydown", (event) => { report("keydown", event.key); });

  let mode = document.body.dataset.probe;
  if (mode === "full" && (location.pathname !== "/" || location.search !== "")) mode = "visit";
  report("loaded", { href: location.href, mode: mode });
  if (document.getElementById("actions")) wireActions();
  if (mode === "full") probeEverything();
  else if (mode === "csp") probeUnderCsp();
  else finish("ready", location.href);
})();
