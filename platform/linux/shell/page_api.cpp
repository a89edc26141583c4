// The page API: commands with reply promises, event subscriptions, the window label, asset URLs
// and the clipboard, over one script message handler; key acknowledgements and, when asked, the
// console over a second one that is never answered.
#include "platform/linux/shell/page_api.hpp"

#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/base/random.hpp"

namespace corvanta::platform::linux_shell {

namespace {

// Runs once per document and leaves early if the API exists or the host's handler is missing. Its
// four markers, __KEY__, __LABEL__, __MEDIA__ and __CONSOLE__, are filled in by page_api_script.
// The first listener of an event subscribes at the host and removing the last unsubscribes. The
// console budget holds 40 lines and regains 20 a second: of 41 lines logged at one instant the
// last is dropped, and the next line that gets through carries dropped 1. The C++ side calls
// __CORVANTA_DELIVER__ and __CORVANTA_STREAM__ by name, so those must change on both sides
// together.
constexpr const char* k_script = R"JS((() => {
  'use strict';
  if (window.__CORVANTA__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvanta;
  if (!channel) return;
  // The handler is visible in every frame of the page; only this script, which runs in the top
  // frame alone, knows the key the host asks of each call. Bound now, so that a later change to
  // the handler's prototype never sees the key.
  const send = channel.postMessage.bind(channel);
  const key = __KEY__;
  // Notes the host never answers, for what is frequent and needs no reply. The key travels beside
  // the text, never through JSON.stringify or a toJSON a page could replace.
  const notes = window.webkit.messageHandlers.corvantaNote;
  const note = notes ? notes.postMessage.bind(notes) : () => {};
  const stringify = JSON.stringify;
  const noteSend = (body) => note({ note: stringify(body), key });
  // Arguments and answers cross as JSON text: cheaper for the webview than structured values.
  // Calls reject with the host's message text itself, not an Error wrapping it.
  const post = (kind, name, args) => {
    let text;
    try {
      text = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (error) {
      return Promise.reject(`the arguments of ${name} cannot be sent: ${error && error.message}`);
    }
    return send({ kind, name: String(name), args: text, key }).then(
      (answer) => JSON.parse(answer),
      (error) => { throw (error instanceof Error) ? error.message : error; });
  };
  const listeners = new Map();
  const builtin = (name, args) => post('builtin', name, args);
  const fromBase64 = (text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  };
  const api = {
    label: __LABEL__,
    invoke(name, args) {
      return post('command', name, args);
    },
    async listen(event, handler) {
      const name = String(event);
      let set = listeners.get(name);
      const first = !set;
      if (first) {
        set = new Set();
        listeners.set(name, set);
      }
      // In the set before the host hears of the subscription: the host may send the event at once,
      // before this call's own answer comes back.
      set.add(handler);
      if (first) await builtin('event_listen', { event: name });
      return () => {
        const current = listeners.get(name);
        if (!current) return;
        current.delete(handler);
        if (current.size === 0) {
          listeners.delete(name);
          builtin('event_unlisten', { event: name }).catch(() => {});
        }
      };
    },
    convertFileSrc(path) {
      return 'asset://localhost/' + encodeURIComponent(String(path));
    },
    // Video and sound go to the loopback media endpoint, which the webview's player accepts where
    // it refuses custom schemes: "http://127.0.0.1:PORT/KEY", or empty when there is none.
    mediaEndpoint: __MEDIA__,
    pluginAssetUrl(handle) {
      return 'plugin-asset://localhost/' + encodeURIComponent(String(handle));
    },
    clipboard: Object.freeze({
      readText: () => builtin('clipboard_read_text'),
      writeText: (text) => builtin('clipboard_write_text', { text: String(text) }),
      async readImage() {
        const image = await builtin('clipboard_read_image');
        return { width: image.width, height: image.height, rgba: fromBase64(image.rgba) };
      },
    }),
    builtin,
  };
  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try { handler({ event, payload }); } catch (error) { console.error(error); }
    }
  };
  // The webview queues keys and pointer events apart: the shell holds pointer input back until the
  // keys pressed before it are handled here, so a click never overtakes keys typed ahead of it.
  // Counted in the capture phase at the window, before any page listener can stop the key; one
  // note for the keys of a task.
  let handled = 0;
  window.addEventListener('keydown', (event) => {
    if (!event.isTrusted) return;
    if (handled++ === 0) queueMicrotask(() => { noteSend({ kind: 'keys', count: handled }); handled = 0; });
  }, true);
  if (__CONSOLE__) {
    // Into the host's log, a page-side budget first so that a chatty page pays little and
    // tells how much it held back.
    const budget = { tokens: 40, at: Date.now(), dropped: 0 };
    const shown = (value) => {
      if (typeof value === 'string') return value;
      if (value instanceof Error) return value.stack ? `${value.name}: ${value.message}\n${value.stack}` : String(value);
      try {
        const text = JSON.stringify(value);
        return text === undefined ? String(value) : text;
      } catch {
        return String(value);
      }
    };
    const forward = (level, values) => {
      const now = Date.now();
      budget.tokens = Math.min(40, budget.tokens + ((now - budget.at) * 20) / 1000);
      budget.at = now;
      if (budget.tokens < 1) {
        budget.dropped++;
        return;
      }
      budget.tokens--;
      try {
        const text = Array.from(values, shown).join(' ').slice(0, 4000);
        noteSend({ kind: 'console', level, text, dropped: budget.dropped });
        budget.dropped = 0;
      } catch { /* a value that cannot even be shown is not worth a failed page */ }
    };
    for (const [name, level] of [['debug', 'debug'], ['log', 'info'], ['info', 'info'], ['warn', 'warn'], ['error', 'error']]) {
      const original = console[name];
      console[name] = function (...values) {
        forward(level, values);
        return original.apply(this, values);
      };
    }
    window.addEventListener('error', (event) => {
      const where = event.filename ? ` (${event.filename}:${event.lineno}:${event.colno})` : '';
      forward('error', [`uncaught ${event.error != null ? shown(event.error) : event.message}${where}`]);
    });
    window.addEventListener('unhandledrejection', (event) => forward('error', ['unhandled rejection', event.reason]));
  }
  Object.defineProperty(window, '__CORVANTA__', { value: Object.freeze(api) });
  Object.defineProperty(window, '__CORVANTA_DELIVER__', { value: deliver });
  // Stream output: {"id", "t"} as text, or {"id", "b"} as base64 when it holds a NUL (or
  // is not UTF-8, which the decoder mends as the host's JSON would have).
  const utf8 = new TextDecoder();
  const bytesOf = typeof Uint8Array.fromBase64 === 'function'
    ? (text) => Uint8Array.fromBase64(text)
    : (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const stream = (event, parts, count) => {
    for (let i = 0; i < count; i++) {
      const part = parts[i];
      deliver(event, { id: part.id, data: typeof part.t === 'string' ? part.t : utf8.decode(bytesOf(part.b)) });
    }
  };
  Object.defineProperty(window, '__CORVANTA_STREAM__', { value: stream });
})();
)JS";

}  // namespace

