/*
 * Holds the JavaScript that gives the page window.__QELVO__, and fills in the bridge's token. In
 * the script, call stores a promise's functions under a fresh id before posting, and receive
 * settles them when an answer carries that id. listen builds on call: its onOk hook registers the
 * handler inside receive itself, before any then callback runs, so an event delivered right after
 * the reply already finds its handler. The function listen resolves with removes the handler first
 * and then tells the shell; calling it again does nothing more.
 */
#include <string>
#include <string_view>

#include "shell/bridge.hpp"

namespace qelvo::shell {
namespace {

// Runs at document start in the top frame of the app's own page. Calls go
// out through the `qelvo` message handler with an id; the shell answers each
// id, and sends events, by calling window.__QELVO_RECEIVE__ in order.
constexpr std::string_view script_template = R"JS((function () {
  "use strict";
  if (window.__QELVO__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qelvo;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var token = "@TOKEN@";
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();

  function text(e) {
    return String(e && e.message ? e.message : e);
  }

  function call(cmd, args, onOk) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var message;
      try {
        message = JSON.stringify({ t: token, id: id, cmd: String(cmd), args: args == null ? {} : args, top: window.top === window });
      } catch (e) {
        reject(text(e));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject, onOk: onOk });
      try {
        post(message);
      } catch (e) {
        pending.delete(id);
        reject(text(e));
      }
    });
  }

  function receive(m) {
    if (typeof m.id === "number") {
      var p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if (!m.ok) {
        p.reject(m.error);
        return;
      }
      if (p.onOk) p.onOk(m.value);
      p.resolve(m.value);
      return;
    }
    var subs = listeners.get(m.event);
    if (!subs) return;
    Array.from(subs.values()).forEach(function (handler) {
      try {
        handler(m.payload);
      } catch (e) {
        setTimeout(function () { throw e; }, 0);
      }
    });
  }

  function listen(event, handler) {
    var name = String(event);
    var subId = null;
    return call("plugin:event|listen", { event: name }, function (id) {
      subId = id;
      var subs = listeners.get(name);
      if (!subs) {
        subs = new Map();
        listeners.set(name, subs);
      }
      subs.set(id, handler);
    }).then(function () {
      var done = false;
      return function () {
        if (done) return Promise.resolve();
        done = true;
        var subs = listeners.get(name);
        if (subs) {
          subs.delete(subId);
          if (subs.size === 0) listeners.delete(name);
        }
        return call("plugin:event|unlisten", { event: name, id: subId }).then(function () {});
      };
    });
  }

  Object.defineProperty(window, "__QELVO_RECEIVE__", { value: receive });
  Object.defineProperty(window, "__QELVO__", {
    value: Object.freeze({
      invoke: function (name, args) { return call(name, args); },
      listen: listen,
    }),
  });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view token) {
  std::string s(script_template);
  constexpr std::string_view mark = "@TOKEN@";
  // The mark must be present in the template, since replace throws std::out_of_range when find
  // returns npos. The token lands unescaped inside a double-quoted JavaScript string, so it must
  // hold no quotes, backslashes or line breaks; the hex digits of make_bridge_token meet that.
  s.replace(s.find(mark), mark.size(), token);
  return s;
}

}  // namespace qelvo::shell
