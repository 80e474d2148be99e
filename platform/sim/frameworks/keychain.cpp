#include "platform/sim/frameworks/keychain.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/base/json.h"
#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/sim/frameworks/foundation.h"
#include "platform/sim/world/scene.h"

namespace platform::sim::keychain {

namespace {

constexpr TypeID kItemType = 0x2a;
constexpr TypeID kCertificateType = 0x2b;
constexpr std::string_view kFileName = "keychain.json";
constexpr int kFormat = 1;
// Far more than any keychain of a few small items; a larger file is not ours.
constexpr off_t kMaxFile = 16 * 1024 * 1024;

struct Stored {
  std::uint64_t id = 0;
  control::Item item;
};

struct State {
  std::mutex mutex;
  std::optional<std::string> chosenFile;
  bool loaded = false;
  std::string file;           // the file in use once loaded; empty without one
  OSStatus unusable = errSecSuccess;  // why the keychain cannot be used, once loaded
  std::vector<Stored> items;
  std::uint64_t nextId = 1;
  std::map<control::Fault, OSStatus> faults;
  bool wrongRef = false;
  bool locked = false;
  bool interaction = true;
  int prompts = 0;
};

State& state() {
  static State s;
  return s;
}

// ---- the file ----

std::optional<std::string> unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    char c = text[i];
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && c != '+' && c != '/') return std::nullopt;
  }
  std::string out(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<std::size_t>(n) < padding) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

constexpr std::string_view kAuthorizationNames[] = {"any", "decrypt", "encrypt", "delete", "export", "change-acl"};

std::string_view className(ItemClass c) { return c == ItemClass::genericPassword ? "genp" : "inet"; }

json::Value toJson(const control::Item& item) {
  json::Value acls = json::Value::array();
  for (const Acl& acl : item.access.acls) {
    json::Value authorizations = json::Value::array();
    for (Authorization a : acl.authorizations) authorizations.push_back(kAuthorizationNames[static_cast<int>(a)]);
    json::Value applications;
    if (acl.applications) {
      applications = json::Value::array();
      for (const TrustedApplication& app : *acl.applications) applications.push_back(text::base64(app.data.bytes));
    }
    acls.push_back({{"authorizations", authorizations},
                    {"applications", applications},
                    {"description", acl.description},
                    {"prompt", acl.promptSelector}});
  }
  json::Value out{{"class", className(item.itemClass)},
                  {"service", item.service},
                  {"account", item.account},
                  {"data", text::base64(item.data.bytes)},
                  {"access", acls}};
  if (item.comment) out["comment"] = *item.comment;
  if (item.label) out["label"] = *item.label;
  return out;
}

std::optional<std::string> text(const json::Value& object, std::string_view key) {
  const std::string* s = json::string_member(object, key);
  if (s == nullptr) return std::nullopt;
  return *s;
}

std::optional<Acl> aclFromJson(const json::Value& v) {
  Acl acl;
  const json::Value::array_t* authorizations = json::array_member(v, "authorizations");
  std::optional<std::string> description = text(v, "description");
  std::optional<std::uint64_t> prompt = json::u64_member(v, "prompt");
  const json::Value* applications = json::member(v, "applications");
  if (authorizations == nullptr || !description || !prompt || *prompt > 0xffff || applications == nullptr)
    return std::nullopt;
  for (const json::Value& a : *authorizations) {
    if (!a.is_string()) return std::nullopt;
    auto name = std::find(std::begin(kAuthorizationNames), std::end(kAuthorizationNames), a.get<std::string>());
    if (name == std::end(kAuthorizationNames)) return std::nullopt;
    acl.authorizations.push_back(static_cast<Authorization>(name - std::begin(kAuthorizationNames)));
  }
  if (applications->is_array()) {
    acl.applications.emplace();
    for (const json::Value& app : *applications) {
      if (!app.is_string()) return std::nullopt;
      auto bytes = unbase64(app.get<std::string>());
      if (!bytes) return std::nullopt;
      acl.applications->push_back({Data{std::move(*bytes)}});
    }
  } else if (!applications->is_null()) {
    return std::nullopt;
  }
  acl.description = std::move(*description);
  acl.promptSelector = static_cast<std::uint16_t>(*prompt);
  return acl;
}

