/*
 * Registers each absence on a shared board for as long as it lives and marks overlaps from both
 * sides, all under the board's lock.
 */
#include "boot/devices_away.h"

#include <algorithm>

namespace corvane {

DevicesAway::Absence::Absence(DevicesAway& board) : board_(board) {
  const std::lock_guard guard(board_.lock_);
  id_ = board_.nextId_++;
  const bool others = !board_.away_.empty();
  // The mark is never cleared: if B leaves while A is away, both stay shared even after B ends.
  for (Entry& entry : board_.away_) entry.shared = true;
  board_.away_.push_back({id_, others});
}

DevicesAway::Absence::~Absence() {
  const std::lock_guard guard(board_.lock_);
  std::erase_if(board_.away_, [this](const Entry& entry) { return entry.id == id_; });
}

bool DevicesAway::Absence::Alone() const {
  const std::lock_guard guard(board_.lock_);
  const auto entry = std::find_if(board_.away_.begin(), board_.away_.end(),
                                  [this](const Entry& e) { return e.id == id_; });
  return entry != board_.away_.end() && !entry->shared;
}

}  // namespace corvane
