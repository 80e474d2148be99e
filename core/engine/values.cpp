// Typed readers of the platform's app and display records and of the shell's permission names.
#include <array>
#include <utility>

#include "core/engine/engine.h"

namespace {

// A string or null (none); another type fails.
json::Read<std::optional<std::string>> read_optional_string(const json::Node& n) {
  if (n.kind == json::Kind::Null) return std::optional<std::string>();
  auto s = json::read_string(n);
  if (!s.ok()) return err(std::move(s).error());
  return std::optional<std::string>(std::move(*s));
}

}  // namespace

namespace engine {

json::Read<AppInfo> read_app_info(const json::Node& n) {
  static constexpr std::array<json::Field, 4> fields = {
      {{"pid", false}, {"bundleId", false}, {"name", true}, {"category", false}}};
  AppInfo app;
  auto r = json::read_record(n, "struct AppInfo", fields, [&](std::size_t f, const json::Node& v) -> json::Read<void> {
    switch (f) {
      case 0: {
        auto pid = json::read_i64(v);
        if (!pid.ok()) return err(std::move(pid).error());
        app.pid = *pid;
        return {};
      }
      case 2: {
        auto name = json::read_string(v);
        if (!name.ok()) return err(std::move(name).error());
        app.name = std::move(*name);
        return {};
      }
      default: {
        auto text = read_optional_string(v);
        if (!text.ok()) return err(std::move(text).error());
        (f == 1 ? app.bundle_id : app.category) = std::move(*text);
        return {};
      }
    }
  });
  if (!r.ok()) return err(std::move(r).error());
  return app;
}

json::Read<Display> read_display(const json::Node& n) {
  static constexpr std::array<json::Field, 8> fields = {{{"id", true},
                                                         {"main", true},
                                                         {"x", true},
                                                         {"y", true},
                                                         {"width", true},
                                                         {"height", true},
                                                         {"pixelWidth", true},
                                                         {"pixelHeight", true}}};
  Display d;
  auto r = json::read_record(n, "struct Display", fields, [&](std::size_t f, const json::Node& v) -> json::Read<void> {
    if (f == 1) {
      auto b = json::read_bool(v);
      if (!b.ok()) return err(std::move(b).error());
      d.main = *b;
      return {};
    }
    if (f == 0 || f >= 6) {
      auto u = json::read_u32(v);
      if (!u.ok()) return err(std::move(u).error());
      (f == 0 ? d.id : f == 6 ? d.pixel_width : d.pixel_height) = *u;
      return {};
    }
    auto x = json::read_f64(v);
    if (!x.ok()) return err(std::move(x).error());
    (f == 2 ? d.x : f == 3 ? d.y : f == 4 ? d.width : d.height) = *x;
    return {};
  });
  if (!r.ok()) return err(std::move(r).error());
  return d;
}

json::Read<std::vector<Display>> read_displays(const json::Node& n) {
  return json::read_seq(n, [](const json::Node& item) { return read_display(item); });
}

json::Read<Permission> read_permission(const json::Node& n) {
  static constexpr std::array<std::string_view, 2> names = {"accessibility", "screen-recording"};
  auto r = json::read_enum(n, names);
  if (!r.ok()) return err(std::move(r).error());
  return static_cast<Permission>(*r);
}

json::Read<PermissionAsk> read_permission_ask(const json::Node& n) {
  static constexpr std::array<std::string_view, 2> names = {"ask", "open-settings"};
  auto r = json::read_enum(n, names);
  if (!r.ok()) return err(std::move(r).error());
  return static_cast<PermissionAsk>(*r);
}

}  // namespace engine
