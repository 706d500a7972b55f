// probe_obs: the real OBS overlay server, driven line by line from standard input, for
// page tests that load the overlay in a browser.
//
//   probe_obs --web DIR      serves each asset key from DIR (DIR/obs/obs.html, DIR/cat.js, ...);
//                            prints "port N"
//
// Commands, one per line:
//   settings JSON      appearance fields as in the state's "appearance" (skin: object or null)
//   lock | unlock      holds or releases the settings lock
//   key NAME | click | cursor NX NY
//   gate PRIVACY PAUSED    (0 or 1 each)
//   music ACTIVE STRENGTH
//   clients            prints "clients N"
//   stop | start       stops the server, or starts it again on the same port ("port N")
//   quit
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "obs/obs_server.h"

namespace {

using nlohmann::json;
using zephlin::ObsSettingsSource;
using zephlin::ObsSettingsView;
using zephlin::ObsSkinInputs;

class ProbeSettings : public ObsSettingsSource {
public:
    std::mutex lock;
    ObsSettingsView view;
    ObsSkinInputs skin;

    Read try_read(ObsSettingsView& out, ObsSkinInputs& cached) override {
        std::unique_lock held(lock, std::try_to_lock);
        if (!held) return Read::busy;
        out = view;
        if (cached == skin) return Read::same_skin;
        cached = skin;
        return Read::new_skin;
    }

    // The probe keeps the skin's JSON as the envelope's payload; nothing is signed here.
    json resolve_skin(const ObsSkinInputs& inputs) override {
        if (inputs.envelopes.empty()) return nullptr;
        return json::parse(inputs.envelopes.front().payload);
    }

    void apply(const json& s) {
        auto text = [&](const char* key, std::optional<std::string>& field) {
            if (s.contains(key)) field = s[key].is_string() ? std::optional(s[key].get<std::string>()) : std::nullopt;
        };
        text("deskColor", view.desk_color);
        text("keyColor", view.key_color);
        text("mouseColor", view.mouse_color);
        text("catName", view.cat_name);
        if (s.contains("meritCount")) view.merit_count = s["meritCount"];
        if (s.contains("meritGlowEnabled")) view.merit_glow_enabled = s["meritGlowEnabled"];
        if (s.contains("showNametag")) view.show_nametag = s["showNametag"];
        if (s.contains("lang")) view.lang = s["lang"];
        if (s.contains("opacity")) view.opacity = s["opacity"];
        if (s.contains("preset")) view.preset = s["preset"];
        if (s.contains("scale")) {
            view.custom_scale = s["scale"].is_number() ? std::optional(s["scale"].get<double>()) : std::nullopt;
        }
        if (s.contains("size")) view.size = s["size"];
        if (s.contains("showKeyboard")) view.show_keyboard = s["showKeyboard"];
        if (s.contains("showLabels")) view.show_labels = s["showLabels"];
        if (s.contains("showMouse")) view.show_mouse = s["showMouse"];
        if (s.contains("skin")) {
            if (s["skin"].is_object()) {
                skin.active_id = s["skin"].value("id", "sk_probe");
                skin.envelopes = {{"zephlin-skin-v1", s["skin"].dump(), ""}};
            } else {
                skin = {};
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string web;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--web") web = argv[i + 1];
    }
    if (web.empty()) {
        std::cerr << "usage: probe_obs --web DIR\n";
        return 2;
    }

    auto settings = std::make_shared<ProbeSettings>();
    auto options = [&](std::vector<std::uint16_t> ports) {
        zephlin::ObsServerOptions o;
        o.ports = std::move(ports);
        o.settings = settings;
        o.assets = [web](std::string_view key) -> std::optional<std::string> {
            std::ifstream in(web + std::string(key), std::ios::binary);
            if (!in) return std::nullopt;
            std::ostringstream bytes;
            bytes << in.rdbuf();
            return bytes.str();
        };
        return o;
    };

    std::optional<zephlin::ObsServer> server;
    std::uint16_t port = 0;
    auto start = [&](std::vector<std::uint16_t> ports) {
        auto started = zephlin::start_obs_server(options(std::move(ports)));
        if (!started) {
            std::cout << "error " << started.error().message() << std::endl;
            return;
        }
        server.emplace(std::move(*started));
        port = server->port();
        std::cout << "port " << port << std::endl;
    };
    start({});

    std::unique_lock<std::mutex> held(settings->lock, std::defer_lock);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit") break;
        if (command == "settings") {
            std::string rest;
            std::getline(in, rest);
            const json s = json::parse(rest);
            if (held.owns_lock()) {
                settings->apply(s);
            } else {
                std::lock_guard lock(settings->lock);
                settings->apply(s);
            }
        } else if (command == "lock") {
            if (!held.owns_lock()) held.lock();
        } else if (command == "unlock") {
            if (held.owns_lock()) held.unlock();
        } else if (command == "stop") {
            zephlin::stop_obs_server(server);
        } else if (command == "start") {
            if (!server) start({port});
        } else if (!server) {
            std::cout << "error no server" << std::endl;
            continue;
        } else if (command == "key") {
            std::string name;
            in >> name;
            zephlin::queue_obs_event(*server, "key", json(name).dump());
        } else if (command == "click") {
            zephlin::queue_obs_event(*server, "click", "null");
        } else if (command == "cursor") {
            double nx = 0, ny = 0;
            in >> nx >> ny;
            zephlin::queue_obs_event(*server, "cursor", json::array({nx, ny}).dump());
        } else if (command == "gate") {
            int privacy = 0, paused = 0;
            in >> privacy >> paused;
            zephlin::set_obs_input_gate(*server, privacy != 0, paused != 0);
        } else if (command == "music") {
            int active = 0, strength = 0;
            in >> active >> strength;
            zephlin::set_obs_music_beat(server->shared(), active != 0, static_cast<std::uint8_t>(strength));
        } else if (command == "clients") {
            std::lock_guard lock(server->shared().mutex);
            std::cout << "clients " << server->shared().clients << std::endl;
            continue;
        }
        std::cout << "ok " << command << std::endl;
    }
    if (held.owns_lock()) held.unlock();
    return 0;
}
