#pragma once
// What the device window sees of the selected iPhone's session: its name, video and control
// state, toast and sizes as properties, its buttons and commands as invokable methods, the
// live picture, and the input target the screen view drives. Whoever runs the session fills
// it in (`setState`, `setActions`); the views only read and call. The shell owns the one
// instance; QML reaches it as the singleton `DeviceBridge`.

#include <QObject>
#include <QSizeF>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <string>
#include <optional>

#include "app/screen_input_target.hpp"
#include "core/runtime/clock.hpp"
#include "ui/live_picture.hpp"

class QQmlEngine;
class QJSEngine;

namespace vantel {

class Executor;

class DeviceBridge : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool present READ present NOTIFY stateChanged)
  Q_PROPERTY(QString name READ name NOTIFY stateChanged)
  Q_PROPERTY(QStringList deviceNames READ deviceNames NOTIFY stateChanged)
  // Pixels; 0 x 0 before the first frame.
  Q_PROPERTY(QSizeF videoSize READ videoSize NOTIFY stateChanged)
  Q_PROPERTY(bool bluetoothChannel READ bluetoothChannel NOTIFY stateChanged)
  // "starting", "live" or "failed".
  Q_PROPERTY(QString videoState READ videoState NOTIFY stateChanged)
  Q_PROPERTY(QString videoMessage READ videoMessage NOTIFY stateChanged)
  Q_PROPERTY(QString toast READ toast NOTIFY stateChanged)
  // "off", "connecting", "failed" or "ready", and the message of the first three.
  Q_PROPERTY(QString control READ control NOTIFY stateChanged)
  Q_PROPERTY(QString controlMessage READ controlMessage NOTIFY stateChanged)
  Q_PROPERTY(bool calibrating READ calibrating NOTIFY stateChanged)
  Q_PROPERTY(bool bannerNudge READ bannerNudge NOTIFY stateChanged)
  Q_PROPERTY(bool demo READ demo NOTIFY stateChanged)
  // A paste is being typed into the phone; Escape stops it.
  Q_PROPERTY(bool pasting READ pasting NOTIFY stateChanged)
  // A screen recording runs; recordingElapsed() says for how long.
  Q_PROPERTY(bool recording READ recording NOTIFY stateChanged)
  Q_PROPERTY(bool followRotation READ followRotation WRITE setFollowRotation NOTIFY followRotationChanged)
  // The frame rate and the decoder's counters, a few short lines, once a second; whether the
  // window shows them is the user's choice from the menu, for this run.
  Q_PROPERTY(QString performance READ performance NOTIFY performanceChanged)
  Q_PROPERTY(bool showPerformance READ showPerformance WRITE setShowPerformance NOTIFY showPerformanceChanged)

 public:
  struct State {
    bool present = false;
    QString name;
    QStringList deviceNames;
    QSizeF videoSize;
    bool bluetoothChannel = true;
    QString videoState = QStringLiteral("starting");
    QString videoMessage;
    QString toast;
    QString control = QStringLiteral("connecting");
    QString controlMessage;
    bool calibrating = false;
    bool bannerNudge = false;
    bool demo = false;
    bool pasting = false;
    // When the recording under way began, on the main executor's clock.
    std::optional<Instant> recordingSince;

    bool operator==(const State&) const = default;
  };

  // Each does nothing while unset.
  struct Actions {
    std::function<void()> home, lock, volumeUp, volumeDown, screenshot, recalibrate, rotatePointer, retryControl,
        toggleRecording;
    std::function<void(int index)> selectDevice;
    // This computer's clipboard text, read at the command.
    std::function<void(std::string text)> paste;
    std::function<void()> stopPaste;
  };

  // `main` runs the screen view's delayed moves and scroll replays.
  DeviceBridge(Executor& main, std::function<bool()> readFollowRotation, std::function<void(bool)> writeFollowRotation);
  ~DeviceBridge() override;

  static DeviceBridge* create(QQmlEngine* engine, QJSEngine* scriptEngine);
  static DeviceBridge* instance();

  void setState(const State& state);
  const State& state() const { return state_; }
  void setActions(Actions actions) { actions_ = std::move(actions); }
  void setInputTarget(std::weak_ptr<ScreenInputTarget> target);
  std::weak_ptr<ScreenInputTarget> inputTarget() const { return target_; }
  const std::shared_ptr<LivePicture>& picture() const { return picture_; }
  Executor& mainExecutor() const { return main_; }

  bool present() const { return state_.present; }
  QString name() const { return state_.name; }
  QStringList deviceNames() const { return state_.deviceNames; }
  QSizeF videoSize() const { return state_.videoSize; }
  bool bluetoothChannel() const { return state_.bluetoothChannel; }
  QString videoState() const { return state_.videoState; }
  QString videoMessage() const { return state_.videoMessage; }
  QString toast() const { return state_.toast; }
  QString control() const { return state_.control; }
  QString controlMessage() const { return state_.controlMessage; }
  bool calibrating() const { return state_.calibrating; }
  bool bannerNudge() const { return state_.bannerNudge; }
  bool demo() const { return state_.demo; }
  bool pasting() const { return state_.pasting; }
  bool recording() const { return state_.recordingSince.has_value(); }
  // "1:23" since the recording began; empty when none runs.
  Q_INVOKABLE QString recordingElapsed() const;
  bool followRotation() const;
  void setFollowRotation(bool follow);
  QString performance() const { return performance_; }
  void setPerformance(const QString& text);
  bool showPerformance() const { return showPerformance_; }
  void setShowPerformance(bool show);

  Q_INVOKABLE void home() { run(actions_.home); }
  Q_INVOKABLE void lock() { run(actions_.lock); }
  Q_INVOKABLE void volumeUp() { run(actions_.volumeUp); }
  Q_INVOKABLE void volumeDown() { run(actions_.volumeDown); }
  Q_INVOKABLE void screenshot() { run(actions_.screenshot); }
  Q_INVOKABLE void recalibrate() { run(actions_.recalibrate); }
  Q_INVOKABLE void rotatePointer() { run(actions_.rotatePointer); }
  Q_INVOKABLE void retryControl() { run(actions_.retryControl); }
  Q_INVOKABLE void toggleRecording() { run(actions_.toggleRecording); }
  Q_INVOKABLE void selectDevice(int index);
  // Types the clipboard's text into the phone: read once here, handed on, not kept.
  Q_INVOKABLE void pasteClipboard();
  Q_INVOKABLE void stopPaste() { run(actions_.stopPaste); }
  // A shortcut given in portable text ("Ctrl+Shift+H") in this platform's own notation.
  Q_INVOKABLE QString shortcutText(const QString& portable) const;

 signals:
  void stateChanged();
  void inputTargetChanged();
  void followRotationChanged();
  void performanceChanged();
  void showPerformanceChanged();

 private:
  static void run(const std::function<void()>& action) {
    if (action) action();
  }

  Executor& main_;
  std::function<bool()> readFollowRotation_;
  std::function<void(bool)> writeFollowRotation_;
  State state_;
  QString performance_;
  bool showPerformance_ = false;
  Actions actions_;
  std::weak_ptr<ScreenInputTarget> target_;
  std::shared_ptr<LivePicture> picture_ = std::make_shared<LivePicture>();
};

}  // namespace vantel
