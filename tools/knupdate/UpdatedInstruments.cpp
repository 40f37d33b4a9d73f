#include "tools/knupdate/UpdatedInstruments.h"

#include <iterator>

#include "tools/knupdate/ListedDevices.h"

void UpdatedInstruments::AddUpdated(const std::wstring& path, bool listed, std::uint64_t now) {
  Add(path, listed ? Where::kListed : Where::kOnItsWay, now);
}

void UpdatedInstruments::AddFailed(const std::wstring& path, const std::vector<ListedDevice>& listed,
                                   std::uint64_t now) {
  if (WithPath(listed, path) != nullptr) {
    Add(path, Where::kListed, now);
  } else if (!OfKind(listed, true).empty()) {
    Add(path, Where::kInLoader, now);
  } else {
    Add(path, Where::kPulledOut, now);
  }
}

void UpdatedInstruments::Forget(const std::vector<ListedDevice>& listed, bool anotherProgramUpdated,
                                std::uint64_t now) {
  const bool oneInLoader = !OfKind(listed, true).empty();
  for (auto it = m_paths.begin(); it != m_paths.end();) {
    it = Gone(it->second, WithPath(listed, it->first) != nullptr, oneInLoader, anotherProgramUpdated, now)
             ? m_paths.erase(it)
             : std::next(it);
  }
}

bool UpdatedInstruments::Gone(Updated& updated, bool listedNow, bool oneInLoader, bool anotherProgramUpdated,
                              std::uint64_t now) {
  if (listedNow) {
    // Plugged in again after it was pulled out: tried again, unless it was updated meanwhile.
    if (updated.where == Where::kPulledOut && !updated.updatedElsewhere) return true;
    updated.where = Where::kListed;
    return false;
  }
  switch (updated.where) {
    case Where::kPulledOut:
      // One of its type in the loader may be it, back there (a cut update leaves it there),
      // where the station names it: from now on it is taken for that one.
      if (oneInLoader) {
        updated.where = Where::kInLoader;
        updated.updatedElsewhere = updated.updatedElsewhere || anotherProgramUpdated;
      }
      return false;
    case Where::kListed: return true;
    case Where::kOnItsWay:
      if (!oneInLoader) return now - updated.since > kSettleMs;
      updated.where = Where::kInLoader;
      return false;
    case Where::kRestarting: return now - updated.since > kRestartAfterOtherProgramMs;
    case Where::kInLoader:
      updated.updatedElsewhere = updated.updatedElsewhere || anotherProgramUpdated;
      if (oneInLoader) return false;
      if (!updated.updatedElsewhere) return true;
      updated.where = Where::kRestarting;
      updated.since = now;
      return false;
  }
  return true;
}
