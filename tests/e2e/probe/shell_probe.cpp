// Runs the real shell on the Linux platform with a small asset table and test commands of its
// own, for the end-to-end tests of the shell. It reports what pages send on stdout, one line
// each: "WINDOW <xid>", "REPORT <json>", "EXIT <code>".

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/system_services.h"
#include "platform/platform.h"
#include "shell/shell.h"

using namespace zephlin;
using namespace zephlin::shell;

namespace {

constexpr const char* kIndex = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<style>
  html, body { margin: 0; background: transparent; }
  #cat { position: absolute; left: 48px; top: 60px; width: 300px; height: 280px; border-radius: 50%;
         background: #f0a040; display: flex; align-items: center; justify-content: center;
         font: bold 28px sans-serif; color: #402000; }
</style></head>
<body><div id="cat">shell probe</div>
<script src="probe.js"></script></body></html>
)HTML";

constexpr const char* kScript = R"JS(
(async function () {
  var shell = window.__ZEPHLIN_SHELL__;
  function report(value) { return shell.invoke('probe_report', value); }
  if (!shell) { return; }
  await report({ kind: 'label', value: shell.windowLabel });
  await shell.listen('probe-tick', function (e) { report({ kind: 'event', payload: e.payload }); });
  await shell.listen('probe-targeted', function (e) { report({ kind: 'targeted', payload: e.payload }); }, { target: 'main' });
  await shell.listen('probe-elsewhere', function (e) { report({ kind: 'elsewhere', payload: e.payload }); });
  var gone = await shell.listen('probe-gone', function (e) { report({ kind: 'gone', payload: e.payload }); });
  await shell.unlisten(gone);
  // A press, then a drag once the pointer has moved 4 px with the button held.
  var press = null;
  window.addEventListener('mousedown', function (e) {
    press = { x: e.screenX, y: e.screenY };
    report({ kind: 'press', button: e.button });
  });
  window.addEventListener('mousemove', function (e) {
    if (!press || !(e.buttons & 1)) { press = null; return; }
    if (Math.hypot(e.screenX - press.x, e.screenY - press.y) < 4) return;
    press = null;
    shell.startDragging().then(function () { report({ kind: 'drag-started' }); });
  });
  try { await report({ kind: 'echo', value: await shell.invoke('probe_echo', { value: 'hello' }) }); }
  catch (e) { await report({ kind: 'echo-failed', error: e }); }
  try { await shell.invoke('probe_reject_null'); } catch (e) { await report({ kind: 'null-rejection', error: e }); }
  try { await shell.invoke('settings_get'); } catch (e) { await report({ kind: 'acl', error: e }); }
  try { await shell.invoke('probe_unhandled'); } catch (e) { await report({ kind: 'not-found', error: e }); }
  // Messages without this run's key are dropped unanswered.
  window.webkit.messageHandlers.zephlin.postMessage(JSON.stringify({ id: 9001, name: 'probe_report', args: { kind: 'forged' } }));
  window.webkit.messageHandlers.zephlin.postMessage(JSON.stringify({ key: 'x', id: 9002, name: 'probe_report', args: { kind: 'forged' } }));
  var storage = localStorage.getItem('probe-count');
  localStorage.setItem('probe-count', String(Number(storage || 0) + 1));
  await report({ kind: 'storage', value: storage });
  await shell.invoke('probe_start_ticks');
})();
)JS";

