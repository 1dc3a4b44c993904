#include "ui/device_bridge.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>
#include <QKeySequence>

#include "app/host_texts.hpp"
#include "app/recording_file.hpp"
#include "core/runtime/executor.hpp"

namespace vantel {

namespace {
DeviceBridge* current = nullptr;
}

DeviceBridge::DeviceBridge(Executor& main, std::function<bool()> readFollowRotation,
                           std::function<void(bool)> writeFollowRotation)
    : main_(main),
      readFollowRotation_(std::move(readFollowRotation)),
      writeFollowRotation_(std::move(writeFollowRotation)) {
  if (current != nullptr) qFatal("DeviceBridge: only one instance may exist");
  current = this;
}

DeviceBridge::~DeviceBridge() { current = nullptr; }

DeviceBridge* DeviceBridge::create(QQmlEngine*, QJSEngine*) {
  if (current == nullptr) qFatal("DeviceBridge: the shell creates the instance before loading the views");
  QJSEngine::setObjectOwnership(current, QJSEngine::CppOwnership);
  return current;
}

DeviceBridge* DeviceBridge::instance() { return current; }

void DeviceBridge::setState(const State& state) {
  if (state == state_) return;
  state_ = state;
  emit stateChanged();
}

void DeviceBridge::setInputTarget(std::weak_ptr<ScreenInputTarget> target) {
  target_ = std::move(target);
  emit inputTargetChanged();
}

bool DeviceBridge::followRotation() const { return readFollowRotation_ ? readFollowRotation_() : true; }

void DeviceBridge::setFollowRotation(bool follow) {
  if (follow == followRotation()) return;
  if (writeFollowRotation_) writeFollowRotation_(follow);
  emit followRotationChanged();
}

void DeviceBridge::setPerformance(const QString& text) {
  if (text == performance_) return;
  performance_ = text;
  emit performanceChanged();
}

void DeviceBridge::setShowPerformance(bool show) {
  if (show == showPerformance_) return;
  showPerformance_ = show;
  emit showPerformanceChanged();
}

void DeviceBridge::selectDevice(int index) {
  if (actions_.selectDevice) actions_.selectDevice(index);
}

void DeviceBridge::pasteClipboard() {
  // Without a phone there is nothing to type into: the clipboard is not even read.
  if (!actions_.paste || !state_.present) return;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  actions_.paste(clipboard != nullptr ? clipboard->text().toStdString() : std::string());
}

QString DeviceBridge::shortcutText(const QString& portable) const {
  // Qt's own names are English ("Shift"); the texts are French ("Maj").
  return QString::fromStdString(HostTexts::shortcutText(
      QKeySequence(portable, QKeySequence::PortableText).toString(QKeySequence::PortableText).toStdString()));
}

QString DeviceBridge::recordingElapsed() const {
  if (!state_.recordingSince) return {};
  const double seconds = std::chrono::duration<double>(main_.now() - *state_.recordingSince).count();
  return QString::fromStdString(RecordingFile::elapsedText(seconds));
}

}  // namespace vantel
