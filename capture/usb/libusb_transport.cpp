#include "capture/usb/libusb_transport.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/runtime/log.hpp"
#include "core/runtime/notifier.hpp"

namespace vantel {

// ---- descriptors and results

namespace LibusbDescriptors {

UsbConfiguration configuration(const libusb_config_descriptor& descriptor) {
  UsbConfiguration result{descriptor.bConfigurationValue, {}};
  for (int i = 0; i < descriptor.bNumInterfaces; ++i) {
    const libusb_interface& interface = descriptor.interface[i];
    for (int a = 0; a < interface.num_altsetting; ++a) {
      const libusb_interface_descriptor& setting = interface.altsetting[a];
      UsbInterface described{setting.bInterfaceNumber, setting.bAlternateSetting, setting.bInterfaceClass,
                             setting.bInterfaceSubClass, setting.bInterfaceProtocol, 0, 0};
      for (int e = 0; e < setting.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
        if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
        const bool in = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
        std::uint8_t& slot = in ? described.bulkIn : described.bulkOut;
        if (slot == 0) slot = endpoint.bEndpointAddress;
      }
      result.interfaces.push_back(described);
    }
  }
  return result;
}

UsbError error(int code, const char* during) {
  const std::string detail = std::string(during) + ": " + libusb_error_name(code);
  switch (code) {
    case LIBUSB_ERROR_ACCESS: return {UsbError::Kind::access, detail};
    case LIBUSB_ERROR_BUSY: return {UsbError::Kind::busy, detail};
    case LIBUSB_ERROR_NO_DEVICE: return {UsbError::Kind::disconnected, detail};
    case LIBUSB_ERROR_NOT_FOUND: return {UsbError::Kind::notFound, detail};
    case LIBUSB_ERROR_PIPE: return {UsbError::Kind::stall, detail};
    case LIBUSB_ERROR_TIMEOUT: return {UsbError::Kind::timeout, detail};
    default: return {UsbError::Kind::io, detail};
  }
}

UsbTransport::ControlResult controlResult(int code, std::span<const std::uint8_t> buffer) {
  if (code < 0) return error(code, "control request");
  const auto length = std::min(static_cast<std::size_t>(code), buffer.size());
  return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace LibusbDescriptors

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a phone asked to switch may stay unseen in its new configuration before the
// context is made anew: it re-enumerates in about a second.
constexpr auto switchSeenWithin = std::chrono::milliseconds(2500);
// An endpoint that halts again this many times in a row after its halt was cleared is dead.
constexpr int stallsBeforeGivingUp = 3;
constexpr unsigned int controlTimeoutMs = 1000;
constexpr unsigned int writeTimeoutMs = 3000;

std::string locationOf(libusb_device* device) {
  std::uint8_t ports[8];
  const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  std::string location = std::to_string(libusb_get_bus_number(device)) + "-";
  for (int i = 0; i < depth; ++i) location += (i > 0 ? "." : "") + std::to_string(ports[i]);
  return location;
}

std::vector<UsbConfiguration> configurationsOf(libusb_device* device, std::uint8_t count) {
  std::vector<UsbConfiguration> configurations;
  for (std::uint8_t i = 0; i < count; ++i) {
    libusb_config_descriptor* descriptor = nullptr;
    if (libusb_get_config_descriptor(device, i, &descriptor) != 0) continue;
    configurations.push_back(LibusbDescriptors::configuration(*descriptor));
    libusb_free_config_descriptor(descriptor);
  }
  return configurations;
}

// One libusb context and the thread that handles its events.
class Context {
 public:
  static std::variant<std::shared_ptr<Context>, UsbError> open(std::function<void()> onChange) {
    auto context = std::shared_ptr<Context>(new Context());
    const int made = libusb_init(&context->ctx_);
    if (made != 0) {
      context->ctx_ = nullptr;
      return LibusbDescriptors::error(made, "libusb_init");
    }
    context->onChange_ = std::move(onChange);
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0) {
      const int registered = libusb_hotplug_register_callback(
          context->ctx_, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0,
          UsbAV::appleVendorID, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &Context::onHotplug,
          context.get(), &context->hotplug_);
      context->hasHotplug_ = registered == LIBUSB_SUCCESS;
    }
    context->thread_ = std::thread([raw = context.get()] { raw->loop(); });
    return context;
  }

  ~Context() {
    running_.store(false);
    if (ctx_ == nullptr) return;
    if (hasHotplug_) libusb_hotplug_deregister_callback(ctx_, hotplug_);
    libusb_interrupt_event_handler(ctx_);
    if (thread_.joinable()) thread_.join();
    libusb_exit(ctx_);
  }

  libusb_context* get() const { return ctx_; }
  bool isEventThread() const { return std::this_thread::get_id() == threadID_.load(); }

  // Runs `chore` on the event thread between two rounds of events: synchronous libusb calls
  // may not be made from a transfer's callback.
  void post(std::function<void()> chore) {
    {
      std::lock_guard lock(mutex_);
      chores_.push_back(std::move(chore));
    }
    libusb_interrupt_event_handler(ctx_);
  }

 private:
  Context() = default;

  static int LIBUSB_CALL onHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* data) {
    auto* self = static_cast<Context*>(data);
    if (self->onChange_) self->onChange_();
    return 0;
  }

