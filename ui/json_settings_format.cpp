#include "ui/json_settings_format.hpp"

#include <nlohmann/json.hpp>

#include <QStringList>

namespace vantel::JsonSettingsFormat {

namespace {

using Json = nlohmann::json;

// Values of other kinds (objects, mixed lists, null) are left out: the store holds none.
std::optional<QVariant> fromJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return QVariant(value.get<bool>());
    case Json::value_t::number_integer:
      return QVariant(qint64{value.get<std::int64_t>()});
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
        return QVariant(static_cast<qint64>(number));
      }
      return QVariant(static_cast<double>(number));
    }
    case Json::value_t::number_float:
      return QVariant(value.get<double>());
    case Json::value_t::string:
      return QVariant(QString::fromStdString(value.get<std::string>()));
    case Json::value_t::array: {
      QStringList list;
      for (const auto& element : value) {
        if (!element.is_string()) return std::nullopt;
        list.append(QString::fromStdString(element.get<std::string>()));
      }
      return QVariant(list);
    }
    default:
      return std::nullopt;
  }
}

std::optional<Json> toJson(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return Json(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
      return Json(std::int64_t{value.toLongLong()});
    case QMetaType::Double:
    case QMetaType::Float:
      return Json(value.toDouble());
    case QMetaType::QString:
      return Json(value.toString().toStdString());
    case QMetaType::QStringList: {
      Json list = Json::array();
      for (const auto& element : value.toStringList()) list.push_back(element.toStdString());
      return list;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

QSettings::Format format() {
  static const QSettings::Format registered = QSettings::registerFormat("json", read, write);
  return registered;
}

bool read(QIODevice& device, QSettings::SettingsMap& map) {
  const QByteArray bytes = device.readAll();
  if (bytes.trimmed().isEmpty()) return true;
  const Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return false;
  for (const auto& [key, value] : document.items()) {
    if (auto converted = fromJson(value)) map.insert(QString::fromStdString(key), *converted);
  }
  return true;
}

bool write(QIODevice& device, const QSettings::SettingsMap& map) {
  Json document = Json::object();
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    if (auto converted = toJson(it.value())) document[it.key().toStdString()] = std::move(*converted);
  }
  const std::string text = document.dump(2) + "\n";
  return device.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

}  // namespace vantel::JsonSettingsFormat
