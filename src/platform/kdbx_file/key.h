// The composite key of a password-only database: no key file, no hardware key.
#pragma once

#include <string_view>

#include "platform/secret/secret.h"

namespace velkar::kdbx_file {

class Key {
 public:
  // Keeps its own copy of the password, byte for byte (no normalisation; the empty password is allowed).
  // The copy is wiped when the key is released.
  [[nodiscard]] static Key from_password(std::string_view password) { return Key(password); }

  Key(Key&&) noexcept = default;
  Key& operator=(Key&&) noexcept = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // The password as given; readers of each format hash it their own way (KDBX: SHA-256 twice).
  [[nodiscard]] const secret::SecretText& password() const noexcept { return password_; }

 private:
  explicit Key(std::string_view password) : password_(password) {}
  secret::SecretText password_;
};

}  // namespace velkar::kdbx_file
