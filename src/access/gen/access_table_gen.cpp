// Build tool: reads the permission manifests and capabilities under config/, resolves them
// into the per-command access table and writes it as a C++ source of constant tables.
// Any fault in the manifest ends the tool with a message, and so fails the build.
//
//   ornel_access_table_gen --app <app.json> --out <file.cpp>
//       [--manifest <file.json>]... [--capability <file.json>]...
//
// A manifest file holds one manifest or {"manifests": [...]}. A manifest has a "name"
// ("__app-acl__" for the program's own commands, "core:window", "dialog", ...),
// "permissions" (identifier -> {"allow": [...], "deny": [...]} or, without commands,
// {"scope": {"allow": [...], "deny": [...]}}) and "sets" (identifier -> references).
// A capability file has "identifier", "windows" (label globs), "local", "remote":
// {"urls": [...]} and "permissions" (references). A reference is "allow-x" for an own
// permission, "<manifest>:<identifier>" otherwise; inside a set, a bare identifier names
// a permission of the same manifest. "https://{productionHost}/*" and
// "https://{developmentHost}/*" name the editor hosts of app.json.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/json.h"
#include "core/url.h"

namespace ornel {
namespace {

constexpr std::string_view kAppManifest = "__app-acl__";

struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<Json> scope;
};

struct Manifest {
  std::string name;
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<std::string>> sets;
};

enum class OriginRef { None, Production, Development };

struct RemotePattern {
  std::string text;  // as resolved now
  OriginRef origin = OriginRef::None;
  std::string path;  // after the origin
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = false;
  std::vector<RemotePattern> remote;
  std::vector<std::string> permissions;
};

struct Grant {
  bool local = true;
  std::size_t capability = 0;  // index into the sorted capabilities
  std::size_t remote = 0;      // index into the capability's remote patterns

  auto operator<=>(const Grant&) const = default;
};

struct Resolved {
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> scopes;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Fault(path + ": cannot be read");
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Json parse_file(const std::string& path) {
  auto parsed = parse_json_strict(read_file(path));
  if (!parsed) throw Fault(path + ": " + parsed.error());
  return std::move(*parsed);
}

void only_keys(const Json& object, std::initializer_list<std::string_view> keys,
               const std::string& where) {
  if (!object.is_object()) throw Fault(where + ": an object is expected");
  for (const auto& [key, value] : object.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      throw Fault(fmt::format("{}: unknown key \"{}\"", where, key));
    }
  }
}

std::vector<std::string> strings(const Json& list, const std::string& where) {
  if (!list.is_array()) throw Fault(where + ": a list of texts is expected");
  std::vector<std::string> out;
  for (const Json& item : list) {
    if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
      throw Fault(where + ": a list of non-empty texts is expected");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

bool all_of_chars(std::string_view text, std::string_view allowed) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           allowed.find(c) != std::string_view::npos;
  });
}

bool is_kebab(std::string_view text) { return all_of_chars(text, "-") && text.front() != '-'; }

bool is_manifest_name(std::string_view text) {
  if (text == kAppManifest) return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    if (!is_kebab(text.substr(start, colon - start))) return false;
    if (colon == std::string_view::npos) return true;
    start = colon + 1;
  }
}

// Own commands are the handler's snake_case names; the framework's and plugins' commands
// are "plugin:<area>|<operation>".
bool is_command_key(std::string_view key, bool own) {
  if (own) return all_of_chars(key, "_") && key.front() >= 'a' && key.front() <= 'z';
  if (!key.starts_with("plugin:")) return false;
  key.remove_prefix(7);
  const std::size_t bar = key.find('|');
  return bar != std::string_view::npos && all_of_chars(key.substr(0, bar), "-_") &&
         all_of_chars(key.substr(bar + 1), "_");
}

