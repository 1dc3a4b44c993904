#include "capture/usb/memory_usb_transport.hpp"

#include <algorithm>

#include "core/runtime/log.hpp"

namespace vantel {
namespace {

// A host gives up on an endpoint that halts again right after its halt was cleared.
constexpr int stallsBeforeGivingUp = 3;

UsbInterface usbmuxInterface(std::uint8_t number) { return {number, 0, 0xFF, 0xFE, 0x02, 0x85, 0x04}; }

}  // namespace

// ---- the open stream

class MemoryUsbPhone::Stream final : public UsbAVStream {
 public:
  Stream(std::weak_ptr<MemoryUsbPhone> phone, std::size_t transferSize)
      : phone_(std::move(phone)), transferSize_(std::max<std::size_t>(transferSize, 1)) {}
  ~Stream() override { close(); }

  void start(std::shared_ptr<UsbStreamReader> reader) override {
    {
      std::lock_guard lock(delivery_);
      if (closed_ || ended_) return;
      reader_ = std::move(reader);
    }
    if (auto phone = phone_.lock()) {
      std::lock_guard lock(phone->mutex_);
      phone->schedulePumpLocked();
    }
  }

  std::optional<UsbError> write(std::span<const std::uint8_t> bytes) override {
    auto phone = phone_.lock();
    {
      std::lock_guard lock(delivery_);
      if (closed_) return UsbError{UsbError::Kind::io, "stream closed"};
    }
    if (!phone) return UsbError{UsbError::Kind::disconnected, "no device"};
    {
      std::lock_guard lock(phone->mutex_);
      if (!phone->plugged_ || phone->streamID_ != this) return UsbError{UsbError::Kind::disconnected, "no device"};
    }
    phone->notifyPhone([copy = std::vector<std::uint8_t>(bytes.begin(), bytes.end())](const MemoryUsbPhoneListener& l) {
      if (l.hostBytes) l.hostBytes(copy);
    });
    return std::nullopt;
  }

  void close() override {
    {
      // Waits for a read being handed over right now.
      std::lock_guard lock(delivery_);
      if (closed_) return;
      closed_ = true;
      reader_.reset();
    }
    auto phone = phone_.lock();
    if (!phone) return;
    bool released = false;
    {
      std::lock_guard lock(phone->mutex_);
      if (phone->streamID_ == this) {
        phone->stream_.reset();
        phone->streamID_ = nullptr;
        phone->pending_.clear();
        released = true;
      }
    }
    if (released) {
      phone->notifyPhone([](const MemoryUsbPhoneListener& l) {
        if (l.closed) l.closed();
      });
    }
  }

  std::size_t transferSize() const { return transferSize_; }
  bool isStarted() {
    std::lock_guard lock(delivery_);
    return reader_ != nullptr;
  }

  enum class Read { bytes, stall };
  void deliver(Read read, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(delivery_);
    if (closed_ || ended_ || !reader_) return;
    if (read == Read::stall) {
      if (++stalls_ >= stallsBeforeGivingUp) return endLocked({UsbError::Kind::stall, "IN endpoint keeps halting"});
      Log::capture().info("USB stream: IN endpoint halted; halt cleared");
      return;
    }
    stalls_ = 0;
    reader_->received(bytes);
  }

  void end(const UsbError& why) {
    std::lock_guard lock(delivery_);
    if (closed_ || ended_ || !reader_) return;
    endLocked(why);
  }

 private:
  void endLocked(const UsbError& why) {
    ended_ = true;
    auto reader = std::move(reader_);
    reader->ended(why);
  }

