/*
 * Keeps the attribute table as a flat list of entries in handle order: each service takes one
 * handle, then each of its characteristics takes one for its value followed by one per descriptor.
 * Service entries have no characteristic, value entries have no descriptor index, and descriptor
 * entries have both; lookups and discovery tell the three kinds apart by those fields alone.
 */
#include "bluetooth/sim/simulated_gatt.hpp"

#include <algorithm>

namespace vantel {

void SimulatedGatt::add(const ServiceRef& service) {
  services_.push_back(service);
  // E.g. a service whose one characteristic has two descriptors takes handles 1 (service), 2
  // (value), 3 and 4 (descriptors); the next service starts at 5.
  entries_.push_back(Entry{nextHandle_++, service, nullptr, std::nullopt});
  for (const auto& characteristic : service->characteristics) {
    entries_.push_back(Entry{nextHandle_++, service, characteristic, std::nullopt});
    for (std::size_t i = 0; i < characteristic->descriptors.size(); ++i) {
      entries_.push_back(Entry{nextHandle_++, service, characteristic, i});
    }
  }
}

void SimulatedGatt::clear() {
  services_.clear();
  entries_.clear();
  // Handles restart at 1, so a handle kept from before the clear may name a different attribute
  // afterwards.
  nextHandle_ = 1;
}

std::optional<SimulatedGatt::Attribute> SimulatedGatt::attribute(std::uint16_t handle) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.handle == handle; });
  if (it == entries_.end() || !it->characteristic) return std::nullopt;
  return Attribute{it->characteristic, it->descriptor};
}

std::optional<std::uint16_t> SimulatedGatt::handle(const CharacteristicRef& characteristic) const {
  for (const auto& entry : entries_) {
    if (entry.characteristic == characteristic && !entry.descriptor) return entry.handle;
  }
  return std::nullopt;
}

std::vector<DiscoveredService> SimulatedGatt::discover() const {
  std::vector<DiscoveredService> result;
  for (const auto& entry : entries_) {
    if (!entry.characteristic) {
      result.push_back(DiscoveredService{entry.handle, entry.service->uuid, entry.service->primary, {}});
    } else if (!entry.descriptor) {
      result.back().characteristics.push_back(
          DiscoveredCharacteristic{entry.handle, entry.characteristic->uuid, entry.characteristic->properties, {}});
    } else {
      result.back().characteristics.back().descriptors.push_back(
          DiscoveredDescriptor{entry.handle, entry.characteristic->descriptors[*entry.descriptor].uuid});
    }
  }
  return result;
}

std::pair<ATTResult, Bytes> SimulatedGatt::readFixed(const Bytes& value, std::size_t offset) {
  // An offset equal to the size succeeds with empty bytes: for a 3-byte value, offset 3 gives
  // success and offset 4 gives invalidOffset.
  if (offset > value.size()) return {ATTResult::invalidOffset, {}};
  return {ATTResult::success, Bytes(value.begin() + static_cast<std::ptrdiff_t>(offset), value.end())};
}

}  // namespace vantel