std::optional<control::Item> itemFromJson(const json::Value& v) {
  control::Item item;
  std::optional<std::string> cls = text(v, "class"), service = text(v, "service"), account = text(v, "account"),
                             data = text(v, "data");
  const json::Value::array_t* acls = json::array_member(v, "access");
  if (!cls || !service || !account || !data || acls == nullptr) return std::nullopt;
  if (*cls == "genp") item.itemClass = ItemClass::genericPassword;
  else if (*cls == "inet") item.itemClass = ItemClass::internetPassword;
  else return std::nullopt;
  for (std::string_view key : {"comment", "label"}) {
    const json::Value* member = json::member(v, key);
    if (member == nullptr) continue;
    if (!member->is_string()) return std::nullopt;
    (key == "comment" ? item.comment : item.label) = member->get<std::string>();
  }
  auto bytes = unbase64(*data);
  if (!bytes) return std::nullopt;
  item.service = std::move(*service);
  item.account = std::move(*account);
  item.data.bytes = std::move(*bytes);
  for (const json::Value& a : *acls) {
    auto acl = aclFromJson(a);
    if (!acl) return std::nullopt;
    item.access.acls.push_back(std::move(*acl));
  }
  return item;
}

// The items of a keychain file's text; none when it is not one.
std::optional<std::vector<control::Item>> decode(std::string_view textOfFile) {
  auto parsed = json::parse(textOfFile);
  if (!parsed.ok()) return std::nullopt;
  const json::Value& top = *parsed;
  const json::Value::array_t* items = json::array_member(top, "items");
  if (json::u64_member(top, "version") != static_cast<std::uint64_t>(kFormat) || items == nullptr)
    return std::nullopt;
  std::vector<control::Item> out;
  for (const json::Value& v : *items) {
    auto item = itemFromJson(v);
    if (!item) return std::nullopt;
    out.push_back(std::move(*item));
  }
  return out;
}

// The keychain file of the running bundle's state folder; empty without HOME or a usable
// bundle identifier.
std::string defaultFile() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  std::string id = Bundle::mainBundle().bundleIdentifier().value_or("computer-use");
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos) return {};
  return (std::filesystem::path(home) / "Library" / "Application Support" / id / kFileName).string();
}

constexpr std::string_view kFaultNames[] = {"add", "update", "delete", "search", "access", "content",
                                            "aclContents", "applicationData", "save"};

// The scene's "keychain" section: {"locked": bool, "wrongRefType": bool, "faults": {name: status}}.
// Members of another type, unknown faults and statuses out of range are ignored.
void applyScene(State& s) {
  json::Value section = sceneSection("keychain");
  if (!section.is_object()) return;
  if (auto locked = json::bool_member(section, "locked")) s.locked = *locked;
  if (auto wrong = json::bool_member(section, "wrongRefType")) s.wrongRef = *wrong;
  const json::Value* faults = json::object_member(section, "faults");
  if (faults == nullptr) return;
  for (const auto& [name, status] : faults->items()) {
    auto known = std::find(std::begin(kFaultNames), std::end(kFaultNames), name);
    std::optional<std::int64_t> code = json::as_i64(status);
    if (known == std::end(kFaultNames) || !code || *code == 0 || *code < INT32_MIN || *code > INT32_MAX) continue;
    s.faults[static_cast<control::Fault>(known - std::begin(kFaultNames))] = static_cast<OSStatus>(*code);
  }
}

// Reads the file into the state: a missing file is an empty keychain, one that does not read
// makes it invalid.
void load(State& s) {
  s.loaded = true;
  s.items.clear();
  s.unusable = errSecSuccess;
  applyScene(s);
  s.file = s.chosenFile ? *s.chosenFile : defaultFile();
  if (s.file.empty()) {
    s.unusable = errSecNoSuchKeychain;
    return;
  }
  int fd = ::open(s.file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) s.unusable = errSecInvalidKeychain;
    return;
  }
  std::string bytes;
  struct stat st {};
  bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size <= kMaxFile;
  if (good) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t at = 0;
    while (good && at < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) good = false;
      else at += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  std::optional<std::vector<control::Item>> items;
  if (good) {
    try {
      items = decode(bytes);
    } catch (...) {
      items.reset();
    }
  }
  if (!items) {
    s.unusable = errSecInvalidKeychain;
    return;
  }
  for (control::Item& item : *items) s.items.push_back({s.nextId++, std::move(item)});
}