  // Where the system gives no hot-plug events, the Apple devices' addresses are compared
  // once a second instead.
  void pollForChanges() {
    const auto now = SteadyClock::now();
    if (now - lastPoll_ < std::chrono::seconds(1)) return;
    lastPoll_ = now;
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(ctx_, &devices);
    std::set<std::pair<int, int>> present;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(devices[i], &descriptor) == 0 && descriptor.idVendor == UsbAV::appleVendorID) {
        present.emplace(libusb_get_bus_number(devices[i]), libusb_get_device_address(devices[i]));
      }
    }
    if (count >= 0) libusb_free_device_list(devices, 1);
    if (present != polled_ && onChange_) onChange_();
    polled_ = std::move(present);
  }

  void loop() {
    pthread_setname_np(pthread_self(), "usb.events");
    threadID_.store(std::this_thread::get_id());
    while (running_.load()) {
      timeval wait{0, 200 * 1000};
      libusb_handle_events_timeout_completed(ctx_, &wait, nullptr);
      std::vector<std::function<void()>> chores;
      {
        std::lock_guard lock(mutex_);
        chores.swap(chores_);
      }
      for (auto& chore : chores) chore();
      if (!hasHotplug_) pollForChanges();
    }
    // Chores left behind still run: each ends a transfer that close() waits for.
    std::lock_guard lock(mutex_);
    for (auto& chore : chores_) chore();
    chores_.clear();
  }

  libusb_context* ctx_ = nullptr;
  std::function<void()> onChange_;
  libusb_hotplug_callback_handle hotplug_ = 0;
  bool hasHotplug_ = false;
  std::atomic<bool> running_{true};
  std::atomic<std::thread::id> threadID_{};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::function<void()>> chores_;
  SteadyClock::time_point lastPoll_{};
  std::set<std::pair<int, int>> polled_;
};

class LibusbStream final : public UsbAVStream {
 public:
  LibusbStream(std::shared_ptr<Context> context, libusb_device_handle* handle, UsbInterface interface,
               UsbOpenOptions options)
      : context_(std::move(context)), handle_(handle), interface_(interface) {
    const int count = std::max(options.transfersInFlight, 1);
    for (int i = 0; i < count; ++i) {
      transfers_.push_back(libusb_alloc_transfer(0));
      buffers_.emplace_back(std::max<std::size_t>(options.transferSize, 512));
    }
  }

  ~LibusbStream() override { close(); }

