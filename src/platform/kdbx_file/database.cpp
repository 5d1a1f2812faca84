/*
 * Builds the starting contents of a new entry and a new database, and implements Entry's field
 * lookup, insert and remove. Fields live in one vector searched front to back with exact byte
 * comparison of keys, so the stored order is the order of first insertion. new_entry and
 * new_database write the unmodelled parts as compact XML through detail::Access. Each call reads
 * the clock once and stamps that moment into every time element it writes.
 */
#include "platform/kdbx_file/database.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "platform/kdbx_file/detail/access.h"
#include "platform/kdbx_file/detail/xml_text.h"

namespace velkar::kdbx_file {
namespace {

using detail::Access;

// Writes a complete Times element: four named times, then Expires, UsageCount and LocationChanged.
// That makes five time stamps, all equal to `now`.
void append_times(detail::XmlText& out, std::time_t now) {
  out += "<Times>";
  // The four elements are written in this fixed order. Each one reuses the same open, time and
  // close pattern as append_time_element.
  for (std::string_view name : {"CreationTime", "LastModificationTime", "LastAccessTime", "ExpiryTime"}) {
    out += '<';
    out += name;
    out += '>';
    detail::append_kdbx4_time(out, now);
    out += "</";
    out += name;
    out += '>';
  }
  out += "<Expires>False</Expires><UsageCount>0</UsageCount><LocationChanged>";
  detail::append_kdbx4_time(out, now);
  out += "</LocationChanged></Times>";
}

// Writes one `<name>time</name>` element. fresh_meta uses it for each of its single *Changed
// stamps.
void append_time_element(detail::XmlText& out, std::string_view name, std::time_t now) {
  out += '<';
  out += name;
  out += '>';
  detail::append_kdbx4_time(out, now);
  out += "</";
  out += name;
  out += '>';
}

// The same text fills every UUID reference written by fresh_meta and new_database.
constexpr std::string_view kZeroUuid = "AAAAAAAAAAAAAAAAAAAAAA==";

// What KeePassXC writes into a fresh KDBX 4.0 database's Meta.
detail::XmlText fresh_meta(std::time_t now) {
  // Holds only the children of Meta, with no enclosing Meta tag, matching what Database keeps in
  // meta_. The elements come out in exactly the order of the appends below.
  detail::XmlText m;
  m += "<Generator>Velkar</Generator>";
  append_time_element(m, "SettingsChanged", now);
  m += "<DatabaseName/>";
  append_time_element(m, "DatabaseNameChanged", now);
  m += "<DatabaseDescription/>";
  append_time_element(m, "DatabaseDescriptionChanged", now);
  m += "<DefaultUserName/>";
  append_time_element(m, "DefaultUserNameChanged", now);
  m += "<MaintenanceHistoryDays>365</MaintenanceHistoryDays><Color/>";
  append_time_element(m, "MasterKeyChanged", now);
  m += "<MasterKeyChangeRec>-1</MasterKeyChangeRec><MasterKeyChangeForce>-1</MasterKeyChangeForce>";
  // Of the five standard fields, only the password is flagged for memory protection.
  m += "<MemoryProtection><ProtectTitle>False</ProtectTitle><ProtectUserName>False</ProtectUserName>"
       "<ProtectPassword>True</ProtectPassword><ProtectURL>False</ProtectURL><ProtectNotes>False</"
       "ProtectNotes>"
       "</MemoryProtection>";
  m += "<CustomIcons/><RecycleBinEnabled>True</RecycleBinEnabled><RecycleBinUUID>";
  m += kZeroUuid;
  m += "</RecycleBinUUID>";
  append_time_element(m, "RecycleBinChanged", now);
  m += "<EntryTemplatesGroup>";
  m += kZeroUuid;
  m += "</EntryTemplatesGroup>";
  append_time_element(m, "EntryTemplatesGroupChanged", now);
  m += "<HistoryMaxItems>10</HistoryMaxItems><HistoryMaxSize>6291456</HistoryMaxSize><LastSelectedGroup>";
  m += kZeroUuid;
  m += "</LastSelectedGroup><LastTopVisibleGroup>";
  m += kZeroUuid;
  m += "</LastTopVisibleGroup>";
  return m;
}

}  // namespace

// Returns the first field whose key matches byte for byte, so "Title" and "title" are different
// keys. The pointer stays usable only until fields_ is next changed, because an insert or erase
// may move the elements.
const FieldValue* Entry::field(std::string_view key) const noexcept {
  for (const auto& f : fields_)
    if (f.key == key) return &f.value;
  return nullptr;
}

// When the key already exists, the value is swapped in at its current position, keeping field
// order stable. When the key is new, the field is appended at the end and nothing is returned.
std::optional<FieldValue> Entry::insert_field(std::string key, FieldValue value) {
  for (auto& f : fields_) {
    if (f.key == key) {
      // std::exchange installs the new value and hands the displaced one to the caller. The caller
      // then decides when that value is released.
      FieldValue old = std::exchange(f.value, std::move(value));
      return old;
    }
  }
  fields_.push_back(Field{std::move(key), std::move(value)});
  return std::nullopt;
}

// Erasing shifts later fields down, so the relative order of the rest is kept. A missing key
// leaves the vector untouched and returns nothing.
std::optional<FieldValue> Entry::remove_field(std::string_view key) {
  auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.key == key; });
  if (it == fields_.end()) return std::nullopt;
  // The value must be moved out before erase, because erase destroys the element.
  FieldValue old = std::move(it->value);
  fields_.erase(it);
  return old;
}

// The entry starts with no fields and no history, and history_element is set to true. kept_before_
// holds icon, colours, URL override, tags and Times; kept_after_ holds the auto-type block.
Entry new_entry() {
  const std::time_t now = std::time(nullptr);
  Entry e;
  Access::uuid(e) = Uuid::random_v4();
  auto& before = Access::kept_before(e);
  before = "<IconID>0</IconID><ForegroundColor/><BackgroundColor/><OverrideURL/><Tags/>";
  // Times is appended after Tags, so it follows those elements within kept_before_.
  append_times(before, now);
  Access::kept_after(e) =
      "<AutoType><Enabled>True</Enabled><DataTransferObfuscation>0</DataTransferObfuscation>"
      "<DefaultSequence/></AutoType>";
  Access::history_element(e) = true;
  return e;
}

// The settings are copied in unchanged. top_kept_ and the attachment pool stay empty, and the root
// group gets no children.
Database new_database(const Settings& settings) {
  const std::time_t now = std::time(nullptr);
  Database db;
  db.settings() = settings;
  Access::meta(db) = fresh_meta(now);
  Access::root_kept(db) = "<DeletedObjects/>";
  // root refers into db. Returning db by value carries the group along with it.
  Group& root = db.root();
  Access::uuid(root) = Uuid::random_v4();
  Access::name(root) = "Root";
  auto& before = Access::kept_before(root);
  // Notes and IconID come before Times, and the remaining group elements follow it, all inside
  // kept_before_.
  before = "<Notes/><IconID>48</IconID>";
  append_times(before, now);
  before +=
      "<IsExpanded>True</IsExpanded><DefaultAutoTypeSequence/><EnableAutoType>null</EnableAutoType>"
      "<EnableSearching>null</EnableSearching><LastTopVisibleEntry>";
  before += kZeroUuid;
  before += "</LastTopVisibleEntry>";
  return db;
}

}  // namespace velkar::kdbx_file
