#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace zephlin::shell {

namespace {

// Page-side half of the invoke protocol. Listener ids are chosen by the page so that a handler
// exists before the native side can deliver to it; a reload drops every pending call and handler.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__ZEPHLIN_SHELL__')) return;
  if (location.protocol + '//' + location.host !== @ORIGIN@) return;
  var KEY = @KEY@;
  var LABEL = @LABEL@;
  var post = (@POST@);
  var nextCall = 1;
  var nextListener = 1;
  var pending = new Map();
  var handlers = new Map();
  function send(message) {
    message.key = KEY;
    post(JSON.stringify(message));
  }
  function call(name, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        send({ id: id, name: name, args: args === undefined ? {} : args });
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message || e));
      }
    });
  }
  var ipc = Object.freeze({
    settle: function (id, ok, value) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(value); else p.reject(value);
    },
    event: function (ids, message) {
      for (var i = 0; i < ids.length; i++) {
        var handler = handlers.get(ids[i]);
        if (!handler) continue;
        try { handler(message); } catch (e) { console.error(e); }
      }
    }
  });
  var api = Object.freeze({
    windowLabel: LABEL,
    invoke: function (name, args) { return call(String(name), args); },
    listen: function (event, handler, options) {
      var id = nextListener++;
      var target = options && options.target != null ? String(options.target) : null;
      handlers.set(id, handler);
      return call('shell:event|listen', { event: String(event), target: target, id: id }).then(
        function () { return id; },
        function (error) { handlers.delete(id); throw error; });
    },
    unlisten: function (id) {
      handlers.delete(id);
      return call('shell:event|unlisten', { id: id });
    },
    startDragging: function () { return call('shell:window|start_dragging', {}); }
  });
  Object.defineProperty(window, '__ZEPHLIN_SHELL_IPC__', { value: ipc });
  Object.defineProperty(window, '__ZEPHLIN_SHELL__', { value: api, enumerable: true });
  send({ ready: true });
})();
)JS";

void replace(std::string& text, std::string_view marker, const std::string& value) {
    size_t at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view origin, std::string_view invoke_key, std::string_view window_label,
                          std::string_view post_message_function_js) {
    std::string script(kTemplate);
    replace(script, "@ORIGIN@", nlohmann::json(origin).dump());
    replace(script, "@KEY@", nlohmann::json(invoke_key).dump());
    replace(script, "@LABEL@", nlohmann::json(window_label).dump());
    replace(script, "@POST@", std::string(post_message_function_js));
    return script;
}

std::string settle_script(uint64_t id, bool ok, const std::string& value_json) {
    return "window.__ZEPHLIN_SHELL_IPC__&&window.__ZEPHLIN_SHELL_IPC__.settle(" + std::to_string(id) +
           (ok ? ",true," : ",false,") + value_json + ");";
}

std::string event_script(const std::string& listener_ids_json, std::string_view event,
                         std::string_view window_label, const std::string& payload_json) {
    return "window.__ZEPHLIN_SHELL_IPC__&&window.__ZEPHLIN_SHELL_IPC__.event(" + listener_ids_json +
           ",{\"event\":" + nlohmann::json(event).dump() + ",\"windowLabel\":" + nlohmann::json(window_label).dump() +
           ",\"payload\":" + payload_json + "});";
}

}  // namespace zephlin::shell
