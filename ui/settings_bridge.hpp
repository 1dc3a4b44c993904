#pragma once
// The settings panes' view of the user-defaults store: each property reads its key at the
// moment it is asked for and each write goes straight to the store; the two settings that
// rebuild the session restart it only on a real change. The shell owns the one instance;
// QML reaches it as the singleton `SettingsBridge`.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

#include "app/app_settings.hpp"
#include "app/settings_panes.hpp"

class QQmlEngine;
class QJSEngine;

namespace vantel {

class SettingsBridge : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool followRotation READ followRotation WRITE setFollowRotation NOTIFY changed)
  Q_PROPERTY(bool invertScroll READ invertScroll WRITE setInvertScroll NOTIFY changed)
  Q_PROPERTY(bool autoOrientation READ autoOrientation WRITE setAutoOrientation NOTIFY changed)
  Q_PROPERTY(bool developerMode READ developerMode WRITE setDeveloperMode NOTIFY changed)
  // The picker's value, "bluetooth" or "webDriverAgent".
  Q_PROPERTY(QString controlMode READ controlMode WRITE setControlMode NOTIFY changed)
  Q_PROPERTY(QString teamID READ teamID WRITE setTeamID NOTIFY changed)
  Q_PROPERTY(QString wdaProjectPath READ wdaProjectPath WRITE setWDAProjectPath NOTIFY changed)
  // The stored launch command; empty when none is stored (the default runs).
  Q_PROPERTY(QString wdaLaunchCommand READ wdaLaunchCommand WRITE setWDALaunchCommand NOTIFY changed)
  Q_PROPERTY(QString defaultWDALaunchCommand READ defaultWDALaunchCommand CONSTANT)
  Q_PROPERTY(QString launchCommandHint READ launchCommandHint NOTIFY changed)
  Q_PROPERTY(bool autoLaunchWDA READ autoLaunchWDA WRITE setAutoLaunchWDA NOTIFY changed)
  Q_PROPERTY(bool playAudio READ playAudio WRITE setPlayAudio NOTIFY changed)
  Q_PROPERTY(bool desktopShortcutsToPhone READ desktopShortcutsToPhone WRITE setDesktopShortcutsToPhone NOTIFY changed)
  // The chosen video source's identifier; empty for "Automatique".
  Q_PROPERTY(QString videoSource READ videoSource WRITE setVideoSource NOTIFY changed)
  // The sources to choose from, each a map of `id` and `name`, listed when asked.
  Q_PROPERTY(QVariantList videoSources READ videoSources NOTIFY changed)

  Q_PROPERTY(QString defaultWDAPath READ defaultWDAPath CONSTANT)
  Q_PROPERTY(QString teamIDHint READ teamIDHint NOTIFY changed)
  Q_PROPERTY(QString projectHint READ projectHint NOTIFY changed)
  Q_PROPERTY(bool showsChannelPicker READ showsChannelPicker NOTIFY changed)
  Q_PROPERTY(bool showsWDAFields READ showsWDAFields NOTIFY changed)
  Q_PROPERTY(int controlPaneHeight READ controlPaneHeight NOTIFY changed)
  // This computer's keyboard layout, which the phone's hardware keyboard setting must match.
  Q_PROPERTY(QString keyboardLayoutNote READ keyboardLayoutNote NOTIFY changed)

  // What the user has to know about the settings file (it cannot be written, or it could not
  // be read and was set aside), in French; empty while all is well.
  Q_PROPERTY(QString storeProblem READ storeProblem NOTIFY storeProblemChanged)

  Q_PROPERTY(QString versionText READ versionText CONSTANT)
  Q_PROPERTY(QString siteURL READ siteURL CONSTANT)
  Q_PROPERTY(QString sourceURL READ sourceURL CONSTANT)
  Q_PROPERTY(QString copyright READ copyright CONSTANT)

 public:
  struct VideoSource {
    std::string id;
    std::string name;
  };
  using VideoSourceList = std::function<std::vector<VideoSource>()>;

  SettingsBridge(AppSettings& settings, std::function<void()> restartSession, VideoSourceList videoSources = {});
  ~SettingsBridge() override;

  static SettingsBridge* create(QQmlEngine* engine, QJSEngine* scriptEngine);

  bool followRotation() const { return settings_.followRotation(); }
  void setFollowRotation(bool on) { write(SettingsKey::followRotation, on); }
  bool invertScroll() const { return settings_.invertScroll(); }
  void setInvertScroll(bool on) { write(SettingsKey::invertScroll, on); }
  bool autoOrientation() const { return settings_.autoOrientation(); }
  void setAutoOrientation(bool on) { write(SettingsKey::autoOrientation, on); }
  bool developerMode() const { return settings_.developerMode(); }
  void setDeveloperMode(bool on);
  QString controlMode() const;
  void setControlMode(const QString& mode);
  QString teamID() const { return QString::fromStdString(settings_.teamID()); }
  void setTeamID(const QString& text) { write(SettingsKey::teamID, text.toStdString()); }
  QString wdaProjectPath() const;
  void setWDAProjectPath(const QString& path) { write(SettingsKey::wdaProjectPath, path.toStdString()); }
  QString wdaLaunchCommand() const;
  // A field left blank goes back to the default command.
  void setWDALaunchCommand(const QString& command);
  QString defaultWDALaunchCommand() const;
  QString launchCommandHint() const;
  bool autoLaunchWDA() const { return settings_.autoLaunch(); }
  void setAutoLaunchWDA(bool on) { write(SettingsKey::autoLaunchWDA, on); }
  bool playAudio() const { return settings_.playAudio(); }
  void setPlayAudio(bool on) { write(SettingsKey::playAudio, on); }
  bool desktopShortcutsToPhone() const { return settings_.desktopShortcutsToPhone(); }
  void setDesktopShortcutsToPhone(bool on) { write(SettingsKey::desktopShortcutsToPhone, on); }
  QString videoSource() const;
  void setVideoSource(const QString& id);
  QVariantList videoSources() const;

  QString defaultWDAPath() const { return QString::fromStdString(settings_.defaultWDAPath()); }
  QString teamIDHint() const;
  QString projectHint() const;
  bool showsChannelPicker() const { return SettingsPanes::showsChannelPicker(developerMode()); }
  bool showsWDAFields() const;
  int controlPaneHeight() const { return SettingsPanes::controlHeight(developerMode()); }
  QString keyboardLayoutNote() const;

  QString storeProblem() const;

  QString versionText() const;
  QString siteURL() const;
  QString sourceURL() const;
  QString copyright() const;

 signals:
  void changed();
  void storeProblemChanged();

 private:
  void write(std::string_view key, DefaultsValue value);

  AppSettings& settings_;
  SessionSettings session_;
  VideoSourceList videoSources_;
};

}  // namespace vantel
