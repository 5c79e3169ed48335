#include "bridge/bridge_script.hpp"

namespace velmora::bridge {

std::string bridge_script(bool public_api, const std::string& token) {
  std::string script = R"JS((() => {
  const token = "__TOKEN__";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.velmora;
  if (!channel || window.__VELMORA_INTERNALS__) return;
  const invoke = (op, args) => {
    if (typeof op !== "string" || op === "") return Promise.reject(new Error("invoke: op must be a non-empty string"));
    let message;
    try {
      message = JSON.stringify({ op, args: args === undefined ? {} : args, token });
    } catch (error) {
      return Promise.reject(new Error("invoke: arguments cannot be sent to the host"));
    }
    return channel.postMessage(message).catch((failure) => {
      // The host fails with {code, message} as JSON text.
      const text = typeof failure === "string" ? failure : failure && failure.message;
      let parsed = null;
      try {
        parsed = JSON.parse(text);
      } catch (_) {}
      const error = new Error(parsed && typeof parsed.message === "string" ? parsed.message : String(text));
      error.code = parsed && typeof parsed.code === "string" ? parsed.code : "failed";
      throw error;
    });
  };
  const bridge = Object.freeze({ invoke });
  Object.defineProperty(window, "__VELMORA_INTERNALS__", { value: bridge, enumerable: false, configurable: false, writable: false });
  if (__PUBLIC_API__) {
    Object.defineProperty(window, "__VELMORA__", { value: bridge, enumerable: false, configurable: false, writable: false });
  }
  // Tell the host when the first screen (its first form or text field) is on the screen, for
  // start-up measurements: the frame that shows it is painted before a task queued from its
  // animation frame runs. The page's clock is the wall clock, so a measurement can line it up.
  const firstScreen = "form, textarea";
  // Also when the form reached the document and when its frame began, to split the page's part.
  let formAt = 0;
  let frameAt = 0;
  const report = () => {
    const drawnAt = Date.now();
    const navigation = performance.getEntriesByType("navigation")[0];
    const loaded = navigation ? performance.timeOrigin + navigation.domContentLoadedEventEnd : 0;
    invoke("app.first_paint", { drawnAt, navigationStart: performance.timeOrigin, domContentLoaded: loaded, formAt, frameAt })
      .catch(() => {});
  };
  const drawn = () => {
    formAt = Date.now();
    requestAnimationFrame(() => {
      frameAt = Date.now();
      setTimeout(report, 0);
    });
  };
  if (document.querySelector(firstScreen)) drawn();
  else {
    const watch = new MutationObserver(() => {
      if (!document.querySelector(firstScreen)) return;
      watch.disconnect();
      drawn();
    });
    watch.observe(document, { childList: true, subtree: true });
    setTimeout(() => watch.disconnect(), 60000);  // a start that never shows one
  }
})();)JS";
  auto put = [&script](const std::string& marker, const std::string& value) {
    script.replace(script.find(marker), marker.size(), value);
  };
  put("__PUBLIC_API__", public_api ? "true" : "false");
  put("__TOKEN__", token);
  return script;
}

}  // namespace velmora::bridge