// Writes the items to a temporary file beside the keychain file and renames it into place, so
// that the file holds either its old content or the new, never a part.
OSStatus save(const State& s) {
  try {
    json::Value items = json::Value::array();
    for (const Stored& stored : s.items) items.push_back(toJson(stored.item));
    std::string bytes = json::write(json::Value{{"version", kFormat}, {"items", items}});
    std::filesystem::path file(s.file);
    std::filesystem::path folder = file.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      std::filesystem::create_directories(folder, ec);
      if (ec) return errSecIO;
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    std::string temporary = s.file + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // created mode 0600
    if (fd < 0) return errSecIO;
    std::FILE* out = ::fdopen(fd, "wb");
    if (out == nullptr) {
      ::close(fd);
      ::unlink(temporary.c_str());
      return errSecIO;
    }
    bool good = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0 &&
                ::fsync(fd) == 0;
    good = std::fclose(out) == 0 && good;
    OSStatus status = good ? errSecSuccess : errSecIO;
    if (auto fault = s.faults.find(control::Fault::save); status == errSecSuccess && fault != s.faults.end())
      status = fault->second;
    if (status == errSecSuccess && ::rename(temporary.c_str(), s.file.c_str()) != 0) status = errSecIO;
    if (status != errSecSuccess) ::unlink(temporary.c_str());
    return status;
  } catch (...) {
    return errSecIO;
  }
}

// ---- calls ----

