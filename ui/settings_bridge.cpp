#include "ui/settings_bridge.hpp"

#include <QJSEngine>
#include <QVariantMap>
#include <cstdlib>

#include "app/about.hpp"
#include "app/wda_launch_command.hpp"
#include "app/wda_runner.hpp"
#include "core/wda/validation.hpp"
#include "ui/keyboard_layout_reader.hpp"
#include "ui/settings_defaults.hpp"

namespace vantel {

namespace {
SettingsBridge* current = nullptr;

QString text(const std::optional<std::string>& value) {
  return value ? QString::fromStdString(*value) : QString();
}
}  // namespace

SettingsBridge::SettingsBridge(AppSettings& settings, std::function<void()> restartSession,
                               VideoSourceList videoSources)
    : settings_(settings), session_(settings, std::move(restartSession)), videoSources_(std::move(videoSources)) {
  if (current != nullptr) qFatal("SettingsBridge: only one instance may exist");
  current = this;
  // The store meets its problems on whichever thread writes (the trust list is written from
  // the Bluetooth queue); the views hear of them on the main thread.
  if (auto* store = dynamic_cast<SettingsDefaults*>(&settings_.defaults())) {
    store->setProblemListener([this] {
      QMetaObject::invokeMethod(this, [this] { emit storeProblemChanged(); }, Qt::QueuedConnection);
    });
  }
}

SettingsBridge::~SettingsBridge() {
  if (auto* store = dynamic_cast<SettingsDefaults*>(&settings_.defaults())) store->setProblemListener({});
  current = nullptr;
}

QString SettingsBridge::storeProblem() const {
  const auto* store = dynamic_cast<const SettingsDefaults*>(&settings_.defaults());
  return store != nullptr ? QString::fromStdString(store->problem()) : QString();
}

SettingsBridge* SettingsBridge::create(QQmlEngine*, QJSEngine*) {
  if (current == nullptr) qFatal("SettingsBridge: the shell creates the instance before loading the views");
  QJSEngine::setObjectOwnership(current, QJSEngine::CppOwnership);
  return current;
}

void SettingsBridge::write(std::string_view key, DefaultsValue value) {
  settings_.defaults().set(key, std::move(value));
  emit changed();
}

void SettingsBridge::setDeveloperMode(bool on) {
  session_.setDeveloperMode(on);
  emit changed();
}

QString SettingsBridge::controlMode() const {
  return QString::fromLatin1(ControlModes::rawValue(session_.pickedControlMode()).data());
}

void SettingsBridge::setControlMode(const QString& mode) {
  const auto picked = ControlModes::fromRawValue(mode.toStdString());
  if (!picked) return;
  session_.setControlMode(*picked);
  emit changed();
}

QString SettingsBridge::wdaProjectPath() const {
  return QString::fromStdString(settings_.defaults().string(SettingsKey::wdaProjectPath).value_or(""));
}

QString SettingsBridge::videoSource() const { return QString::fromStdString(settings_.videoSource()); }

void SettingsBridge::setVideoSource(const QString& id) { write(SettingsKey::videoSource, id.toStdString()); }

QVariantList SettingsBridge::videoSources() const {
  QVariantList list;
  if (!videoSources_) return list;
  for (const auto& source : videoSources_()) {
    list.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(source.id)},
                            {QStringLiteral("name"), QString::fromStdString(source.name)}});
  }
  return list;
}

QString SettingsBridge::teamIDHint() const { return text(SettingsPanes::teamIDHint(settings_.teamID())); }

QString SettingsBridge::projectHint() const {
  // The project matters only to a command that names it.
  if (!SettingsPanes::launchCommandNeedsProject(settings_.wdaLaunchCommand(), WDARunner::defaultCommand())) return {};
  return text(SettingsPanes::projectHint(wdaProjectPath().toStdString(), settings_.defaultWDAPath(),
                                         Validation::isValidWDAProject));
}

bool SettingsBridge::showsWDAFields() const {
  return SettingsPanes::showsWDAFields(developerMode(), session_.pickedControlMode());
}

QString SettingsBridge::versionText() const {
  return QStringLiteral("Version ") + QString::fromStdString(About::version(About::currentBuild()));
}

QString SettingsBridge::siteURL() const { return QString::fromUtf8(About::siteURL); }
QString SettingsBridge::sourceURL() const { return QString::fromUtf8(About::sourceURL); }
QString SettingsBridge::copyright() const { return QString::fromUtf8(About::copyright); }

}  // namespace vantel

namespace vantel {

QString SettingsBridge::keyboardLayoutNote() const {
  return QString::fromStdString(KeyboardLayouts::settingsNote(KeyboardLayoutReader::current()));
}

QString SettingsBridge::wdaLaunchCommand() const {
  return QString::fromStdString(settings_.defaults().string(SettingsKey::wdaLaunchCommand).value_or(""));
}

void SettingsBridge::setWDALaunchCommand(const QString& command) {
  if (command.trimmed().isEmpty()) {
    settings_.defaults().remove(SettingsKey::wdaLaunchCommand);
    emit changed();
    return;
  }
  write(SettingsKey::wdaLaunchCommand, command.toStdString());
}

QString SettingsBridge::defaultWDALaunchCommand() const { return QString::fromStdString(WDARunner::defaultCommand()); }

QString SettingsBridge::launchCommandHint() const {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  return text(SettingsPanes::launchCommandHint(
      settings_.wdaLaunchCommand(), WDARunner::defaultCommand(),
      [&folders](std::string_view program) { return WDALaunchCommand::resolve(program, folders); }));
}

}  // namespace vantel
