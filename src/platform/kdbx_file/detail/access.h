// The reader's and writer's way into the parts of the model that users never touch.
#pragma once

#include "platform/kdbx_file/database.h"

namespace velkar::kdbx_file::detail {

// Static accessors that return references to the private members of Entry, Group and Database,
// which name this struct as a friend. They give the reader and writer write access to UUIDs, group
// names, kept XML, history, the history_element flag and the attachment pool, which the public
// interface exposes read-only or not at all. The fields, history and attachments accessors exist
// only in non-const form. The const form of history_element returns the flag by value. Each
// reference stays valid for the lifetime of the object it came from.
struct Access {
  static Uuid& uuid(Entry& e) { return e.uuid_; }
  static std::vector<Field>& fields(Entry& e) { return e.fields_; }
  static XmlText& kept_before(Entry& e) { return e.kept_before_; }
  static const XmlText& kept_before(const Entry& e) { return e.kept_before_; }
  static XmlText& kept_after(Entry& e) { return e.kept_after_; }
  static const XmlText& kept_after(const Entry& e) { return e.kept_after_; }
  static std::vector<Entry>& history(Entry& e) { return e.history_; }
  static bool& history_element(Entry& e) { return e.history_element_; }
  static bool history_element(const Entry& e) { return e.history_element_; }

  static Uuid& uuid(Group& g) { return g.uuid_; }
  static std::string& name(Group& g) { return g.name_; }
  static XmlText& kept_before(Group& g) { return g.kept_before_; }
  static const XmlText& kept_before(const Group& g) { return g.kept_before_; }
  static XmlText& kept_after(Group& g) { return g.kept_after_; }
  static const XmlText& kept_after(const Group& g) { return g.kept_after_; }

  static XmlText& meta(Database& db) { return db.meta_; }
  static const XmlText& meta(const Database& db) { return db.meta_; }
  static XmlText& root_kept(Database& db) { return db.root_kept_; }
  static const XmlText& root_kept(const Database& db) { return db.root_kept_; }
  static XmlText& top_kept(Database& db) { return db.top_kept_; }
  static const XmlText& top_kept(const Database& db) { return db.top_kept_; }
  static std::vector<Attachment>& attachments(Database& db) { return db.attachments_; }
};

}  // namespace velkar::kdbx_file::detail