// The state, loaded, under its lock.
class Locked {
 public:
  Locked() : lock_(state().mutex) {
    if (!state().loaded) load(state());
  }
  State* operator->() { return &state(); }
  State& operator*() { return state(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

// What stands before any call on the keychain's items: its file, its lock, an injected fault.
OSStatus gate(State& s, std::optional<control::Fault> fault) {
  if (s.unusable != errSecSuccess) return s.unusable;
  if (s.locked) {
    if (!s.interaction) return errSecInteractionNotAllowed;
    ++s.prompts;  // the person is asked for the keychain's password and declines
    return errSecAuthFailed;
  }
  if (fault) {
    auto f = s.faults.find(*fault);
    if (f != s.faults.end()) return f->second;
  }
  return errSecSuccess;
}

OSStatus faultOf(control::Fault fault) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto f = s.faults.find(fault);
  return f == s.faults.end() ? errSecSuccess : f->second;
}

// The path the system records for the calling application: its bundle, or its executable when
// it has no bundle folder.
std::string callerPath() {
  Bundle b = Bundle::mainBundle();
  return b.bundlePath().empty() ? b.executablePath() : b.bundlePath();
}

// The system knows an application by the path it was made from, a C string.
bool namesCaller(const TrustedApplication& app) {
  Bundle b = Bundle::mainBundle();
  std::string_view path = std::string_view(app.data.bytes).substr(0, app.data.bytes.find('\0'));
  return !path.empty() && (path == b.bundlePath() || path == b.executablePath());
}

// Reading an item's secret: allowed when a decrypt list lets the caller in, else the person is
// asked (and declines) or, without interaction, the call fails.
OSStatus mayDecrypt(State& s, const Access& access) {
  auto lists = accessCopyMatchingACLList(access, Authorization::decrypt);
  if (lists) {
    for (const Acl& acl : *lists) {
      if (!acl.applications) return errSecSuccess;
      if (std::any_of(acl.applications->begin(), acl.applications->end(), namesCaller)) return errSecSuccess;
    }
  }
  if (!s.interaction) return errSecInteractionNotAllowed;
  ++s.prompts;
  return errSecAuthFailed;
}

bool matches(const Query& q, const control::Item& item) {
  return q.itemClass == item.itemClass && (!q.service || *q.service == item.service) &&
         (!q.account || *q.account == item.account) && (!q.comment || q.comment == item.comment) &&
         (!q.label || q.label == item.label);
}

bool validTexts(const Query& q) {
  for (const auto* t : {&q.service, &q.account, &q.comment, &q.label})
    if (*t && !text::is_valid_utf8(**t)) return false;
  return true;
}

bool sameKey(const control::Item& a, const control::Item& b) {
  return a.itemClass == b.itemClass && a.service == b.service && a.account == b.account;
}

Stored* byRef(State& s, const Ref& ref) {
  for (Stored& stored : s.items)
    if (stored.id == ref.id) return &stored;
  return nullptr;
}

// Saves a change; on failure the items in memory go back to what the file still holds.
OSStatus commit(State& s, std::vector<Stored> before) {
  const OSStatus saved = save(s);
  if (saved != errSecSuccess) s.items = std::move(before);
  return saved;
}

}  // namespace

Query itemQuery(ItemClass itemClass, std::optional<std::string> service, std::optional<std::string> account) {
  Query query;
  query.itemClass = itemClass;
  query.service = std::move(service);
  query.account = std::move(account);
  return query;
}

TypeID keychainItemGetTypeID() { return kItemType; }
TypeID certificateGetTypeID() { return kCertificateType; }
TypeID getTypeID(const Ref& ref) { return ref.type; }

std::optional<TrustedApplication> trustedApplicationCreateFromPath(std::optional<std::string> path) {
  std::string p = path ? *path : callerPath();
  if (p.empty()) return std::nullopt;
  p.push_back('\0');
  return TrustedApplication{Data{std::move(p)}};
}

Status<Data> trustedApplicationCopyData(const TrustedApplication& application) {
  if (OSStatus f = faultOf(control::Fault::applicationData)) return err(f);
  return application.data;
}

Access accessCreate(std::string description, std::vector<TrustedApplication> trusted) {
  Access access;
  access.acls.push_back({{Authorization::encrypt}, std::nullopt, description, 0});
  access.acls.push_back({{Authorization::decrypt, Authorization::remove, Authorization::exportClear},
                         std::move(trusted), description, 0});
  access.acls.push_back({{Authorization::changeAcl}, std::vector<TrustedApplication>{}, description, 0});
  return access;
}

std::optional<std::vector<Acl>> accessCopyMatchingACLList(const Access& access, Authorization authorization) {
  std::vector<Acl> out;
  for (const Acl& acl : access.acls) {
    const auto& a = acl.authorizations;
    if (std::find(a.begin(), a.end(), authorization) != a.end() ||
        std::find(a.begin(), a.end(), Authorization::any) != a.end())
      out.push_back(acl);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

Status<AclContents> aclCopyContents(const Acl& acl) {
  if (OSStatus f = faultOf(control::Fault::aclContents)) return err(f);
  return AclContents{acl.applications, acl.description, acl.promptSelector};
}

OSStatus keychainSetUserInteractionAllowed(bool allowed) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.interaction = allowed;
  return errSecSuccess;
}

OSStatus itemAdd(const Query& attributes) {
  Locked s;
  if (OSStatus g = gate(*s, control::Fault::add)) return g;
  if (!attributes.itemClass || !validTexts(attributes)) return errSecParam;
  control::Item item;
  item.itemClass = *attributes.itemClass;
  item.service = attributes.service.value_or("");
  item.account = attributes.account.value_or("");
  item.comment = attributes.comment;
  item.label = attributes.label;
  item.data = attributes.data.value_or(Data{});
  if (attributes.access) {
    item.access = *attributes.access;
  } else {
    auto caller = trustedApplicationCreateFromPath(std::nullopt);
    if (!caller) return errSecParam;
    item.access = accessCreate(item.label.value_or(item.service), {*caller});
  }
  for (const Stored& stored : s->items)
    if (sameKey(stored.item, item)) return errSecDuplicateItem;
  std::vector<Stored> before = s->items;
  s->items.push_back({s->nextId++, std::move(item)});
  return commit(*s, std::move(before));
}

Status<Found> itemCopyMatching(const Query& query) {
  Locked s;
  if (OSStatus g = gate(*s, control::Fault::copyMatching)) return err(g);
  if (!query.itemClass) return err(errSecParam);
  auto found = std::find_if(s->items.begin(), s->items.end(),
                            [&](const Stored& stored) { return matches(query, stored.item); });
  if (found == s->items.end()) return err(errSecItemNotFound);
  const control::Item& item = found->item;
  if (query.returnData)
    if (OSStatus d = mayDecrypt(*s, item.access)) return err(d);
  Ref ref{s->wrongRef ? kCertificateType : kItemType, found->id};
  int asked = int(query.returnData) + int(query.returnAttributes) + int(query.returnRef);
  if (!query.returnAttributes && asked == 1) {
    if (query.returnData) return Found(item.data);
    return Found(ref);
  }
  Dictionary out;
  if (query.returnAttributes) {
    out.emplace(kSecClass, std::string(className(item.itemClass)));
    out.emplace(kSecAttrService, item.service);
    out.emplace(kSecAttrAccount, item.account);
    if (item.comment) out.emplace(kSecAttrComment, *item.comment);
    if (item.label) out.emplace(kSecAttrLabel, *item.label);
  }
  if (query.returnData) out.emplace(kSecValueData, item.data);
  if (query.returnRef) out.emplace(kSecValueRef, ref);
  return Found(std::move(out));
}

OSStatus itemUpdate(const Query& query, const Query& changes) {
  Locked s;
  if (OSStatus g = gate(*s, control::Fault::update)) return g;
  if (!query.itemClass || !validTexts(changes)) return errSecParam;
  std::vector<Stored> before = s->items;
  bool any = false;
  for (Stored& stored : s->items) {
    if (!matches(query, stored.item)) continue;
    any = true;
    if (changes.data)
      if (OSStatus d = mayDecrypt(*s, stored.item.access)) {
        s->items = std::move(before);
        return d;
      }
    control::Item& item = stored.item;
    if (changes.service) item.service = *changes.service;
    if (changes.account) item.account = *changes.account;
    if (changes.comment) item.comment = changes.comment;
    if (changes.label) item.label = changes.label;
    if (changes.data) item.data = *changes.data;
  }
  if (!any) return errSecItemNotFound;
  for (std::size_t i = 0; i < s->items.size(); ++i)
    for (std::size_t j = i + 1; j < s->items.size(); ++j)
      if (sameKey(s->items[i].item, s->items[j].item)) {
        s->items = std::move(before);
        return errSecDuplicateItem;
      }
  return commit(*s, std::move(before));
}

OSStatus itemDelete(const Query& query) {
  Locked s;
  if (OSStatus g = gate(*s, control::Fault::remove)) return g;
  if (!query.itemClass) return errSecParam;
  std::vector<Stored> before = s->items;
  std::erase_if(s->items, [&](const Stored& stored) { return matches(query, stored.item); });
  if (s->items.size() == before.size()) return errSecItemNotFound;
  return commit(*s, std::move(before));
}

Status<Access> keychainItemCopyAccess(const Ref& item) {
  Locked s;
  if (OSStatus g = gate(*s, control::Fault::copyAccess)) return err(g);
  if (item.type != kItemType) return err(errSecParam);
  Stored* stored = byRef(*s, item);
  if (stored == nullptr) return err(errSecInvalidItemRef);
  return stored->item.access;
}

Status<Data> keychainItemCopyContent(const Ref& item) {
  Locked s;
  if (OSStatus g = gate(*s, control::Fault::copyContent)) return err(g);
  if (item.type != kItemType) return err(errSecParam);
  Stored* stored = byRef(*s, item);
  if (stored == nullptr) return err(errSecInvalidItemRef);
  if (OSStatus d = mayDecrypt(*s, stored->item.access)) return err(d);
  return stored->item.data;
}

namespace control {

void useFile(std::string path) {
  restart();
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.chosenFile = std::move(path);
}

void restart() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.chosenFile.reset();
  s.loaded = false;
  s.file.clear();
  s.unusable = errSecSuccess;
  s.items.clear();
  s.faults.clear();
  s.wrongRef = false;
  s.locked = false;
  s.interaction = true;
  s.prompts = 0;
}

void fail(Fault fault, OSStatus status) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.faults[fault] = status;
}

void wrongRefType(bool on) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.wrongRef = on;
}

void clearFaults() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.faults.clear();
  s.wrongRef = false;
}

void setLocked(bool locked) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.locked = locked;
}

std::string file() {
  Locked s;
  return s->file;
}

Status<std::vector<Item>> items() {
  Locked s;
  if (s->unusable != errSecSuccess) return err(s->unusable);
  std::vector<Item> out;
  for (const Stored& stored : s->items) out.push_back(stored.item);
  return out;
}

OSStatus setAccess(const Query& item, Access access) {
  Locked s;
  if (s->unusable != errSecSuccess) return s->unusable;
  std::vector<Stored> before = s->items;
  for (Stored& stored : s->items)
    if (item.itemClass && matches(itemQuery(*item.itemClass, item.service, item.account), stored.item)) {
      stored.item.access = std::move(access);
      return commit(*s, std::move(before));
    }
  return errSecItemNotFound;
}

int prompts() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.prompts;
}

}  // namespace control

}  // namespace platform::sim::keychain