// Draws 32 random bytes and writes them as 64 hexadecimal digits. The shell keeps the result with
// the window and compares it with the key sent along with each call and note, so the script and
// the window record must be given the same string.
std::string page_call_key_make() {
    std::array<std::uint8_t, 32> bytes{};
    random_fill(bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    // The high half of a byte comes first: 0x3f gives "3" and then "f". The mask keeps the second
    // index within the sixteen digits.
    for (std::uint8_t byte : bytes) {
        key += digits[byte >> 4];
        key += digits[byte & 0xf];
    }
    return key;
}

// Fills the script's markers for one window. The text differs from window to window by label and
// key, so a finished script must not be shared between them. The key stands in it in plain text,
// which is why the script may go only to frames that are allowed to call the host.
std::string page_api_script(const std::string& label, const std::string& key, const std::string& media_endpoint,
                            PageConsole console) {
    // A copy, since the template is shared by the windows and must keep its markers for the next
    // one.
    std::string script = k_script;
    // The values are written as JSON, which JavaScript reads as literals: a label main arrives
    // with its quotes, an empty endpoint as an empty string, and the console choice as a bare true
    // or false. Quotes and backslashes inside a value are escaped the same way, so a label cannot
    // end the string early. Only the first occurrence of a marker is replaced, so none may be
    // mentioned earlier in the script, not even in a comment. A marker missing from the script
    // makes find return npos, on which replace throws; dump throws as well for text that is not
    // UTF-8.
    for (const auto& [marker, value] :
         {std::pair<std::string, nlohmann::json>{"__LABEL__", label}, {"__KEY__", key},
          {"__MEDIA__", media_endpoint}, {"__CONSOLE__", console == PageConsole::Forward}})
        script.replace(script.find(marker), marker.size(), value.dump());
    return script;
}

}  // namespace corvanta::platform::linux_shell
