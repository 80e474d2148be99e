// The person's keychain on the simulated desktop: password items with their attributes and
// secret data, and access objects whose access-control lists name the applications trusted to
// use an item. The calls mirror the system's keychain services one to one and report a status
// code with the system's values.
//
// The keychain lives in one private file, "keychain.json", in the state folder of the running
// bundle ($HOME/Library/Application Support/<bundle identifier>); it is loaded on first use and
// rewritten (a temporary file renamed into place, mode 0600) after every change. A missing file
// is an empty keychain. A file that does not read (damaged, of another format, not a regular
// file owned by this user, writable by others) makes the keychain invalid: every call fails with
// errSecInvalidKeychain and the file is left as it is, so nothing it still holds is overwritten.
// Without HOME there is no keychain (errSecNoSuchKeychain).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.h"

namespace platform::sim::keychain {

using OSStatus = std::int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAuthFailed = -25293;
inline constexpr OSStatus errSecNoSuchKeychain = -25294;
inline constexpr OSStatus errSecInvalidKeychain = -25295;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInvalidItemRef = -25304;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;

template <class T>
using Status = Result<T, OSStatus>;

// Bytes, as opposed to text.
struct Data {
  std::string bytes;
  bool operator==(const Data&) const = default;
};

// Type identifiers of the references the keychain hands out.
using TypeID = unsigned long;
TypeID keychainItemGetTypeID();
TypeID certificateGetTypeID();

// A reference to something in the keychain; an item reference names one item for as long as
// the item exists.
struct Ref {
  TypeID type = 0;
  std::uint64_t id = 0;
};
TypeID getTypeID(const Ref& ref);

enum class ItemClass { genericPassword, internetPassword };

// What an access-control list authorizes.
enum class Authorization { any, decrypt, encrypt, remove, exportClear, changeAcl };

// An application named in an access-control list: its data is its path as a C string (with its
// terminating NUL).
struct TrustedApplication {
  Data data;
};
// The calling application's path; none when it cannot be made.
std::optional<TrustedApplication> trustedApplicationCreateFromPath(std::optional<std::string> path);
Status<Data> trustedApplicationCopyData(const TrustedApplication& application);

struct Acl {
  std::vector<Authorization> authorizations;
  // Absent: any application may use the item. Present: only these (empty: none without asking).
  std::optional<std::vector<TrustedApplication>> applications;
  std::string description;
  std::uint16_t promptSelector = 0;
};

struct Access {
  std::vector<Acl> acls;
};
// An access whose decrypt list names the given applications, encryption open to every
// application and changes of the lists to none: the system's access for a new item.
Access accessCreate(std::string description, std::vector<TrustedApplication> trusted);
// The lists that carry the authorization (a list authorizing anything carries every one); none
// when no list does.
std::optional<std::vector<Acl>> accessCopyMatchingACLList(const Access& access, Authorization authorization);

struct AclContents {
  std::optional<std::vector<TrustedApplication>> applicationList;
  std::string description;
  std::uint16_t promptSelector = 0;
};
Status<AclContents> aclCopyContents(const Acl& acl);

// A query, the attributes of a new item, or the changes of an update.
struct Query {
  std::optional<ItemClass> itemClass;  // kSecClass
  std::optional<std::string> service;  // kSecAttrService
  std::optional<std::string> account;  // kSecAttrAccount
  std::optional<std::string> comment;  // kSecAttrComment
  std::optional<std::string> label;    // kSecAttrLabel
  std::optional<Data> data;            // kSecValueData
  std::optional<Access> access;        // kSecAttrAccess (a new item's; none: the caller only)
  bool returnData = false;             // kSecReturnData
  bool returnAttributes = false;       // kSecReturnAttributes
  bool returnRef = false;              // kSecReturnRef
};

// A query for the items of a class with the service and account given.
Query itemQuery(ItemClass itemClass, std::optional<std::string> service = std::nullopt,
                std::optional<std::string> account = std::nullopt);

// Keys of a result dictionary.
inline constexpr std::string_view kSecClass = "class";
inline constexpr std::string_view kSecAttrService = "svce";
inline constexpr std::string_view kSecAttrAccount = "acct";
inline constexpr std::string_view kSecAttrComment = "icmt";
inline constexpr std::string_view kSecAttrLabel = "labl";
inline constexpr std::string_view kSecValueData = "v_Data";
inline constexpr std::string_view kSecValueRef = "v_Ref";

using Value = std::variant<std::string, Data, Ref>;
using Dictionary = std::map<std::string, Value, std::less<>>;
// What a search returns for its first match: the data alone, the reference alone, or a
// dictionary when attributes or more than one thing were asked for.
using Found = std::variant<Dictionary, Data, Ref>;

// While interaction is not allowed, a call that would ask the person fails with
// errSecInteractionNotAllowed instead. Allowed when the process starts.
OSStatus keychainSetUserInteractionAllowed(bool allowed);

// The calls on items. A search matches on class, service, account, comment and label as given
// (the class is required) and returns its first match; reading an item's data asks the person
// unless a decrypt list names the caller. Text attributes must be valid UTF-8.
OSStatus itemAdd(const Query& attributes);
Status<Found> itemCopyMatching(const Query& query);
OSStatus itemUpdate(const Query& query, const Query& changes);
// Removes every item the query matches.
OSStatus itemDelete(const Query& query);
Status<Access> keychainItemCopyAccess(const Ref& item);
Status<Data> keychainItemCopyContent(const Ref& item);

// Control of the simulated keychain, for tests. A scene sets the same when the keychain is first
// used: "keychain": {"locked": true, "wrongRefType": true, "faults": {"add": -25308, ...}}.
namespace control {

// In a scene's "keychain" section, by name: "add", "update", "delete", "search", "access",
// "content", "aclContents", "applicationData", "save". A failing save fails every change once its
// new content is in the temporary file, before that file takes the keychain file's place.
enum class Fault { add, update, remove, copyMatching, copyAccess, copyContent, aclContents, applicationData, save };

// The keychain file to use from now on (loaded on next use); forgets what is in memory.
void useFile(std::string path);
// Forgets everything in memory, faults and the file choice, as a new process would start.
void restart();
// The next calls of that kind fail with the status, until cleared.
void fail(Fault fault, OSStatus status);
// Searches hand back a reference of another type than a keychain item.
void wrongRefType(bool on);
void clearFaults();
// A locked keychain refuses every call without asking the person; with interaction allowed, the
// person is asked to unlock it and declines.
void setLocked(bool locked);
// The file the keychain uses now.
std::string file();

// The items as stored, for tests.
struct Item {
  ItemClass itemClass = ItemClass::genericPassword;
  std::string service, account;
  std::optional<std::string> comment, label;
  Data data;
  Access access;
};
Status<std::vector<Item>> items();
// Replaces an item's access (found by class, service and account).
OSStatus setAccess(const Query& item, Access access);
// The number of times the person was asked (to unlock, or to let the caller read an item).
int prompts();

}  // namespace control

}  // namespace platform::sim::keychain
