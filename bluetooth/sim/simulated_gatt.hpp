#pragma once
// The attribute table of the simulated radio: services as added, with handles numbered in
// order from 1 (one per service, characteristic value and descriptor), as a GATT server
// lays them out.

#include <cstdint>
#include <optional>
#include <vector>

#include "bluetooth/peripheral_manager.hpp"

namespace vantel {

struct DiscoveredDescriptor {
  std::uint16_t handle = 0;
  BluetoothUUID uuid;
};

struct DiscoveredCharacteristic {
  std::uint16_t handle = 0;
  BluetoothUUID uuid;
  std::uint8_t properties = 0;
  std::vector<DiscoveredDescriptor> descriptors;
};

struct DiscoveredService {
  std::uint16_t handle = 0;
  BluetoothUUID uuid;
  bool primary = true;
  std::vector<DiscoveredCharacteristic> characteristics;
};

class SimulatedGatt {
 public:
  struct Attribute {
    CharacteristicRef characteristic;
    // Set for a descriptor: its index in the characteristic's descriptors.
    std::optional<std::size_t> descriptor;
  };

  void add(const ServiceRef& service);
  void clear();

  const std::vector<ServiceRef>& services() const { return services_; }
  std::optional<Attribute> attribute(std::uint16_t handle) const;
  // The value handle of a characteristic object, if it is published.
  std::optional<std::uint16_t> handle(const CharacteristicRef& characteristic) const;
  std::vector<DiscoveredService> discover() const;

  // The answer to a read of a fixed value at `offset`, as the radio gives it.
  static std::pair<ATTResult, Bytes> readFixed(const Bytes& value, std::size_t offset);

 private:
  struct Entry {
    std::uint16_t handle;
    ServiceRef service;               // the service declaration
    CharacteristicRef characteristic; // a characteristic value or descriptor
    std::optional<std::size_t> descriptor;
  };

  std::vector<ServiceRef> services_;
  std::vector<Entry> entries_;
  std::uint16_t nextHandle_ = 1;
};

}  // namespace vantel
