// Probes the page bridge as the service's page sees it and reports every
// finding to the serving test server. Runs once per document load.
(function () {
  "use strict";
  const results = document.getElementById("results");

  function report(name, value) {
    const item = document.createElement("li");
    item.textContent = name + ": " + JSON.stringify(value);
    results.appendChild(item);
    return fetch("/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ name: name, value: value }),
    }).catch(() => {});
  }

  function settle(promise, ms) {
    return Promise.race([
      promise.then((v) => ({ state: "resolved", value: v }), (e) => ({ state: "rejected", value: String(e) })),
      new Promise((resolve) => setTimeout(() => resolve({ state: "pending" }), ms)),
    ]);
  }

  async function probe() {
    report("loaded", { time: Date.now(), href: location.href });
    report("isDesktopShell", window.isDesktopShell === true);
    report("hasInvoke", typeof (window.__BRIDGE_INTERNALS__ || {}).invoke === "function");
    report("permissionAtStart", typeof Notification === "undefined" ? null : Notification.permission);

    const internals = window.__BRIDGE_INTERNALS__;
    if (internals && internals.invoke) {
      const listen = await settle(internals.invoke("plugin:event|listen", { event: "x", target: { kind: "Any" }, handler: 1 }), 5000);
      report("listenAnswer", listen);
      const bare = await settle(internals.invoke("version"), 5000);
      report("bareAnswer", bare);
    }

    // A GET to the endpoint is refused by the host with 405.
    try {
      const response = await fetch("ipc://localhost/plugin%3Aapp%7Cname", { method: "GET" });
      report("getStatus", { status: response.status, body: await response.text() });
    } catch (error) {
      report("getStatus", { error: String(error) });
    }

    // A request with a made-up invoke key gets no answer at all.
    const wrongKey = fetch("ipc://localhost/plugin%3Aapp%7Cname", {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        "Bridge-Callback": "1",
        "Bridge-Error": "2",
        "Bridge-Invoke-Key": "WRONGKEYwrongkey0000",
      },
      body: "{}",
    });
    report("wrongKeyAnswer", (await settle(wrongKey, 3000)).state);

    await new Promise((resolve) => setTimeout(resolve, 100));
    report("permissionLater", typeof Notification === "undefined" ? null : Notification.permission);
    report("done", true);
  }

  document.getElementById("notify").addEventListener("click", () => { new Notification("Hello", { body: "from the page" }); });
  document.getElementById("listen").addEventListener("click", () => {
    window.__BRIDGE_INTERNALS__.invoke("plugin:event|listen", {}).catch((e) => report("clickListen", String(e)));
  });
  // "localhost" is another origin than the page's 127.0.0.1, on the same server.
  const elsewhere = "http://localhost:" + location.port;
  document.getElementById("away").href = elsewhere + "/landing.html";
  let popup = null;
  window.addEventListener("message", (event) => { report("openerHeard", event.data); });
  document.getElementById("signin").addEventListener("click", () => {
    if (popup && !popup.closed) return popup.postMessage("close", "*");
    popup = window.open("/popup.html", "signin", "width=480,height=400");
    report("popupOpened", popup !== null);
  });
  document.getElementById("sso").addEventListener("click", () => {
    location.href = elsewhere + "/sso.html?back=" + encodeURIComponent(location.origin + "/?from=sso");
  });
  // Opened well after the click, so without the user's gesture.
  document.getElementById("late").addEventListener("click", () => {
    setTimeout(() => {
      const late = window.open(elsewhere + "/landing.html?late");
      const settled = setInterval(() => {
        if (late && !late.closed) return;
        clearInterval(settled);
        report("lateSettled", true);
      }, 50);
    }, 1500);
  });

  // Keys typed into the window, so a test sees where the keyboard focus went.
  document.addEventListener("keydown", (event) => { report("keydown", event.key); });
  probe();
})();
