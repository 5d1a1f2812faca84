// What a program registers with the shell before the application is built, in any backend: its plugins,
// its managed state and its command handler.
//
//   ipc::Builder builder;                            // no plugins, no state, a handler that handles nothing
//   builder.plugin(opener).plugin(dialog);           // a later plugin of the same name replaces the earlier
//   builder.manage<kdbx::KdbxState>();               // one object per type, alive as long as the application
//   builder.invoke_handler([](const ipc::Invocation& call) { ... });
//
// The handler gets every page call that is not addressed to a plugin, on the main thread, one at a time;
// answering nothing (nullopt) means "not mine", and the shell rejects the call with "Command NAME not found".
#pragma once

#include <cassert>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/json/value.h"
#include "platform/shell/ipc/message.h"
#include "platform/shell/ipc/plugin.h"

namespace velkar::shell::ipc {

// Objects registered once under their type and handed to the command handler by type.
class StateMap {
 public:
  template <class T, class... Args>
  T& emplace(Args&&... args) {
    auto object = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *object;
    objects_[std::type_index(typeid(T))] = std::move(object);
    return ref;
  }
  // The registered object of type T, or nullptr.
  template <class T>
  T* find() const {
    auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> objects_;
};

// One application command call as the handler sees it.
struct Invocation {
  std::string_view command;     // "kdbx_status"
  json::Value& body;            // the argument object; the handler may consume it
  const StateMap& state;        // the managed state
  std::string_view identifier;  // the application identifier ("com.dastrel.velkar")
};

using CommandHandler = std::function<std::optional<Reply>(const Invocation&)>;

class Builder {
 public:
  Builder& plugin(Plugin p) {
    for (auto& existing : plugins_) {
      if (existing.name == p.name) {
        existing = std::move(p);
        return *this;
      }
    }
    plugins_.push_back(std::move(p));
    return *this;
  }
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    state_.emplace<T>(std::forward<Args>(args)...);
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler) {
    assert(handler);
    handler_ = std::move(handler);
    return *this;
  }

  const std::vector<Plugin>& plugins() const { return plugins_; }
  std::vector<Plugin>& plugins() { return plugins_; }
  StateMap& state() { return state_; }
  const CommandHandler& handler() const { return handler_; }

 private:
  std::vector<Plugin> plugins_;
  StateMap state_;
  CommandHandler handler_ = [](const Invocation&) { return std::optional<Reply>{}; };
};

}  // namespace velkar::shell::ipc
