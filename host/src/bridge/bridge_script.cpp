#include "bridge/bridge_script.hpp"

namespace velmora::bridge {

std::string bridge_script(bool public_api) {
  std::string script = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.velmora;
  if (!channel || window.__VELMORA_INTERNALS__) return;
  const invoke = (op, args) => {
    if (typeof op !== "string" || op === "") return Promise.reject(new Error("invoke: op must be a non-empty string"));
    return channel.postMessage(JSON.stringify({ op, args: args === undefined ? {} : args }));
  };
  const bridge = Object.freeze({ invoke });
  Object.defineProperty(window, "__VELMORA_INTERNALS__", { value: bridge, enumerable: false, configurable: false, writable: false });
  if (__PUBLIC_API__) {
    Object.defineProperty(window, "__VELMORA__", { value: bridge, enumerable: false, configurable: false, writable: false });
  }
  // Tell the host when the page has painted its first frame (start-up measurements).
  const painted = () => requestAnimationFrame(() => invoke("app.first_paint").catch(() => {}));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", painted, { once: true });
  else painted();
})();)JS";
  const std::string marker = "__PUBLIC_API__";
  script.replace(script.find(marker), marker.size(), public_api ? "true" : "false");
  return script;
}

}  // namespace velmora::bridge