Permission read_permission(const std::string& id, const Json& body, bool own,
                           const std::string& where) {
  only_keys(body, {"allow", "deny", "scope"}, where);
  if (!is_kebab(id)) throw Fault(where + ": permission identifiers are kebab-case");
  if (own && !id.starts_with("allow-"))
    throw Fault(where + ": own permissions begin with \"allow-\"");
  Permission p;
  p.identifier = id;
  if (body.contains("allow")) p.allow = strings(body["allow"], where + ".allow");
  if (body.contains("deny")) p.deny = strings(body["deny"], where + ".deny");
  for (const auto* list : {&p.allow, &p.deny}) {
    std::set<std::string> seen;
    for (const std::string& c : *list) {
      if (!is_command_key(c, own))
        throw Fault(fmt::format("{}: \"{}\" is not a command key", where, c));
      if (!seen.insert(c).second) throw Fault(fmt::format("{}: \"{}\" is named twice", where, c));
    }
  }
  if (body.contains("scope")) {
    only_keys(body["scope"], {"allow", "deny"}, where + ".scope");
    for (const char* side : {"allow", "deny"}) {
      if (body["scope"].contains(side) && !body["scope"][side].is_array()) {
        throw Fault(fmt::format("{}.scope.{}: a list is expected", where, side));
      }
    }
    p.scope = body["scope"];
  }
  const bool commands = !p.allow.empty() || !p.deny.empty();
  if (!commands && !p.scope) throw Fault(where + ": the permission grants nothing");
  // Scoped commands would need a per-grant scope reference that the check does not carry.
  if (commands && p.scope) throw Fault(where + ": a permission with commands cannot carry a scope");
  return p;
}

std::vector<Manifest> read_manifests(const std::string& path) {
  const Json file = parse_file(path);
  std::vector<Json> bodies;
  if (file.is_object() && file.contains("manifests")) {
    only_keys(file, {"manifests"}, path);
    if (!file["manifests"].is_array()) throw Fault(path + ": \"manifests\" must be a list");
    for (const Json& m : file["manifests"]) bodies.push_back(m);
  } else {
    bodies.push_back(file);
  }
  std::vector<Manifest> out;
  for (const Json& body : bodies) {
    only_keys(body, {"name", "permissions", "sets"}, path);
    if (!body.contains("name") || !body["name"].is_string())
      throw Fault(path + ": a manifest needs a name");
    Manifest m;
    m.name = body["name"].get<std::string>();
    const std::string where = path + ": " + m.name;
    if (!is_manifest_name(m.name)) throw Fault(where + ": not a manifest name");
    const bool own = m.name == kAppManifest;
    if (body.contains("permissions")) {
      if (!body["permissions"].is_object())
        throw Fault(where + ": \"permissions\" must be an object");
      for (const auto& [id, pbody] : body["permissions"].items()) {
        m.permissions.emplace(id, read_permission(id, pbody, own, where + ":" + id));
      }
    }
    if (body.contains("sets")) {
      if (own) throw Fault(where + ": the application's manifest has no permission sets");
      if (!body["sets"].is_object()) throw Fault(where + ": \"sets\" must be an object");
      for (const auto& [id, refs] : body["sets"].items()) {
        if (!is_kebab(id)) throw Fault(where + ":" + id + ": set identifiers are kebab-case");
        if (m.permissions.contains(id))
          throw Fault(where + ":" + id + ": both a permission and a set");
        auto list = strings(refs, where + ":" + id);
        if (list.empty()) throw Fault(where + ":" + id + ": the set is empty");
        m.sets.emplace(id, std::move(list));
      }
    }
    if (m.permissions.empty() && m.sets.empty()) throw Fault(where + ": the manifest is empty");
    out.push_back(std::move(m));
  }
  return out;
}

struct EditorHostSettings {
  std::string production;
  std::string development;
};

// "https://{productionHost}/*": the placeholder names an editor host of app.json and may
// stand only as the whole host of an https pattern, so the pattern can follow that editor.
RemotePattern read_pattern(const std::string& raw, const EditorHostSettings& hosts,
                           const std::string& where) {
  RemotePattern p;
  std::string text = raw;
  const struct {
    std::string_view placeholder;
    const std::string* host;
    OriginRef ref;
  } refs[] = {{"{productionHost}", &hosts.production, OriginRef::Production},
              {"{developmentHost}", &hosts.development, OriginRef::Development}};
  for (const auto& r : refs) {
    const std::string prefix = "https://" + std::string(r.placeholder) + "/";
    if (text.starts_with(prefix)) {
      p.origin = r.ref;
      p.path = text.substr(prefix.size() - 1);
      text = "https://" + *r.host + p.path;
      break;
    }
  }
  if (text.find_first_of("{}") != std::string::npos) {
    throw Fault(fmt::format(
        "{}: \"{}\": a placeholder may only be the host of \"https://{{...}}/\"", where, raw));
  }
  const auto url = parse_url(text);
  if (!url || !url->has_authority || url->host.empty() ||
      (url->scheme != "https" && url->scheme != "http") || !url->username.empty() ||
      !url->password.empty() || url->query || url->fragment) {
    throw Fault(fmt::format("{}: \"{}\" is not a remote URL pattern (scheme://host[:port]/path)",
                            where, raw));
  }
  if (url->host.find('*') != std::string::npos) {
    throw Fault(fmt::format("{}: \"{}\": hosts are matched exactly", where, raw));
  }
  if (p.origin == OriginRef::None) p.path = url->path;
  p.text = text;
  return p;
}