  std::weak_ptr<MemoryUsbPhone> phone_;
  const std::size_t transferSize_;
  std::mutex delivery_;  // held while a reader call runs, so that close() waits for it
  std::shared_ptr<UsbStreamReader> reader_;
  bool closed_ = false;
  bool ended_ = false;
  int stalls_ = 0;
};

// ---- the phone's end

MemoryUsbPhone::MemoryUsbPhone(std::weak_ptr<MemoryUsbTransport> bus, MemoryUsbPhoneOptions options)
    : bus_(std::move(bus)), options_(std::move(options)), streamMode_(options_.startInStreamMode) {}

MemoryUsbPhone::~MemoryUsbPhone() = default;

void MemoryUsbPhone::attach(Executor& executor, MemoryUsbPhoneListener listener) {
  std::lock_guard lock(mutex_);
  phoneExecutor_ = &executor;
  listener_ = std::make_shared<const MemoryUsbPhoneListener>(std::move(listener));
}

void MemoryUsbPhone::detach() {
  std::lock_guard lock(mutex_);
  phoneExecutor_ = nullptr;
  listener_.reset();
}

void MemoryUsbPhone::notifyPhone(std::function<void(const MemoryUsbPhoneListener&)> call) {
  std::lock_guard lock(mutex_);
  if (phoneExecutor_ == nullptr || !listener_) return;
  phoneExecutor_->post([listener = listener_, call = std::move(call)] { call(*listener); });
}

void MemoryUsbPhone::send(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (!plugged_ || streamID_ == nullptr) return;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  schedulePumpLocked();
}

void MemoryUsbPhone::splitReads(std::vector<std::size_t> sizes) {
  std::lock_guard lock(mutex_);
  std::erase(sizes, 0);
  splits_ = std::move(sizes);
  nextSplit_ = 0;
}

void MemoryUsbPhone::insertZeroLengthReads(bool on) {
  std::lock_guard lock(mutex_);
  zeroLengthReads_ = on;
  zeroLengthDue_ = true;
}

void MemoryUsbPhone::stallReads(int count) {
  std::lock_guard lock(mutex_);
  stalls_ = std::max(count, 0);
  schedulePumpLocked();
}

void MemoryUsbPhone::unplug() {
  std::shared_ptr<Stream> stream;
  {
    std::lock_guard lock(mutex_);
    if (!plugged_) return;
    plugged_ = false;
    stream = stream_.lock();
    stream_.reset();
    streamID_ = nullptr;
    pending_.clear();
  }
  auto bus = bus_.lock();
  if (!bus) return;
  if (stream) bus->bus_.post([stream] { stream->end({UsbError::Kind::disconnected, "device left the bus"}); });
  bus->notifyHotplug();
}

void MemoryUsbPhone::plug() {
  {
    std::lock_guard lock(mutex_);
    if (plugged_) return;
    plugged_ = true;
    streamMode_ = false;
    activeConfiguration_ = 1;
  }
  if (auto bus = bus_.lock()) bus->notifyHotplug();
}

void MemoryUsbPhone::answerModeRequests(MemoryUsbModeAnswers answers) {
  std::lock_guard lock(mutex_);
  modeAnswers_ = answers;
}

std::vector<std::array<std::uint8_t, 8>> MemoryUsbPhone::controlRequests() const {
  std::lock_guard lock(mutex_);
  return controlRequests_;
}

bool MemoryUsbPhone::isPlugged() const {
  std::lock_guard lock(mutex_);
  return plugged_;
}

bool MemoryUsbPhone::inStreamMode() const {
  std::lock_guard lock(mutex_);
  return streamMode_;
}

bool MemoryUsbPhone::isOpen() const {
  std::lock_guard lock(mutex_);
  return streamID_ != nullptr;
}

std::size_t MemoryUsbPhone::pendingBytes() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

UsbPhone MemoryUsbPhone::describeLocked() const {
  UsbPhone phone{options_.serial, options_.productID, "iPhone", "1-" + options_.serial.substr(0, 4),
                 activeConfiguration_, {}};
  // Four normal configurations, each with the usbmux interface (the first with PTP too).
  phone.configurations.push_back({1, {{0, 0, 0x06, 0x01, 0x01, 0x81, 0x02}, usbmuxInterface(1)}});
  for (std::uint8_t value = 2; value <= 4; ++value) phone.configurations.push_back({value, {usbmuxInterface(0)}});
  if (streamMode_) {
    // The stream interface is not the first vendor interface of its configuration.
    phone.configurations.push_back(
        {options_.streamConfiguration, {usbmuxInterface(0), {1, 0, 0xFF, 0x2A, 0xFF, 0x86, 0x05}}});
  }
  return phone;
}

void MemoryUsbPhone::schedulePumpLocked() {
  if (pumpScheduled_ || streamID_ == nullptr) return;
  auto bus = bus_.lock();
  if (!bus) return;
  pumpScheduled_ = true;
  bus->bus_.post([weak = self_] {
    if (auto phone = weak.lock()) phone->pump();
  });
}

// One read per job, as one completed transfer is one callback on a real stack.
void MemoryUsbPhone::pump() {
  std::shared_ptr<Stream> stream;
  Stream::Read read = Stream::Read::bytes;
  std::vector<std::uint8_t> bytes;
  {
    std::lock_guard lock(mutex_);
    pumpScheduled_ = false;
    stream = stream_.lock();
    if (!stream || !stream->isStarted()) return;
    if (stalls_ > 0) {
      --stalls_;
      read = Stream::Read::stall;
    } else if (pending_.empty()) {
      return;
    } else if (zeroLengthReads_ && zeroLengthDue_) {
      zeroLengthDue_ = false;
    } else {
      std::size_t size = std::min(pending_.size(), stream->transferSize());
      if (!splits_.empty()) {
        size = std::min(size, splits_[nextSplit_]);
        nextSplit_ = (nextSplit_ + 1) % splits_.size();
      }
      bytes.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
      zeroLengthDue_ = true;
    }
    if (stalls_ > 0 || !pending_.empty()) schedulePumpLocked();
  }
  stream->deliver(read, bytes);
}

// ---- the bus

std::shared_ptr<MemoryUsbTransport> MemoryUsbTransport::create(Executor& bus) {
  return std::shared_ptr<MemoryUsbTransport>(new MemoryUsbTransport(bus));
}

std::shared_ptr<MemoryUsbPhone> MemoryUsbTransport::plug(MemoryUsbPhoneOptions options) {
  std::shared_ptr<MemoryUsbPhone> phone(new MemoryUsbPhone(weak_from_this(), std::move(options)));
  phone->self_ = phone;
  {
    std::lock_guard lock(mutex_);
    phones_.push_back(phone);
  }
  notifyHotplug();
  return phone;
}

std::shared_ptr<MemoryUsbPhone> MemoryUsbTransport::find(const std::string& serial) const {
  std::lock_guard lock(mutex_);
  for (const auto& phone : phones_) {
    if (phone->serial() == serial && phone->isPlugged()) return phone;
  }
  return nullptr;
}

std::vector<UsbPhone> MemoryUsbTransport::phones() {
  std::vector<std::shared_ptr<MemoryUsbPhone>> all;
  {
    std::lock_guard lock(mutex_);
    all = phones_;
  }
  std::vector<UsbPhone> listed;
  for (const auto& phone : all) {
    std::lock_guard lock(phone->mutex_);
    if (phone->plugged_) listed.push_back(phone->describeLocked());
  }
  return listed;
}

Subscription MemoryUsbTransport::observeHotplug(Executor& executor, std::function<void()> handler) {
  return hotplug_.subscribe(executor, std::move(handler));
}

void MemoryUsbTransport::notifyHotplug() { hotplug_.notify(); }

UsbTransport::ControlResult MemoryUsbTransport::control(const std::string& serial,
                                                        const UsbAV::ControlRequest& request) {
  auto phone = find(serial);
  if (!phone) return UsbError{UsbError::Kind::notFound, "no such device"};
  MemoryUsbModeAnswers answers;
  bool inStreamMode = false;
  {
    std::lock_guard lock(phone->mutex_);
    phone->controlRequests_.push_back(UsbAV::setupPacket(request));
    answers = phone->modeAnswers_;
    inStreamMode = phone->streamMode_;
  }
  const UsbError stall{UsbError::Kind::stall, "control request: LIBUSB_ERROR_PIPE"};
  if (request == UsbAV::getMode) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(inStreamMode ? 5 : 3), 3, 3, 0};
  }
  for (const bool on : {true, false}) {
    if (request == UsbAV::setModeIn(on)) {
      if (!answers.inForm) return stall;
      if (answers.answer == UsbAV::modeAccepted) {
        {
          std::lock_guard lock(mutex_);
          ++switches_;
        }
        reenumerate(phone, answers.switches ? on : inStreamMode);
        if (answers.leavesBeforeAnswering) {
          return UsbError{UsbError::Kind::disconnected, "control request: LIBUSB_ERROR_NO_DEVICE"};
        }
      }
      return std::vector<std::uint8_t>{answers.answer};
    }
    if (request == UsbAV::setModeOut(on)) {
      if (!answers.outForm) return stall;
      {
        std::lock_guard lock(mutex_);
        ++switches_;
      }
      reenumerate(phone, answers.switches ? on : inStreamMode);
      return std::vector<std::uint8_t>{};
    }
  }
  // Requests a phone does not know are stalled.
  return stall;
}

