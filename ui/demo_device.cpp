#include "ui/demo_device.hpp"

#include <cstring>

#include "ui/demo_screen.hpp"
#include "ui/device_bridge.hpp"

namespace vantel::DemoDevice {

void show(DeviceBridge& bridge, bool landscape, bool bluetoothChannel) {
  const auto image = DemoScreen::image(landscape);
  if (!image) return;
  // Premultiplied ARGB words are B, G, R, A bytes in memory here: a BGRA frame, copied once.
  const QImage argb = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
  FramePlane plane{argb.bytesPerLine(), std::vector<std::uint8_t>(static_cast<std::size_t>(argb.sizeInBytes()))};
  std::memcpy(plane.bytes.data(), argb.constBits(), plane.bytes.size());
  bridge.picture()->put(Frame::bgra(argb.width(), argb.height(), std::move(plane)));

  DeviceBridge::State state;
  state.present = true;
  state.name = QStringLiteral("iPhone");
  state.deviceNames = {state.name};
  state.videoSize = QSizeF(argb.width(), argb.height());
  state.bluetoothChannel = bluetoothChannel;
  state.videoState = QStringLiteral("live");
  state.control = QStringLiteral("ready");
  state.demo = true;
  bridge.setState(state);
}

}  // namespace vantel::DemoDevice
