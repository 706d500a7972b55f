#pragma once
// The compiled-in hosting configuration handed to the shell: identity, the declared window,
// the asset source, the page security settings and the permission table.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/platform.h"
#include "shell/asset_table.h"
#include "shell/permissions.h"
#include "shell/semver.h"

namespace zephlin::shell {

inline constexpr std::string_view kAppIdentifier = "com.zephlin.desktop";

struct PackageInfo {
    std::string product_name;
    SemVer version;
    std::string description;
    std::string package_name;
};

// How a window looks and behaves when the shell creates it.
struct WindowSpec {
    std::string label;
    std::string page;  // path of the page in our assets, e.g. "index.html"
    std::string title;
    double width = 800;  // inner size, logical pixels
    double height = 600;
    std::optional<std::pair<double, double>> position;
    bool centered = false;
    double min_width = 0;
    double min_height = 0;
    bool create_at_start = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus_on_create = true;
    bool focusable = true;
    bool transparent = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool unmanaged = false;  // see platform::WindowOptions
    bool skip_taskbar = false;
    bool shadow = true;
    bool dark_title_bar = false;
    bool file_drops = true;
    double zoom = 1.0;
    std::vector<platform::BackdropBand> backdrop;  // see platform::WindowOptions
};

// Answers one request path of a page on our scheme.
using AssetSource = std::function<platform::SchemeResponse(std::string_view path)>;

struct AppContext {
    PackageInfo package;
    std::string identifier;
    std::vector<WindowSpec> windows;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    std::optional<std::string> content_security_policy;  // none: pages are served without one
    bool page_interface_global = true;
    AssetSource assets;
    std::optional<platform::RgbaImage> default_window_icon;
    CommandManifest manifest;
    PermissionTable permissions;
};

// The cat window: 396 x 402, transparent, undecorated, above the rest, out of the taskbar,
// hidden until setup places it.
WindowSpec main_window_spec();

// Serves the requests of our pages from an asset table (which must outlive the source).
AssetSource asset_source(const AssetTable& table);

// Builds the configuration from compile-time constants only; pages come from `table`
// (normally `embedded_assets()`). Start-up then adds the workshop grant.
AppContext build_app_context(const AssetTable& table);
AppContext build_app_context(AssetSource assets);

}  // namespace zephlin::shell