Capability read_capability(const std::string& path, const EditorHostSettings& hosts) {
  const Json body = parse_file(path);
  only_keys(body, {"identifier", "windows", "local", "remote", "permissions"}, path);
  Capability c;
  if (!body.contains("identifier") || !body["identifier"].is_string() ||
      !is_kebab(body["identifier"].get_ref<const std::string&>())) {
    throw Fault(path + ": a kebab-case \"identifier\" is required");
  }
  c.identifier = body["identifier"].get<std::string>();
  const std::string where = path + ": " + c.identifier;
  if (!body.contains("windows")) throw Fault(where + ": \"windows\" is required");
  c.windows = strings(body["windows"], where + ".windows");
  if (c.windows.empty()) throw Fault(where + ": no window is named");
  if (body.contains("local")) {
    if (!body["local"].is_boolean()) throw Fault(where + ": \"local\" must be true or false");
    c.local = body["local"].get<bool>();
  }
  if (body.contains("remote")) {
    only_keys(body["remote"], {"urls"}, where + ".remote");
    if (!body["remote"].contains("urls")) throw Fault(where + ".remote: \"urls\" is required");
    for (const std::string& raw : strings(body["remote"]["urls"], where + ".remote.urls")) {
      c.remote.push_back(read_pattern(raw, hosts, where + ".remote"));
    }
  }
  if (!c.local && c.remote.empty()) throw Fault(where + ": the capability covers no page");
  if (!body.contains("permissions")) throw Fault(where + ": \"permissions\" is required");
  c.permissions = strings(body["permissions"], where + ".permissions");
  if (c.permissions.empty()) throw Fault(where + ": no permission is granted");
  return c;
}

class Resolver {
 public:
  explicit Resolver(std::vector<Manifest> manifests) {
    for (Manifest& m : manifests) {
      const std::string name = m.name;
      if (!m_manifests.emplace(name, std::move(m)).second)
        throw Fault("manifest " + name + " is defined twice");
    }
    if (!m_manifests.contains(std::string(kAppManifest)))
      throw Fault("the application's manifest is missing");
  }

  const std::map<std::string, Manifest>& manifests() const { return m_manifests; }

  // The permissions a reference stands for, sets expanded in order. `home` is the manifest
  // that a reference without a manifest name belongs to.
  void expand(const std::string& ref, const std::string& home, std::vector<std::string>& trail,
              std::vector<std::pair<const Manifest*, const Permission*>>& out) const {
    std::string manifest_name = home;
    std::string id = ref;
    if (const auto colon = ref.rfind(':'); colon != std::string::npos) {
      manifest_name = ref.substr(0, colon);
      id = ref.substr(colon + 1);
    }
    const auto m = m_manifests.find(manifest_name);
    if (m == m_manifests.end())
      throw Fault(fmt::format("\"{}\": no manifest \"{}\"", ref, manifest_name));
    const std::string full = manifest_name + ":" + id;
    if (std::find(trail.begin(), trail.end(), full) != trail.end()) {
      throw Fault(fmt::format("\"{}\": the permission sets include each other", ref));
    }
    if (const auto p = m->second.permissions.find(id); p != m->second.permissions.end()) {
      out.emplace_back(&m->second, &p->second);
      return;
    }
    const auto s = m->second.sets.find(id);
    if (s == m->second.sets.end()) {
      throw Fault(fmt::format("\"{}\": manifest \"{}\" has no permission or set \"{}\"", ref,
                              manifest_name, id));
    }
    trail.push_back(full);
    for (const std::string& member : s->second) expand(member, manifest_name, trail, out);
    trail.pop_back();
  }

  Resolved resolve(const std::vector<Capability>& capabilities) const {
    Resolved r;
    for (std::size_t ci = 0; ci < capabilities.size(); ++ci) {
      const Capability& cap = capabilities[ci];
      std::vector<std::pair<const Manifest*, const Permission*>> permissions;
      for (const std::string& ref : cap.permissions) {
        std::vector<std::string> trail;
        try {
          expand(ref, std::string(kAppManifest), trail, permissions);
        } catch (const Fault& fault) {
          throw Fault("capability " + cap.identifier + ": " + fault.what());
        }
      }
      for (const auto& [manifest, permission] : permissions) {
        if (permission->allow.empty() && permission->deny.empty()) {
          auto& scope = r.scopes[manifest->name];
          for (const char* side : {"allow", "deny"}) {
            auto& into = std::string_view(side) == "allow" ? scope.first : scope.second;
            if (!permission->scope->contains(side)) continue;
            for (const Json& item : (*permission->scope)[side]) into.push_back(dump_compact(item));
          }
          continue;
        }
        for (const auto& [commands, table] :
             {std::pair{&permission->allow, &r.allowed}, std::pair{&permission->deny, &r.denied}}) {
          for (const std::string& command : *commands) {
            auto& grants = (*table)[command];
            if (cap.local) grants.push_back({true, ci, 0});
            for (std::size_t ri = 0; ri < cap.remote.size(); ++ri)
              grants.push_back({false, ci, ri});
          }
        }
      }
    }
    return r;
  }

