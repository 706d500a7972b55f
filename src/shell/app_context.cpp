#include "shell/app_context.h"

#include "base/panic.h"
#include "base/version.h"

namespace zephlin::shell {

WindowSpec main_window_spec() {
    WindowSpec spec;
    spec.label = "main";
    spec.page = "index.html";
    spec.title = "Zephlin";
    spec.width = 396;
    spec.height = 402;
    spec.create_at_start = true;
    spec.resizable = false;
    spec.maximizable = false;
    spec.minimizable = true;
    spec.closable = true;
    spec.focus_on_create = false;
    spec.focusable = true;
    spec.transparent = true;
    spec.visible = false;
    spec.decorations = false;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    spec.shadow = false;
    spec.file_drops = true;
    return spec;
}

AssetSource asset_source(const AssetTable& table) {
    return [&table](std::string_view path) {
        AssetResponse answer = serve_asset(table, path);
        return platform::SchemeResponse{answer.status, std::move(answer.content_type), std::move(answer.body)};
    };
}

AppContext build_app_context(const AssetTable& table) { return build_app_context(asset_source(table)); }

AppContext build_app_context(AssetSource assets) {
    AppContext context;
    auto version = SemVer::parse(kVersion);
    if (!version) panic("compiled-in version: " + version.error());
    context.package = {
        .product_name = "Zephlin",
        .version = *version,
        .description = "Zephlin\xEF\xBC\x9A\xE9\x99\xAA\xE4\xBD\xA0\xE6\x89\x93\xE5\xAD\x97\xE7\x9A\x84\xE6\xA1\x8C\xE9\x9D\xA2"
                       "\xE5\xB0\x8F\xE7\x8C\xAB",  // "Zephlin：陪你打字的桌面小猫"
        .package_name = "zephlin",
    };
    context.identifier = std::string(kAppIdentifier);
    context.windows = {main_window_spec()};
    context.frontend_dist = "../web";
    context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};
    context.content_security_policy = std::nullopt;
    context.page_interface_global = true;
    context.assets = std::move(assets);
    context.manifest = build_command_manifest();
    context.permissions = build_permission_table();
    return context;
}

}  // namespace zephlin::shell