  void start(std::shared_ptr<UsbStreamReader> reader) override {
    {
      std::lock_guard lock(delivery_);
      if (reader_ || ended_) return;
      reader_ = std::move(reader);
    }
    std::optional<UsbError> failed;
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
      for (std::size_t i = 0; i < transfers_.size(); ++i) {
        libusb_fill_bulk_transfer(transfers_[i], handle_, interface_.bulkIn, buffers_[i].data(),
                                  static_cast<int>(buffers_[i].size()), &LibusbStream::onTransfer, this, 0);
        const int submitted = libusb_submit_transfer(transfers_[i]);
        if (submitted != 0) {
          failed = LibusbDescriptors::error(submitted, "submit transfer");
          break;
        }
        ++inFlight_;
      }
    }
    if (failed) endWith(*failed);
  }

  std::optional<UsbError> write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(writing_);
    if (handle_ == nullptr) return UsbError{UsbError::Kind::io, "stream closed"};
    std::size_t at = 0;
    while (at < bytes.size()) {
      int sent = 0;
      // libusb takes a non-const pointer for both directions; an OUT transfer only reads it.
      auto* data = const_cast<unsigned char*>(bytes.data() + at);
      const int result = libusb_bulk_transfer(handle_, interface_.bulkOut, data,
                                              static_cast<int>(bytes.size() - at), &sent, writeTimeoutMs);
      if (result != 0) return LibusbDescriptors::error(result, "bulk write");
      at += static_cast<std::size_t>(sent);
    }
    return std::nullopt;
  }

  void close() override {
    if (context_->isEventThread()) {
      Log::capture().error("USB stream closed from its own event thread");
      std::abort();
    }
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
      closing_ = true;
    }
    {
      std::lock_guard lock(delivery_);  // waits for a read being handed over
      reader_.reset();
    }
    for (auto* transfer : transfers_) libusb_cancel_transfer(transfer);
    {
      std::unique_lock lock(mutex_);
      idle_.wait(lock, [this] { return inFlight_ == 0; });
    }
    for (auto* transfer : transfers_) libusb_free_transfer(transfer);
    transfers_.clear();
    std::lock_guard lock(writing_);
    libusb_release_interface(handle_, interface_.number);
    libusb_close(handle_);
    handle_ = nullptr;
  }

 private:
  static void LIBUSB_CALL onTransfer(libusb_transfer* transfer) {
    static_cast<LibusbStream*>(transfer->user_data)->completed(transfer);
  }

  void completed(libusb_transfer* transfer) {
    switch (transfer->status) {
      case LIBUSB_TRANSFER_COMPLETED: {
        {
          std::lock_guard lock(delivery_);
          stalls_ = 0;
          if (reader_ && !ended_) {
            reader_->received({transfer->buffer, static_cast<std::size_t>(transfer->actual_length)});
          }
        }
        resubmit(transfer);
        return;
      }
      case LIBUSB_TRANSFER_STALL: {
        bool giveUp = false;
        {
          std::lock_guard lock(delivery_);
          giveUp = ++stalls_ >= stallsBeforeGivingUp;
        }
        if (giveUp) {
          endWith({UsbError::Kind::stall, "IN endpoint keeps halting"});
          return finish();
        }
        Log::capture().info("USB stream: IN endpoint halted; clearing it");
        context_->post([this, transfer] {
          libusb_clear_halt(handle_, interface_.bulkIn);
          resubmit(transfer);
        });
        return;
      }
      case LIBUSB_TRANSFER_CANCELLED: return finish();
      case LIBUSB_TRANSFER_NO_DEVICE:
        endWith({UsbError::Kind::disconnected, "device left the bus"});
        return finish();
      default:
        endWith({UsbError::Kind::io, "bulk read failed (status " + std::to_string(transfer->status) + ")"});
        return finish();
    }
  }

  void resubmit(libusb_transfer* transfer) {
    int submitted = 0;
    {
      std::lock_guard lock(mutex_);
      if (closing_ || stopped_) {
        --inFlight_;
        idle_.notify_all();
        return;
      }
      submitted = libusb_submit_transfer(transfer);
    }
    if (submitted != 0) {
      endWith(LibusbDescriptors::error(submitted, "resubmit transfer"));
      finish();
    }
  }

  void finish() {
    std::lock_guard lock(mutex_);
    --inFlight_;
    idle_.notify_all();
  }

  // Ends reading once and tells the reader why; the other transfers are cancelled.
  void endWith(const UsbError& why) {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    {
      std::lock_guard lock(delivery_);
      if (ended_) return;
      ended_ = true;
      if (auto reader = std::move(reader_)) reader->ended(why);
    }
    for (auto* transfer : transfers_) libusb_cancel_transfer(transfer);
  }

  std::shared_ptr<Context> context_;
  libusb_device_handle* handle_;
  const UsbInterface interface_;
  std::vector<libusb_transfer*> transfers_;
  std::vector<std::vector<std::uint8_t>> buffers_;

  std::mutex mutex_;  // guards the transfers' bookkeeping
  std::condition_variable idle_;
  int inFlight_ = 0;
  bool closing_ = false;
  bool stopped_ = false;

  std::mutex delivery_;  // held while the reader runs, so close() waits for it
  std::shared_ptr<UsbStreamReader> reader_;
  bool ended_ = false;
  int stalls_ = 0;

  std::mutex writing_;  // keeps the handle open for a write under way
};

}  // namespace

