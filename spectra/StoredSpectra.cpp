/*
 * Reports, after a command, which spectra it stored. A report takes LastStoreStamp() when it is
 * made. When it is destroyed and the stamp has moved on, StoredSpectraSince collects the newer
 * slots of the 1D, 2D and 3D stores, orders their names by stamp and joins them store by store for
 * the registered display, after any notice the command noted. The count of live reports lets only
 * the outermost report clear that notice.
 */
#include "spectra/StoredSpectra.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

IStoredSpectraDisplay* display = nullptr;

// The reports alive (nested commands count as one) and the notice the
// running command showed.
int reportsAlive = 0;
std::string commandNotice;

// The names of the spectra stored in `store` since `since`, in storing order.
std::vector<std::string> NewNames(const spectlist& store, uint64_t since) {
  // Stamps come first in each pair, so the sort orders names by storing time: stamps 9 and 4 put
  // the name stamped 4 first.
  std::vector<std::pair<uint64_t, const std::string*>> found;
  for (int n = 1; n <= spectlist::kSlots; ++n) {
    const spectre* s = store.Slot(n);
    if (s != nullptr && store.Stamp(n) > since) found.emplace_back(store.Stamp(n), &s->Name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (const auto& f : found) names.push_back(*f.second);
  return names;
}

}  // namespace

std::string StoredSpectraSince(uint64_t since) {
  if (LastStoreStamp() <= since) return {};
  const std::pair<const char*, const spectlist*> stores[] = {
      {"1D", &Spectres1D}, {"2D", &Spectres2D}, {"3D", &Spectres3D}};
  std::string summary;
  for (const auto& [label, store] : stores) {
    const std::vector<std::string> names = NewNames(*store, since);
    if (names.empty()) continue;
    if (!summary.empty()) summary += "; ";
    summary += std::string(label) + ": ";
    const std::size_t listed = std::min<std::size_t>(names.size(), kListedSpectra);
    for (std::size_t i = 0; i < listed; ++i) summary += (i > 0 ? ", " : "") + names[i];
    // With 12 new names and kListedSpectra 10, ten names are listed, then ", ... (12 in all)".
    if (listed < names.size()) summary += ", ... (" + std::to_string(names.size()) + " in all)";
  }
  return summary;
}

void SetStoredSpectraDisplay(IStoredSpectraDisplay* d) { display = d; }

IStoredSpectraDisplay* StoredSpectraDisplay() { return display; }

void NoteCommandNotice(const std::string& text) {
  if (reportsAlive > 0) commandNotice = text;
}

TStoredSpectraReport::TStoredSpectraReport() : since_(LastStoreStamp()) {
  if (reportsAlive++ == 0) commandNotice.clear();
}

TStoredSpectraReport::~TStoredSpectraReport() {
  if (display != nullptr && LastStoreStamp() > since_) {
    try {
      const std::string summary = StoredSpectraSince(since_);
      if (!summary.empty())
        display->ShowStoredSpectra(commandNotice.empty() ? summary
                                                         : commandNotice + "; stored " + summary);
    } catch (...) {
      // A notice that cannot be made is left out; the command's own outcome stands.
    }
  }
  if (--reportsAlive == 0) commandNotice.clear();
}
