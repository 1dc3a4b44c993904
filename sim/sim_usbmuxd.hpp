#pragma once
// A stand-in for the USB multiplexer daemon on a Unix socket in its own temporary folder.
// It answers ListDevices with the devices it is given, Listen with an Attached message per
// device and then one per change (Attached, Detached), and Connect by opening a TCP
// connection to a loopback port standing for the phone's port, then carries the bytes.
// It can be told to answer badly. Requests are read and
// replies written with libplist directly, not with the codec the product uses.

#include <cstdint>
#include <list>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/usbmux/usbmux_device.hpp"

namespace vantel {

class SocketRelay;

class SimUsbmuxd {
 public:
  enum class Reply {
    normal,
    shortHeader,          // 8 bytes, then the connection closes
    length15,             // a header announcing 15 bytes
    length16,             // a header announcing no body at all
    lengthOneMiB,         // a header announcing 1 MiB
    notDictionary,        // an array instead of a dictionary
    binaryPlist,          // the normal reply, as a binary property list
    otherResult,          // MessageType "Result" with `number`, to any request
    resultWithoutNumber,  // MessageType "Result" and no "Number"
    closeMidReply,        // the header and half the body, then the connection closes
  };

  // What the daemon answers to a Connect for a device it does not know, and for a port
  // nothing listens on (the numbers of the real daemon).
  static constexpr std::int64_t badDevice = 2;
  static constexpr std::int64_t connectionRefused = 3;

  struct ConnectRequest {
    std::int64_t deviceID;
    std::uint16_t port;  // swapped back to host order
    bool operator==(const ConnectRequest&) const = default;
  };

  SimUsbmuxd();
  ~SimUsbmuxd();
  SimUsbmuxd(const SimUsbmuxd&) = delete;
  SimUsbmuxd& operator=(const SimUsbmuxd&) = delete;

  const std::string& socketPath() const { return socketPath_; }

  // Listeners are told of every device that came or went. Open tunnels stay.
  void setDevices(std::vector<UsbmuxDevice> devices);
  // Ends every tunnel to the device, as pulling its cable does.
  void cutTunnels(std::int64_t deviceID);
  std::vector<UsbmuxDevice> devices() const;
  // A Connect to `devicePort` of any listed device reaches 127.0.0.1:`loopbackPort`.
  void routePort(std::uint16_t devicePort, std::uint16_t loopbackPort);
  // The same for one device, ahead of the routes above; none refuses the port.
  void routeDevicePort(std::int64_t deviceID, std::uint16_t devicePort, std::optional<std::uint16_t> loopbackPort);
  std::size_t listenerCount() const;
  void setReply(Reply reply, std::int64_t number = 0);

  std::vector<ConnectRequest> connectRequests() const;
  // The message type and header tag of every request read, in order.
  std::vector<std::pair<std::string, std::uint32_t>> requestTags() const;

 private:
  struct Request;
  void acceptLoop();
  void serve(int client);
  void reply(int client, const Request& request);
  // Sends to every listener; the ones that fail are dropped. Under mutex_.
  void tellListeners(const std::string& packet);

  std::string folder_;
  std::string socketPath_;
  int listenFD_ = -1;

  mutable std::mutex mutex_;
  std::vector<UsbmuxDevice> devices_;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> routes_;
  std::map<std::pair<std::int64_t, std::uint16_t>, std::optional<std::uint16_t>> deviceRoutes_;
  std::vector<int> listeners_;
  Reply reply_ = Reply::normal;
  std::int64_t number_ = 0;
  std::vector<ConnectRequest> connectRequests_;
  std::vector<std::pair<std::string, std::uint32_t>> requestTags_;
  std::list<std::pair<std::int64_t, std::unique_ptr<SocketRelay>>> tunnels_;

  std::thread acceptThread_;
};

}  // namespace vantel
