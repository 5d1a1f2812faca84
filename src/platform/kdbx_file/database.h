// The in-memory KeePass database: header settings, metadata and the group tree.
//
// The layer models what its users work with (settings, the group tree, entry UUIDs and string fields) and
// keeps everything else a file holds (times, history, tags, icons, custom data, auto-type, attachment
// references, deleted objects, unknown elements) exactly as read, so that a save writes it back unchanged.
// Protected field values, history included, live decrypted in zeroing storage; attachments too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/kdbx_file/uuid.h"
#include "platform/secret/secret.h"

namespace velkar::kdbx_file {

namespace detail {
struct Access;  // the reader and writer's way to the kept parts
// XML the layer keeps without modelling it; zeroing, as all decrypted database content.
using XmlText = std::basic_string<char, std::char_traits<char>, secret::ZeroingAllocator<char>>;
}  // namespace detail

// ---------------------------------------------------------------- header settings

// The file format a database came from. Only KDBX 4 is written; any other is refused on save.
enum class Format { kdbx, kdb };

struct FormatVersion {
  Format format = Format::kdbx;
  std::uint16_t major = 4;
  std::uint16_t minor = 0;
  bool operator==(const FormatVersion&) const = default;
};

enum class Cipher { aes256, twofish, chacha20 };
enum class Compression { none, gzip };
enum class InnerStream { salsa20, chacha20 };
enum class KdfKind { aes_kdf, argon2d, argon2id };

// One item of a KDBX variant dictionary, as stored (type code, name, value bytes).
struct VariantItem {
  std::uint8_t type = 0;
  std::string name;
  std::vector<std::uint8_t> value;
  bool operator==(const VariantItem&) const = default;
};

struct KdfSettings {
  KdfKind kind = KdfKind::argon2d;
  std::uint64_t aes_rounds = 0;          // AES-KDF
  std::uint64_t iterations = 50;         // Argon2 time cost
  std::uint64_t memory_bytes = 1048576;  // Argon2 memory, in bytes (the file's unit)
  std::uint32_t lanes = 4;               // Argon2 parallelism
  std::uint32_t version = 0x13;          // Argon2 version: 0x10 or 0x13
  // Parameters of the file's KDF dictionary that are not modelled above (the optional Argon2 secret key
  // and associated data, unknown names); written back as read.
  std::vector<VariantItem> kept;
  bool operator==(const KdfSettings&) const = default;
};

// A default-constructed Settings is the new-vault setting: KDBX 4.0, AES-256, GZip, ChaCha20 inner
// stream, Argon2d version 0x13 with 50 iterations over 1 MiB in 4 lanes, no public custom data.
struct Settings {
  FormatVersion version;
  Cipher cipher = Cipher::aes256;
  Compression compression = Compression::gzip;
  InnerStream inner_stream = InnerStream::chacha20;
  KdfSettings kdf;
  // The public custom data variant dictionary exactly as stored (header field 12); empty: none.
  std::vector<std::uint8_t> public_custom_data;
  bool operator==(const Settings&) const = default;
};

// ---------------------------------------------------------------- entries

// Bytes that are not text (a format that stores a field as bytes). A KDBX save writes them as a
// protected value, the only form that carries any byte.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
  bool operator==(const RawBytes&) const = default;
};

// A field value: plain text, protected bytes (zeroing storage, wiped when released), or raw bytes.
using FieldValue = std::variant<std::string, secret::SecretBytes, RawBytes>;

struct Field {
  std::string key;  // compared byte for byte
  FieldValue value;
};

class Entry {
 public:
  Entry() = default;
  Entry(Entry&&) noexcept = default;
  Entry& operator=(Entry&&) noexcept = default;
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() = default;

  [[nodiscard]] const Uuid& uuid() const noexcept { return uuid_; }

  // The fields in stored order (a new key goes last; replacing a value keeps its place).
  [[nodiscard]] const std::vector<Field>& fields() const noexcept { return fields_; }
  // The value under exactly this key, or null.
  [[nodiscard]] const FieldValue* field(std::string_view key) const noexcept;
  // Stores `value` under `key` and gives back the value it replaced, if any.
  std::optional<FieldValue> insert_field(std::string key, FieldValue value);
  // Takes the field out and gives back its value, if there was one.
  std::optional<FieldValue> remove_field(std::string_view key);

  // Older versions of this entry, oldest first, as the file stores them. Read-only: kept and written back.
  [[nodiscard]] const std::vector<Entry>& history() const noexcept { return history_; }

 private:
  friend struct detail::Access;
  Uuid uuid_;
  std::vector<Field> fields_;
  detail::XmlText kept_before_;  // the entry's other elements, as compact XML, before its strings
  detail::XmlText kept_after_;   // ... and after them (binary references, auto-type, custom data, ...)
  std::vector<Entry> history_;
  bool history_element_ = true;  // the file had a History element (history entries have none)
};

// A fresh entry for any database: a random version-4 UUID, all five times set to now, no fields.
[[nodiscard]] Entry new_entry();

// ---------------------------------------------------------------- groups

class Group;
// One child of a group: the stored order of entries and groups is one list.
using Node = std::variant<Entry, Group>;

class Group {
 public:
  Group() = default;
  Group(Group&&) noexcept = default;
  Group& operator=(Group&&) noexcept = default;
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group() = default;

  [[nodiscard]] const Uuid& uuid() const noexcept { return uuid_; }
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  // Entries and groups in stored order; append to it and erase from it freely.
  [[nodiscard]] std::vector<Node>& children() noexcept { return children_; }
  [[nodiscard]] const std::vector<Node>& children() const noexcept { return children_; }

 private:
  friend struct detail::Access;
  Uuid uuid_;
  std::string name_;
  detail::XmlText kept_before_;  // the group's other elements, as compact XML, before its children
  detail::XmlText kept_after_;
  std::vector<Node> children_;
};

// ---------------------------------------------------------------- the database

// One attachment of the database's pool; entries refer to it by its index.
struct Attachment {
  bool protect = false;  // the "protect in memory" hint of the file
  secret::SecretBytes data;
};

class Database {
 public:
  Database() = default;
  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() = default;

  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }
  [[nodiscard]] Settings& settings() noexcept { return settings_; }
  [[nodiscard]] Group& root() noexcept { return root_; }
  [[nodiscard]] const Group& root() const noexcept { return root_; }
  [[nodiscard]] const std::vector<Attachment>& attachments() const noexcept { return attachments_; }

 private:
  friend struct detail::Access;
  Settings settings_;
  detail::XmlText meta_;       // the Meta element's children, as compact XML
  detail::XmlText root_kept_;  // Root's other children (deleted objects, unknown elements)
  detail::XmlText top_kept_;   // unknown children of the document element
  Group root_;
  std::vector<Attachment> attachments_;
};

// An empty database with these settings: a root group "Root" with no children and fresh metadata.
// Nothing is written anywhere.
[[nodiscard]] Database new_database(const Settings& settings = {});

}  // namespace velkar::kdbx_file
