#pragma once
// Keeps DeviceBridge showing the application model's current session: its states, its
// actions, its live picture (or the demo picture) and the screen view's target, and the
// device list for the title strip's menu. Main executor only.

#include <memory>
#include <vector>

#include "app/app_model.hpp"
#include "app/session_screen_target.hpp"
#include "core/runtime/task.hpp"

namespace vantel {

class DeviceBridge;

class SessionFeed {
 public:
  SessionFeed(std::shared_ptr<AppModel> model, DeviceBridge& bridge, Executor& main);
  ~SessionFeed();
  SessionFeed(const SessionFeed&) = delete;
  SessionFeed& operator=(const SessionFeed&) = delete;

 private:
  void show(const std::shared_ptr<DeviceSession>& session);
  void publish();
  void publishPerformance();

  std::shared_ptr<AppModel> model_;
  DeviceBridge& bridge_;
  Executor& main_;
  std::vector<Subscription> modelSubscriptions_;
  std::vector<Subscription> sessionSubscriptions_;
  std::shared_ptr<DeviceSession> session_;
  std::shared_ptr<SessionScreenTarget> target_;
  std::vector<CaptureDeviceInfo> devices_;
  TaskHandle calibration_;
};

}  // namespace vantel
