/*
 * Converts between a set of central identifiers and a string list in the Defaults store. Loading
 * keeps only the texts that parse, and saving writes the texts sorted.
 */
#include "bluetooth/trust_store.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace vantel {

std::set<UUID> TrustStore::load(const Defaults& defaults, std::string_view key) {
  std::set<UUID> trusted;
  for (const auto& text : defaults.stringList(key).value_or(std::vector<std::string>{})) {
    if (const auto identifier = UUID::parse(text)) trusted.insert(*identifier);
  }
  return trusted;
}

void TrustStore::save(Defaults& defaults, std::string_view key, const std::set<UUID>& trusted) {
  std::vector<std::string> texts;
  for (const auto& identifier : trusted) texts.push_back(identifier.uuidString());
  // Sorting gives the stored list text order, whatever order the set keeps its identifiers in.
  std::sort(texts.begin(), texts.end());
  defaults.set(key, std::move(texts));
}

}  // namespace vantel