// ---- the transport

struct LibusbTransport::State : std::enable_shared_from_this<State> {
  std::mutex mutex;
  std::shared_ptr<Context> newest;  // what listing and opening use
  Notifier hotplug;
  std::map<std::string, SteadyClock::time_point> switchedOn;  // serial: when it was asked to switch
  struct Strings {
    std::string serial;
    std::string name;
  };
  std::map<std::string, Strings> serials;  // by "location@address"
  std::set<std::string> refused;                               // devices whose refusal was logged

  std::function<void()> changeHandler() {
    return [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->notify();
    };
  }

  void notify() { hotplug.notify(); }

  std::shared_ptr<Context> current() {
    std::lock_guard lock(mutex);
    return newest;
  }

  // The serial and product name of an Apple device, read once per enumeration; empty when it
  // cannot be opened.
  Strings stringsOf(libusb_device* device, const libusb_device_descriptor& descriptor, const std::string& key) {
    {
      std::lock_guard lock(mutex);
      if (auto found = serials.find(key); found != serials.end()) return found->second;
    }
    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(device, &handle);
    if (opened != 0) {
      std::lock_guard lock(mutex);
      if (refused.insert(key).second) {
        Log::capture().error(
            "Cannot open the Apple device at {}: {}; install the udev rule (scripts/setup) and plug it again", key,
            libusb_error_name(opened));
      }
      return {};
    }
    auto read = [handle](std::uint8_t index) {
      unsigned char text[256] = {};
      const int length = index == 0 ? 0 : libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
      return length > 0 ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length))
                        : std::string();
    };
    Strings strings{read(descriptor.iSerialNumber), read(descriptor.iProduct)};
    libusb_close(handle);
    if (strings.serial.empty()) return strings;
    std::lock_guard lock(mutex);
    serials[key] = strings;
    return strings;
  }

  struct Found {
    UsbPhone phone;
    libusb_device* device = nullptr;  // referenced
  };

  std::vector<Found> list(Context& context) {
    std::vector<Found> found;
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context.get(), &devices);
    if (count < 0) {
      Log::capture().error("Cannot list USB devices: {}", libusb_error_name(static_cast<int>(count)));
      return found;
    }
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device* device = devices[i];
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(device, &descriptor) != 0) continue;
      if (!UsbAV::isApplePhone(descriptor.idVendor, descriptor.idProduct)) continue;
      UsbPhone phone;
      phone.productID = descriptor.idProduct;
      phone.location = locationOf(device);
      const std::string key = phone.location + "@" + std::to_string(libusb_get_device_address(device));
      auto strings = stringsOf(device, descriptor, key);
      phone.serial = std::move(strings.serial);
      phone.name = std::move(strings.name);
      libusb_config_descriptor* active = nullptr;
      if (libusb_get_active_config_descriptor(device, &active) == 0) {
        phone.activeConfiguration = active->bConfigurationValue;
        libusb_free_config_descriptor(active);
      }
      phone.configurations = configurationsOf(device, descriptor.bNumConfigurations);
      found.push_back({std::move(phone), libusb_ref_device(device)});
    }
    libusb_free_device_list(devices, 1);
    return found;
  }

  static void release(std::vector<Found>& found) {
    for (auto& item : found) libusb_unref_device(item.device);
    found.clear();
  }

  // A phone that was asked to switch on and, some time later, is still not seen with its new
  // configuration: libusb may be holding on to the device as it was; a new context sees it.
  bool shouldReopen(const std::vector<Found>& found) {
    std::lock_guard lock(mutex);
    bool reopen = false;
    const auto now = SteadyClock::now();
    for (auto it = switchedOn.begin(); it != switchedOn.end();) {
      const bool seen = std::any_of(found.begin(), found.end(), [&](const Found& f) {
        return f.phone.serial == it->first && UsbAV::hasStreamInterface(f.phone);
      });
      if (seen) {
        it = switchedOn.erase(it);
      } else if (now - it->second > switchSeenWithin) {
        reopen = true;
        it = switchedOn.erase(it);
      } else {
        ++it;
      }
    }
    return reopen;
  }

  // `used` receives the context the devices belong to.
  std::vector<Found> listAndReopen(std::shared_ptr<Context>* used = nullptr) {
    auto context = current();
    auto found = list(*context);
    if (used != nullptr) *used = context;
    if (!shouldReopen(found)) return found;
    Log::capture().info("USB: a phone's new configuration is not seen; opening libusb again");
    auto fresh = Context::open(changeHandler());
    if (auto* made = std::get_if<std::shared_ptr<Context>>(&fresh)) {
      release(found);
      {
        std::lock_guard lock(mutex);
        newest = *made;
      }
      // The old context lives on with the streams opened on it.
      found = list(**made);
      if (used != nullptr) *used = *made;
    }
    return found;
  }

  // The phone with this serial, opened on `context`; the caller closes the handle.
  std::variant<libusb_device_handle*, UsbError> open(const std::string& serial, std::shared_ptr<Context>& context) {
    if (serial.empty()) return UsbError{UsbError::Kind::notFound, "no serial"};
    auto found = listAndReopen(&context);
    std::variant<libusb_device_handle*, UsbError> result = UsbError{UsbError::Kind::notFound, "no such phone"};
    for (const auto& item : found) {
      if (item.phone.serial != serial) continue;
      libusb_device_handle* handle = nullptr;
      const int opened = libusb_open(item.device, &handle);
      result = opened == 0 ? std::variant<libusb_device_handle*, UsbError>(handle)
                           : LibusbDescriptors::error(opened, "open");
      break;
    }
    release(found);
    return result;
  }
};