 private:
  std::map<std::string, Manifest> m_manifests;
};

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7f) {
      out += fmt::format("\\x{:02x}\"\"", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string string_array(const std::string& name, const std::vector<std::string>& items) {
  if (items.empty()) return fmt::format("constexpr std::span<const std::string_view> {};\n", name);
  std::string out = fmt::format("constexpr std::string_view {}[] = {{", name);
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + quote(items[i]);
  return out + "};\n";
}

std::string_view origin_ref(OriginRef ref) {
  switch (ref) {
    case OriginRef::Production:
      return "EditorOriginRef::Production";
    case OriginRef::Development:
      return "EditorOriginRef::Development";
    case OriginRef::None:
      break;
  }
  return "EditorOriginRef::None";
}

std::string emit(const std::vector<Capability>& caps, const Resolver& resolver, const Resolved& r) {
  std::string out =
      "// Generated at build time from the capability manifest under config/. Do not edit.\n"
      "#include \"access/access_table.h\"\n\n"
      "namespace ornel {\nnamespace {\n\n";

  for (std::size_t ci = 0; ci < caps.size(); ++ci) {
    const Capability& c = caps[ci];
    std::vector<std::string> remote;
    for (const RemotePattern& p : c.remote) remote.push_back(p.text);
    out += string_array(fmt::format("kCap{}Windows", ci), c.windows);
    out += string_array(fmt::format("kCap{}Remote", ci), remote);
    out += string_array(fmt::format("kCap{}Permissions", ci), c.permissions);
  }
  out += "\nconstexpr CapabilityInfo kCapabilities[] = {\n";
  for (std::size_t ci = 0; ci < caps.size(); ++ci) {
    out += fmt::format("    {{{}, kCap{}Windows, {}, kCap{}Remote, kCap{}Permissions}},\n",
                       quote(caps[ci].identifier), ci, caps[ci].local ? "true" : "false", ci, ci);
  }
  out += "};\n\n";

  // Commands with the same grants share one list.
  std::map<std::vector<Grant>, std::size_t> lists;
  for (const auto* table : {&r.allowed, &r.denied}) {
    for (const auto& [command, grants] : *table) lists.emplace(grants, lists.size());
  }
  std::vector<const std::vector<Grant>*> by_index(lists.size());
  for (const auto& [grants, index] : lists) by_index[index] = &grants;
  for (std::size_t li = 0; li < by_index.size(); ++li) {
    out += fmt::format("constexpr AccessGrant kGrants{}[] = {{\n", li);
    for (const Grant& g : *by_index[li]) {
      if (g.local) {
        out += fmt::format(
            "    {{GrantContext::Local, {{}}, EditorOriginRef::None, {{}}, kCap{}Windows}},\n",
            g.capability);
      } else {
        const RemotePattern& p = caps[g.capability].remote[g.remote];
        out += fmt::format("    {{GrantContext::Remote, {}, {}, {}, kCap{}Windows}},\n",
                           quote(p.text), origin_ref(p.origin), quote(p.path), g.capability);
      }
    }
    out += "};\n";
  }

  for (const auto& [name, table] :
       {std::pair{"kAllowed", &r.allowed}, std::pair{"kDenied", &r.denied}}) {
    if (table->empty()) {
      out += fmt::format("\nconstexpr std::span<const CommandGrants> {};\n", name);
      continue;
    }
    out += fmt::format("\nconstexpr CommandGrants {}[] = {{\n", name);
    for (const auto& [command, grants] : *table) {
      out += fmt::format("    {{{}, kGrants{}}},\n", quote(command), lists.at(grants));
    }
    out += "};\n";
  }

  std::set<std::string> known;
  for (const auto& [name, m] : resolver.manifests()) {
    for (const auto& [id, p] : m.permissions) {
      known.insert(p.allow.begin(), p.allow.end());
      known.insert(p.deny.begin(), p.deny.end());
    }
  }
  out += "\n" + string_array("kKnown", {known.begin(), known.end()});

  out += "\n";
  std::size_t si = 0;
  for (const auto& [plugin, scope] : r.scopes) {
    out += string_array(fmt::format("kScope{}Allow", si), scope.first);
    out += string_array(fmt::format("kScope{}Deny", si), scope.second);
    ++si;
  }
  if (r.scopes.empty()) {
    out += "constexpr std::span<const GlobalScope> kScopes;\n";
  } else {
    out += "constexpr GlobalScope kScopes[] = {\n";
    si = 0;
    for (const auto& [plugin, scope] : r.scopes) {
      out += fmt::format("    {{{}, kScope{}Allow, kScope{}Deny}},\n", quote(plugin), si, si);
      ++si;
    }
    out += "};\n";
  }

  out += "\n";
  const Manifest& own = resolver.manifests().at(std::string(kAppManifest));
  std::size_t pi = 0;
  for (const auto& [id, p] : own.permissions) {
    out += string_array(fmt::format("kPerm{}Allow", pi), p.allow);
    out += string_array(fmt::format("kPerm{}Deny", pi), p.deny);
    ++pi;
  }
  out += "constexpr AppPermission kAppPermissions[] = {\n";
  pi = 0;
  for (const auto& [id, p] : own.permissions) {
    out += fmt::format("    {{{}, kPerm{}Allow, kPerm{}Deny}},\n", quote(id), pi, pi);
    ++pi;
  }
  out += "};\n\n}  // namespace\n\n";
  out +=
      "const AccessTable& resolved_access_table() {\n"
      "  static constexpr AccessTable table{kAllowed, kDenied, kKnown, kScopes, kAppPermissions, "
      "kCapabilities};\n"
      "  return table;\n}\n\n}  // namespace ornel\n";
  return out;
}

int run(int argc, char** argv) {
  std::string app_path;
  std::string out_path;
  std::vector<std::string> manifest_paths;
  std::vector<std::string> capability_paths;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--app") {
      app_path = argv[i + 1];
    } else if (flag == "--out") {
      out_path = argv[i + 1];
    } else if (flag == "--manifest") {
      manifest_paths.emplace_back(argv[i + 1]);
    } else if (flag == "--capability") {
      capability_paths.emplace_back(argv[i + 1]);
    } else {
      throw Fault(fmt::format("unknown option {}", flag));
    }
  }
  if (argc % 2 == 0 || app_path.empty() || out_path.empty()) {
    throw Fault(
        "usage: --app <app.json> --out <file.cpp> [--manifest <file>]... [--capability <file>]...");
  }

  const Json app = parse_file(app_path);
  EditorHostSettings hosts;
  std::vector<std::string> selected;
  try {
    hosts.production = app.at("editor").at("productionHost").get<std::string>();
    hosts.development = app.at("editor").at("developmentHost").get<std::string>();
    selected = strings(app.at("capabilities"), app_path + ": capabilities");
  } catch (const Json::exception& ex) {
    throw Fault(app_path + ": " + ex.what());
  }

  std::vector<Manifest> manifests;
  for (const std::string& path : manifest_paths) {
    for (Manifest& m : read_manifests(path)) manifests.push_back(std::move(m));
  }
  const Resolver resolver(std::move(manifests));

  std::map<std::string, Capability> by_id;
  for (const std::string& path : capability_paths) {
    Capability c = read_capability(path, hosts);
    const std::string id = c.identifier;
    if (!by_id.emplace(id, std::move(c)).second)
      throw Fault(path + ": capability " + id + " is defined twice");
  }
  for (const std::string& id : selected) {
    if (!by_id.contains(id)) throw Fault(app_path + ": capability " + id + " has no file");
  }
  for (const auto& [id, c] : by_id) {
    if (std::find(selected.begin(), selected.end(), id) == selected.end()) {
      throw Fault(fmt::format("capability {} is not listed in {}", id, app_path));
    }
  }
  // Capabilities resolve in identifier order, whatever order the configuration lists them in.
  std::vector<Capability> caps;
  for (auto& [id, c] : by_id) caps.push_back(std::move(c));

  const Resolved resolved = resolver.resolve(caps);
  const std::string text = emit(caps, resolver, resolved);

  const std::string tmp = out_path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw Fault(tmp + ": cannot be written");
  }
  if (std::rename(tmp.c_str(), out_path.c_str()) != 0)
    throw Fault(out_path + ": cannot be written");
  return 0;
}

}  // namespace
}  // namespace ornel

int main(int argc, char** argv) {
  try {
    return ornel::run(argc, argv);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "capability manifest: %s\n", ex.what());
    return 1;
  }
}
