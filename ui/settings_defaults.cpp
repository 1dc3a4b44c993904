#include "ui/settings_defaults.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "core/runtime/log.hpp"
#include "core/settings/in_memory_defaults.hpp"
#include "ui/json_settings_format.hpp"

namespace vantel {

namespace {

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant toVariant(const DefaultsValue& value) {
  return std::visit(
      [](const auto& v) -> QVariant {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double>) {
          return QVariant(v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return QVariant(qint64{v});
        } else if constexpr (std::is_same_v<T, std::string>) {
          return QVariant(QString::fromStdString(v));
        } else {
          QStringList list;
          for (const auto& element : v) list.append(QString::fromStdString(element));
          return QVariant(list);
        }
      },
      value);
}

std::optional<DefaultsValue> fromVariant(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
      return std::int64_t{value.toLongLong()};
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    case QMetaType::QString:
      return value.toString().toStdString();
    case QMetaType::QStringList: {
      std::vector<std::string> list;
      for (const auto& element : value.toStringList()) list.push_back(element.toStdString());
      return list;
    }
    default:
      return std::nullopt;
  }
}

// Why the file cannot hold the settings, or empty when it can.
QString unusableReason(const QString& filePath) {
  const QString directory = QFileInfo(filePath).absolutePath();
  if (!QDir().mkpath(directory)) return QStringLiteral("cannot create directory");
  QSettings settings(filePath, JsonSettingsFormat::format());
  if (settings.status() == QSettings::FormatError) return QStringLiteral("unreadable contents");
  if (!settings.isWritable()) return QStringLiteral("not writable");
  if (settings.status() != QSettings::NoError) return QStringLiteral("cannot be read");
  return {};
}

}  // namespace

SettingsDefaults::SettingsDefaults(QString filePath) : filePath_(std::move(filePath)) {}

std::unique_ptr<Defaults> SettingsDefaults::openUserStore() {
  const QString configDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (configDirectory.isEmpty()) {
    Log::app().error("Settings: no user config directory; settings are kept in memory for this run");
    return std::make_unique<InMemoryDefaults>();
  }
  return open(configDirectory + QStringLiteral("/Vantel/Vantel.json"));
}

std::unique_ptr<Defaults> SettingsDefaults::open(const QString& filePath) {
  if (const QString reason = unusableReason(filePath); !reason.isEmpty()) {
    Log::app().error("Settings: {} ({}); settings are kept in memory for this run", filePath.toStdString(),
                     reason.toStdString());
    return std::make_unique<InMemoryDefaults>();
  }
  return std::make_unique<SettingsDefaults>(filePath);
}

std::optional<DefaultsValue> SettingsDefaults::object(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (memory_) return memory_->object(key);
  const QSettings settings(filePath_, JsonSettingsFormat::format());
  const QVariant value = settings.value(toQString(key));
  if (!value.isValid()) return std::nullopt;
  return fromVariant(value);
}

void SettingsDefaults::set(std::string_view key, DefaultsValue value) {
  std::lock_guard lock(mutex_);
  if (!memory_ && writeFile([&](QSettings& settings) { settings.setValue(toQString(key), toVariant(value)); })) return;
  memory_->set(key, std::move(value));
}

void SettingsDefaults::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!memory_ && writeFile([&](QSettings& settings) { settings.remove(toQString(key)); })) return;
  memory_->remove(key);
}

bool SettingsDefaults::writeFile(const std::function<void(QSettings&)>& change) {
  QSettings settings(filePath_, JsonSettingsFormat::format());
  if (settings.status() != QSettings::NoError) {
    // Writing now would replace every setting the user still has in the file by this one.
    moveToMemory(settings, "cannot be read; it is left as it is");
    return false;
  }
  change(settings);
  settings.sync();
  if (settings.status() == QSettings::NoError) return true;
  moveToMemory(settings, "cannot be written");
  return false;
}

void SettingsDefaults::moveToMemory(const QSettings& settings, std::string_view reason) {
  Log::app().error("Settings: {} {}; settings are kept in memory for the rest of this run",
                   filePath_.toStdString(), reason);
  // What could be read stays readable for the run.
  memory_ = std::make_unique<InMemoryDefaults>();
  for (const QString& name : settings.allKeys()) {
    if (auto value = fromVariant(settings.value(name))) memory_->set(name.toStdString(), std::move(*value));
  }
}

}  // namespace vantel
