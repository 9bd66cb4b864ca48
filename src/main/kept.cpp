// What the shell keeps from one run to the next, in the store (kept.h).
#include "main/kept.h"

#include <utility>

#include "shell/shell.h"

namespace app {

std::string keptKey(std::string_view name) { return "ideaweave_" + std::string(name); }

Kept::Kept(store::StoreState& store, InOrder inOrder, Failed failed)
    : store_(store), inOrder_(std::move(inOrder)), failed_(std::move(failed)) {
  for (std::string_view name : shell::kKept) {
    auto stored = store::get(store_, keptKey(name));
    // A failed read and an absent key both leave the name out of the map, so recall gives nothing
    // for either.
    if (stored.ok() && stored.value()) values_.emplace(name, std::move(*stored.value()));
  }
}

std::optional<std::string> Kept::recall(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void Kept::keep(std::string_view name, std::string value) {
  // The map changes before the write is handed over, so recall sees the new value at once, and
  // still does if the write fails.
  values_.insert_or_assign(std::string(name), value);
  // The write may run after this call has returned, so it owns its key, value and callback; the
  // store is held by reference and must outlive it.
  const auto write = [&store = store_, failed = failed_, key = keptKey(name),
                      value = std::move(value)] {
    const store::Status written = store::set(store, key, value);
    if (!written.ok() && failed) failed(key, written.error());
  };
  if (inOrder_)
    inOrder_(write);
  else
    write();
}

}  // namespace app