std::variant<std::shared_ptr<LibusbTransport>, UsbError> LibusbTransport::create() {
  std::shared_ptr<LibusbTransport> transport(new LibusbTransport());
  transport->state_ = std::make_shared<State>();
  auto context = Context::open(transport->state_->changeHandler());
  if (auto* error = std::get_if<UsbError>(&context)) return *error;
  transport->state_->newest = std::get<std::shared_ptr<Context>>(context);
  return transport;
}

LibusbTransport::~LibusbTransport() {
  std::shared_ptr<Context> context;
  {
    std::lock_guard lock(state_->mutex);
    context = std::move(state_->newest);
  }
  state_->hotplug.clear();
}

std::vector<UsbPhone> LibusbTransport::phones() {
  auto found = state_->listAndReopen();
  std::vector<UsbPhone> phones;
  for (auto& item : found) phones.push_back(item.phone);
  State::release(found);
  return phones;
}

Subscription LibusbTransport::observeHotplug(Executor& executor, std::function<void()> handler) {
  return state_->hotplug.subscribe(executor, std::move(handler));
}

UsbTransport::ControlResult LibusbTransport::control(const std::string& serial, const UsbAV::ControlRequest& request) {
  std::shared_ptr<Context> context;
  auto opened = state_->open(serial, context);
  if (auto* error = std::get_if<UsbError>(&opened)) return *error;
  libusb_device_handle* handle = std::get<libusb_device_handle*>(opened);
  std::vector<std::uint8_t> buffer(request.length);
  const int result = libusb_control_transfer(handle, request.requestType, request.request, request.value,
                                             request.index, buffer.data(), request.length, controlTimeoutMs);
  libusb_close(handle);
  return LibusbDescriptors::controlResult(result, buffer);
}

