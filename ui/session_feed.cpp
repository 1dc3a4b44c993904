#include "ui/session_feed.hpp"

#include <cstring>

#include "app/performance_readout.hpp"
#include "ui/device_bridge.hpp"

namespace vantel {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QString videoCase(const VideoState& state) {
  switch (state.kind()) {
    case VideoState::Case::live: return QStringLiteral("live");
    case VideoState::Case::failed: return QStringLiteral("failed");
    case VideoState::Case::starting: break;
  }
  return QStringLiteral("starting");
}

QString controlCase(ControlState::Case kind) {
  switch (kind) {
    case ControlState::Case::off: return QStringLiteral("off");
    case ControlState::Case::connecting: return QStringLiteral("connecting");
    case ControlState::Case::failed: return QStringLiteral("failed");
    case ControlState::Case::ready: break;
  }
  return QStringLiteral("ready");
}

// The demo picture as a frame: its RGB bytes spread to BGRA once.
std::shared_ptr<const Frame> frameOf(const RGBImage& image) {
  FramePlane plane{std::int64_t(image.width) * 4, std::vector<std::uint8_t>(std::size_t(image.width) * image.height * 4)};
  for (std::size_t i = 0, o = 0; i + 2 < image.pixels.size(); i += 3, o += 4) {
    plane.bytes[o] = image.pixels[i + 2];
    plane.bytes[o + 1] = image.pixels[i + 1];
    plane.bytes[o + 2] = image.pixels[i];
    plane.bytes[o + 3] = 255;
  }
  return Frame::bgra(image.width, image.height, std::move(plane));
}

}  // namespace

SessionFeed::SessionFeed(std::shared_ptr<AppModel> model, DeviceBridge& bridge, Executor& main)
    : model_(std::move(model)), bridge_(bridge), main_(main) {
  modelSubscriptions_.push_back(
      model_->session().subscribe(main_, [this](const std::shared_ptr<DeviceSession>& session) { show(session); }));
  modelSubscriptions_.push_back(
      model_->discovery().devices().subscribe(main_, [this](const std::vector<CaptureDeviceInfo>& devices) {
        devices_ = devices;
        publish();
      }));
  DeviceBridge::Actions actions;
  const auto on = [this](auto call) {
    return [this, call] {
      if (session_) call(*session_);
    };
  };
  actions.home = on([](DeviceSession& s) { s.home(); });
  actions.lock = on([](DeviceSession& s) { s.lock(); });
  actions.volumeUp = on([](DeviceSession& s) { s.volumeUp(); });
  actions.volumeDown = on([](DeviceSession& s) { s.volumeDown(); });
  actions.screenshot = on([](DeviceSession& s) { s.screenshot(); });
  actions.toggleRecording = on([](DeviceSession& s) { s.toggleRecording(); });
  actions.rotatePointer = on([](DeviceSession& s) { s.rotatePointer(); });
  actions.retryControl = on([](DeviceSession& s) { s.retryControl(); });
  actions.stopPaste = on([](DeviceSession& s) { s.stopPaste(); });
  actions.paste = [this](std::string text) {
    if (session_) session_->paste(std::move(text));
  };
  actions.recalibrate = [this] {
    if (session_) calibration_ = session_->calibrate(true);
  };
  actions.selectDevice = [this](int index) {
    if (index >= 0 && std::size_t(index) < devices_.size()) model_->select(devices_[std::size_t(index)]);
  };
  bridge_.setActions(std::move(actions));
}

SessionFeed::~SessionFeed() {
  if (session_) LivePicture::stopListening(*session_->capture());
  bridge_.setActions({});
  bridge_.setInputTarget({});
}

void SessionFeed::show(const std::shared_ptr<DeviceSession>& session) {
  if (session == session_) return;
  sessionSubscriptions_.clear();
  if (session_) LivePicture::stopListening(*session_->capture());
  session_ = session;
  target_ = session ? std::make_shared<SessionScreenTarget>(session) : nullptr;
  bridge_.setInputTarget(target_);
  if (session) {
    if (session->demoImage()) {
      bridge_.picture()->put(frameOf(*session->demoImage()));
    } else {
      bridge_.picture()->put(nullptr);
      bridge_.picture()->listen(*session->capture());
    }
    const auto refresh = [this](const auto&) { publish(); };
    sessionSubscriptions_.push_back(session->video().subscribe(main_, refresh));
    sessionSubscriptions_.push_back(session->control().subscribe(main_, refresh));
    sessionSubscriptions_.push_back(session->videoSize().subscribe(main_, refresh));
    sessionSubscriptions_.push_back(session->deviceSize().subscribe(main_, refresh));
    sessionSubscriptions_.push_back(session->toast().subscribe(main_, refresh));
    sessionSubscriptions_.push_back(session->calibrating().subscribe(main_, refresh));
    sessionSubscriptions_.push_back(session->bannerNudge().subscribe(main_, refresh));
    sessionSubscriptions_.push_back(session->pasting().subscribe(main_, refresh));
    // Once a second each: the readout alone changes, not the whole state.
    const auto measure = [this](const auto&) { publishPerformance(); };
    sessionSubscriptions_.push_back(session->fps().subscribe(main_, measure));
    sessionSubscriptions_.push_back(session->decoding().subscribe(main_, measure));
    sessionSubscriptions_.push_back(session->recordingSince().subscribe(main_, refresh));
  }
  publish();
  publishPerformance();
}

void SessionFeed::publishPerformance() {
  bridge_.setPerformance(
      session_ ? text(PerformanceReadout::text(session_->fps().get(), session_->decoding().get())) : QString());
}

void SessionFeed::publish() {
  DeviceBridge::State state;
  for (const auto& device : devices_) state.deviceNames.push_back(text(device.name));
  if (session_) {
    state.present = true;
    state.name = text(session_->name());
    if (state.deviceNames.isEmpty()) state.deviceNames = {state.name};
    const CGSize size = session_->videoSize().get();
    state.videoSize = QSizeF(size.width, size.height);
    state.bluetoothChannel = session_->mode() == ControlMode::bluetooth;
    const VideoState video = session_->video().get();
    state.videoState = videoCase(video);
    state.videoMessage = text(video.message());
    state.toast = text(session_->toast().get().value_or(std::string()));
    const ControlState control = session_->control().get();
    state.control = controlCase(control.kind());
    state.controlMessage = text(control.message());
    state.calibrating = session_->calibrating().get();
    state.bannerNudge = session_->bannerNudge().get();
    state.demo = session_->isDemo();
    state.pasting = session_->pasting().get();
    state.recordingSince = session_->recordingSince().get();
  }
  bridge_.setState(state);
  // The cursor rule and the view's sizes read the session; their inputs may have changed.
  bridge_.setInputTarget(target_);
}

}  // namespace vantel
