#pragma once
// Trusted centrals persisted in the Defaults store: a sorted list of canonical upper-case
// UUID texts. Entries that do not parse are skipped.

#include <set>
#include <string_view>

#include "core/pairing/uuid.hpp"
#include "core/settings/defaults.hpp"

namespace vantel::TrustStore {

std::set<UUID> load(const Defaults& defaults, std::string_view key);
void save(Defaults& defaults, std::string_view key, const std::set<UUID>& trusted);

}  // namespace vantel::TrustStore