void MemoryUsbTransport::reenumerate(const std::shared_ptr<MemoryUsbPhone>& phone, bool streamMode) {
  std::shared_ptr<MemoryUsbPhone::Stream> stream;
  {
    std::lock_guard lock(phone->mutex_);
    phone->streamMode_ = streamMode;
    phone->activeConfiguration_ = 1;
    stream = phone->stream_.lock();
    phone->stream_.reset();
    phone->streamID_ = nullptr;
    phone->pending_.clear();
  }
  // The phone leaves the bus and comes back with its new set of configurations. It hears of
  // the switch before anyone hears of its return: a host that opens it at once must not have
  // its new stream taken for the old one.
  if (stream) bus_.post([stream] { stream->end({UsbError::Kind::disconnected, "device re-enumerated"}); });
  phone->notifyPhone([streamMode](const MemoryUsbPhoneListener& l) {
    if (l.modeSwitched) l.modeSwitched(streamMode);
  });
  notifyHotplug();
  notifyHotplug();
}

UsbTransport::OpenResult MemoryUsbTransport::openAV(const std::string& serial, UsbOpenOptions options) {
  auto phone = find(serial);
  if (!phone) return UsbError{UsbError::Kind::notFound, "no such device"};
  std::shared_ptr<MemoryUsbPhone::Stream> stream;
  {
    std::lock_guard lock(phone->mutex_);
    const auto found = UsbAV::findStreamInterface(phone->describeLocked().configurations);
    if (!found) return UsbError{UsbError::Kind::notFound, "no audio/video interface"};
    if (phone->streamID_ != nullptr) return UsbError{UsbError::Kind::busy, "interface already claimed"};
    phone->activeConfiguration_ = found->configuration;
    stream = std::make_shared<MemoryUsbPhone::Stream>(phone, options.transferSize);
    phone->stream_ = stream;
    phone->streamID_ = stream.get();
    phone->pending_.clear();
    phone->zeroLengthDue_ = true;
  }
  phone->notifyPhone([](const MemoryUsbPhoneListener& l) {
    if (l.opened) l.opened();
  });
  return std::shared_ptr<UsbAVStream>(stream);
}

int MemoryUsbTransport::switchCount() const {
  std::lock_guard lock(mutex_);
  return switches_;
}

}  // namespace vantel