void LibusbTransport::switchRequested(const std::string& serial, bool on) {
  if (!on) return;
  std::lock_guard lock(state_->mutex);
  state_->switchedOn[serial] = SteadyClock::now();
}

UsbTransport::OpenResult LibusbTransport::openAV(const std::string& serial, UsbOpenOptions options) {
  std::shared_ptr<Context> context;
  auto opened = state_->open(serial, context);
  if (auto* error = std::get_if<UsbError>(&opened)) return *error;
  libusb_device_handle* handle = std::get<libusb_device_handle*>(opened);
  auto fail = [handle](UsbError error) -> OpenResult {
    libusb_close(handle);
    return error;
  };
  libusb_device* device = libusb_get_device(handle);
  libusb_device_descriptor descriptor{};
  libusb_get_device_descriptor(device, &descriptor);
  const auto found = UsbAV::findStreamInterface(configurationsOf(device, descriptor.bNumConfigurations));
  if (!found) return fail({UsbError::Kind::notFound, "no audio/video interface"});

  int active = 0;
  libusb_get_configuration(handle, &active);
  if (active != found->configuration) {
    // Kernel drivers (usbmux's, PTP's, a network driver's) hold the current configuration's
    // interfaces; the configuration cannot change under them.
    libusb_config_descriptor* current = nullptr;
    if (libusb_get_active_config_descriptor(device, &current) == 0) {
      for (int i = 0; i < current->bNumInterfaces; ++i) {
        const int number = current->interface[i].altsetting[0].bInterfaceNumber;
        if (libusb_kernel_driver_active(handle, number) == 1) libusb_detach_kernel_driver(handle, number);
      }
      libusb_free_config_descriptor(current);
    }
    const int set = libusb_set_configuration(handle, found->configuration);
    if (set != 0) return fail(LibusbDescriptors::error(set, "set configuration"));
  }
  const int number = found->interface.number;
  if (libusb_kernel_driver_active(handle, number) == 1) libusb_detach_kernel_driver(handle, number);
  const int claimed = libusb_claim_interface(handle, number);
  if (claimed != 0) return fail(LibusbDescriptors::error(claimed, "claim interface"));
  if (found->interface.alternate != 0) {
    const int alternate = libusb_set_interface_alt_setting(handle, number, found->interface.alternate);
    if (alternate != 0) {
      libusb_release_interface(handle, number);
      return fail(LibusbDescriptors::error(alternate, "alternate setting"));
    }
  }
  // A previous host may have left the endpoints halted.
  libusb_clear_halt(handle, found->interface.bulkIn);
  libusb_clear_halt(handle, found->interface.bulkOut);
  return std::shared_ptr<UsbAVStream>(std::make_shared<LibusbStream>(context, handle, found->interface, options));
}

}  // namespace vantel
