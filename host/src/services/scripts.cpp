// Scripts the services put into every app page at document start. They reach the host only
// through the bridge object that the shell installs before them.

#include "services/services.hpp"

namespace velmora::services {
namespace {

// Links with target "_blank" (portal pages, the bot's chat link, mail and phone links) open
// with the system's handler; the click is cancelled so the window never leaves the app.
constexpr const char* kLinkInterceptor = R"JS((() => {
  if (window.__velmoraLinkInterceptor) return;
  window.__velmoraLinkInterceptor = true;
  const prefixes = ["http://", "https://", "mailto:", "tel:"];
  document.addEventListener("click", (event) => {
    let el = event.target;
    while (el && !(el.nodeType === 1 && el.localName === "a")) el = el.parentNode;
    if (!el) return;
    const raw = el.href;
    const href = typeof raw === "string" ? raw : (raw && raw.baseVal) || el.getAttribute("href") || "";
    if (!href || !prefixes.some((p) => href.startsWith(p))) return;
    if ((el.getAttribute("target") || "").toLowerCase() !== "_blank") return;
    event.preventDefault();
    const bridge = window.__VELMORA_INTERNALS__;
    if (bridge && typeof bridge.invoke === "function") {
      bridge.invoke("shell.open", { url: href }).catch(() => {});
    }
  });
})();)JS";

// A standard Notification object backed by the host. The permission starts as "default" and
// is set from the host once the page has loaded.
constexpr const char* kNotificationShim = R"JS((() => {
  if (window.__velmoraNotificationShim) return;
  window.__velmoraNotificationShim = true;
  const invoke = (op, args) => {
    const bridge = window.__VELMORA_INTERNALS__;
    if (!bridge || typeof bridge.invoke !== "function") return Promise.reject(new Error("host bridge unavailable"));
    return bridge.invoke(op, args || {});
  };
  const asPermission = (answer) => (answer === "granted" || answer === "denied" ? answer : "default");
  let permission = "default";
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      const opts = options || {};
      this.title = String(title);
      this.body = opts.body === undefined ? "" : String(opts.body);
      this.tag = opts.tag === undefined ? "" : String(opts.tag);
      this.icon = opts.icon === undefined ? "" : String(opts.icon);
      this.data = opts.data === undefined ? null : opts.data;
      this.dir = "auto";
      this.lang = "";
      this.silent = Boolean(opts.silent);
      this.requireInteraction = false;
      this.onclick = null;
      this.onshow = null;
      this.onerror = null;
      this.onclose = null;
      invoke("notification.notify", { title: this.title, body: this.body }).then(
        () => this.dispatch("show"),
        () => this.dispatch("error"),
      );
    }
    dispatch(type) {
      const event = new Event(type);
      const handler = this["on" + type];
      if (typeof handler === "function") handler.call(this, event);
      this.dispatchEvent(event);
    }
    close() {}
    static get permission() {
      return permission;
    }
    static get maxActions() {
      return 0;
    }
    static requestPermission(callback) {
      return invoke("notification.request_permission").then(
        (answer) => {
          permission = asPermission(answer);
          if (typeof callback === "function") callback(permission);
          return permission;
        },
        () => {
          if (typeof callback === "function") callback(permission);
          return permission;
        },
      );
    }
  }
  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
  const fetchState = () =>
    invoke("notification.permission_state").then(
      (answer) => { permission = asPermission(answer); },
      () => {},
    );
  if (document.readyState === "complete") fetchState();
  else window.addEventListener("load", fetchState, { once: true });
})();)JS";

}  // namespace

std::vector<std::string> document_start_scripts() { return {kLinkInterceptor, kNotificationShim}; }

}  // namespace velmora::services