platform::SchemeResponse serve(std::string_view path) {
    std::string p(path.substr(0, path.find_first_of("?#")));
    if (p == "/probe.js") return {200, "text/javascript", kScript};
    return {200, "text/html", kIndex};
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main() {
    const char* appdata = std::getenv("APPDATA");
    std::filesystem::path data = std::filesystem::path(appdata ? appdata : "/tmp") / kAppIdentifier;

    AppContext context = build_app_context(serve);
    add_workshop_grant(context.permissions);
    CommandGrant main_only{true, {GlobPattern("main")}, {}};
    for (const char* name : {"probe_report", "probe_echo", "probe_reject_null", "probe_start_ticks", "probe_unhandled"}) {
        context.permissions.add(name, main_only);
    }

    Shell* shell_ptr = nullptr;
    ShellHooks hooks;
    hooks.setup = [](Shell& shell) -> std::expected<void, std::string> {
        auto main = shell.window("main");
        main->set_outer_position(100, 100);
        // PROBE_START_HIDDEN leaves the window hidden (a cat that starts hidden); "SHOW" shows it.
        if (!std::getenv("PROBE_START_HIDDEN")) main->show();
        // A tray icon with a menu; a desktop without a tray host is not an error.
        platform::RgbaImage icon{16, 16, std::vector<uint8_t>(16 * 16 * 4, 0xff)};
        auto tray = shell.create_tray({.id = "main-tray",
                                       .menu = {platform::MenuItem::action("action:quit", "Quit"),
                                                platform::MenuItem::check("toggle:x", "X", true)},
                                       .tooltip = "probe",
                                       .icon = icon},
                                      {});
        if (!tray) return std::unexpected(tray.error());
        say("TRAY");
        return {};
    };
    hooks.invoke = [&](Invocation& call) {
        if (call.name == "probe_report") {
            say("REPORT " + call.args.dump());
            call.reply.resolve(nullptr);
        } else if (call.name == "probe_echo") {
            call.reply.resolve(Json{{"echo", call.args.value("value", "")}, {"window", call.window->label()}});
        } else if (call.name == "probe_reject_null") {
            call.reply.reject(nullptr);
        } else if (call.name == "probe_start_ticks") {
            call.reply.resolve(nullptr);
            // Events from a background thread reach the page in order.
            std::thread([shell = shell_ptr] {
                shell->emit("probe-gone", 0);
                shell->emit_to("settings", "probe-elsewhere", 0);
                shell->emit_to("main", "probe-targeted", Json{{"n", 1}});
                for (int n = 1; n <= 3; ++n) shell->emit("probe-tick", Json{{"n", n}});
            }).detach();
        } else {
            return false;
        }
        return true;
    };
    hooks.window_event = [](ShellWindow& window, const platform::WindowEvent& event) {
        if (event.kind == platform::WindowEventKind::Moved || event.kind == platform::WindowEventKind::Resized) {
            if (auto xid = window.native_handle(); xid && window.is_visible()) {
                static uint64_t said = 0;
                if (said != *xid) say("WINDOW " + std::to_string(*xid));
                said = *xid;
            }
        }
    };
    hooks.menu_event = [](const std::string& id) { say("MENU " + id); };
    hooks.exit_requested = [](ExitRequest& request) { say("EXIT-REQUEST " + std::to_string(request.code.value_or(0))); };

    Shell shell(platform::create_platform(false), std::move(context), std::move(hooks), data / "webview");
    shell_ptr = &shell;
    // Test controls on stdin: "EVAL <script>" runs a script in the page; "CLICK-THROUGH on|off";
    // "SIZE w h"; "RECT left top right bottom"; "ZOOM factor"; "POPUP" (a two-item menu);
    // "MESSAGE" (a message box); "SHOW".
    std::thread([&shell] {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, stdin)) {
            std::string line(buffer);
            while (!line.empty() && line.back() == '\n') line.pop_back();
            if (line.starts_with("EVAL ")) {
                shell.evaluate("main", line.substr(5));
            } else if (line.starts_with("SIZE ") || line.starts_with("RECT ")) {
                // "SIZE w h" (logical) or "RECT left top right bottom" (physical).
                std::vector<int> n;
                for (size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', at + 1)) {
                    n.push_back(std::atoi(line.c_str() + at + 1));
                }
                bool size = line.starts_with("SIZE ");
                shell.post([&shell, n, size] {
                    auto main = shell.window("main");
                    if (size && n.size() == 2) main->set_inner_size(n[0], n[1]);
                    if (!size && n.size() == 4) main->set_outer_rect({n[0], n[1], n[2], n[3]});
                });
            } else if (line == "SHOW") {
                shell.window("main")->show();
            } else if (line == "MESSAGE") {
                // Through the system services, as the program's code shows message boxes.
                shell.post([] {
                    say("MESSAGE");
                    show_message_box("Probe caption", "Probe message");
                    say("MESSAGE-CLOSED");
                });
            } else if (line == "POPUP") {
                shell.post([&shell] {
                    shell.popup_menu(*shell.window("main"), {platform::MenuItem::action("action:first", "First"),
                                                             platform::MenuItem::separator(),
                                                             platform::MenuItem::action("action:second", "Second")});
                    say("POPUP");
                });
            } else if (line.starts_with("ZOOM ")) {
                double zoom = std::atof(line.c_str() + 5);
                shell.window("main")->set_zoom(zoom);
            } else if (line.starts_with("CLICK-THROUGH ")) {
                bool on = line.substr(14) == "on";
                shell.post([&shell, on] {
                    shell.window("main")->set_ignore_cursor_events(on);
                    say(std::string("CLICK-THROUGH ") + (on ? "on" : "off"));
                });
            }
        }
    }).detach();
    say(std::string("PLATFORM ") + std::string(shell.platform().kind()));
    say("PID " + std::to_string(getpid()));
    int code = shell.run();
    say("EXIT " + std::to_string(code));
    return code;
}
