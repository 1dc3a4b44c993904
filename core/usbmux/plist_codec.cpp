#include "core/usbmux/plist_codec.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "core/usbmux/binary_plist_precheck.hpp"

namespace vantel::PlistCodec {

namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct MallocFree {
  void operator()(void* memory) const { std::free(memory); }
};

// Ours to libplist; null when the value nests too deeply. Texts end at a zero character.
plist_t toNode(const PlistValue& value, int depth) {
  if (depth > maximumDepth) return nullptr;
  struct Visitor {
    int depth;
    plist_t operator()(bool v) const { return plist_new_bool(v ? 1 : 0); }
    // libplist 2.2 keeps every integer in 64 bits and writes it back as a signed number.
    plist_t operator()(std::int64_t v) const { return plist_new_uint(static_cast<std::uint64_t>(v)); }
    plist_t operator()(double v) const { return plist_new_real(v); }
    plist_t operator()(const std::string& v) const { return plist_new_string(v.c_str()); }
    plist_t operator()(const PlistData& v) const {
      return plist_new_data(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
    }
    plist_t operator()(const PlistDate& v) const { return plist_new_date(v.seconds, v.microseconds); }
    plist_t operator()(const PlistUID& v) const { return plist_new_uid(v.value); }
    plist_t operator()(const PlistArray& v) const {
      PlistPtr array(plist_new_array());
      for (const auto& item : v) {
        plist_t node = toNode(item, depth + 1);
        if (node == nullptr) return nullptr;
        plist_array_append_item(array.get(), node);
      }
      return array.release();
    }
    plist_t operator()(const PlistDictionary& v) const {
      PlistPtr dictionary(plist_new_dict());
      for (const auto& [key, item] : v) {
        plist_t node = toNode(item, depth + 1);
        if (node == nullptr) return nullptr;
        plist_dict_set_item(dictionary.get(), key.c_str(), node);
      }
      return dictionary.release();
    }
  };
  return std::visit(Visitor{depth}, value.storage);
}

// libplist to ours. A tree too deep, or holding a node of no value type, sets `failed`.
class Reader {
 public:
  bool failed = false;

  PlistValue read(plist_t node, int depth) {
    if (node == nullptr || depth > maximumDepth) return fail();
    switch (plist_get_node_type(node)) {
      case PLIST_BOOLEAN: {
        std::uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return PlistValue(v != 0);
      }
      case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return PlistValue(static_cast<std::int64_t>(v));
      }
      case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return PlistValue(v);
      }
      case PLIST_STRING:
      case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        std::string value;
        if (text != nullptr) value.assign(text, length);
        return PlistValue(std::move(value));
      }
      case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        PlistData data;
        if (bytes != nullptr) data.bytes.assign(bytes, bytes + length);
        return PlistValue(std::move(data));
      }
      case PLIST_DATE: {
        PlistDate date;
        plist_get_date_val(node, &date.seconds, &date.microseconds);
        return PlistValue(date);
      }
      case PLIST_UID: {
        PlistUID uid;
        plist_get_uid_val(node, &uid.value);
        return PlistValue(uid);
      }
      case PLIST_ARRAY: return readArray(node, depth);
      case PLIST_DICT: return readDictionary(node, depth);
      case PLIST_NONE: break;
    }
    return fail();
  }

 private:
  PlistValue fail() {
    failed = true;
    return PlistValue(false);
  }

  PlistValue readArray(plist_t node, int depth) {
    PlistArray array;
    const std::uint32_t size = plist_array_get_size(node);
    array.reserve(size);
    for (std::uint32_t i = 0; i < size && !failed; ++i) array.push_back(read(plist_array_get_item(node, i), depth + 1));
    return PlistValue(std::move(array));
  }

  PlistValue readDictionary(plist_t node, int depth) {
    PlistDictionary dictionary;
    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(node, &rawIter);
    std::unique_ptr<void, MallocFree> iter(rawIter);
    while (!failed) {
      char* rawKey = nullptr;
      plist_t item = nullptr;
      plist_dict_next_item(node, iter.get(), &rawKey, &item);
      std::unique_ptr<char, MallocFree> key(rawKey);
      if (item == nullptr) break;
      if (key == nullptr) return fail();
      dictionary.insert_or_assign(std::string(key.get()), read(item, depth + 1));
    }
    return PlistValue(std::move(dictionary));
  }
};

}  // namespace

UsbmuxResult<std::string> xml(const PlistValue& value) {
  PlistPtr root(toNode(value, 0));
  if (!root) return UsbmuxError::propertyList("property list nested too deeply");
  char* raw = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root.get(), &raw, &length);
  if (raw == nullptr) return UsbmuxError::propertyList("cannot write the property list");
  std::string text(raw, length);
  plist_to_xml_free(raw);
  return text;
}

UsbmuxResult<PlistValue> read(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return UsbmuxError::propertyList("empty property list");
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return UsbmuxError::propertyList("property list too large");
  }
  if (!BinaryPlistPrecheck::isReadable(bytes, maximumDepth)) {
    return UsbmuxError::propertyList("binary property list too deep or malformed");
  }
  plist_t raw = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root) return UsbmuxError::propertyList("cannot read the property list");
  Reader reader;
  PlistValue value = reader.read(root.get(), 0);
  if (reader.failed) return UsbmuxError::propertyList("unreadable property list value");
  return value;
}

}  // namespace vantel::PlistCodec
