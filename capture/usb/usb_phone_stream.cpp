#include "capture/usb/usb_phone_stream.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "core/runtime/log.hpp"
#include "core/usbav/av_host_session.hpp"

namespace vantel {

namespace UsbStreamMessages {

std::string openFailure(const UsbError& error) {
  switch (error.kind) {
    case UsbError::Kind::access:
      return "Accès USB à l'iPhone refusé : installez la règle udev de Vantel (scripts/setup), puis rebranchez "
             "l'iPhone.";
    case UsbError::Kind::busy: return "Un autre programme utilise déjà le flux vidéo de l'iPhone.";
    case UsbError::Kind::notFound: return "L'iPhone n'est plus prêt à partager son écran : rebranchez-le.";
    case UsbError::Kind::disconnected: return unplugged;
    case UsbError::Kind::stall:
    case UsbError::Kind::timeout:
    case UsbError::Kind::io: break;
  }
  return "La liaison USB avec l'iPhone ne s'ouvre pas : rebranchez-le.";
}

}  // namespace UsbStreamMessages

namespace {

UsbStreamFailure failureOf(const AvSessionError& error, bool restartInSamePlug, std::optional<UsbError> usb) {
  using Kind = UsbStreamFailure::Kind;
  switch (error.kind) {
    case AvSessionError::Kind::noPing:
      return restartInSamePlug ? UsbStreamFailure{Kind::restartRefused, UsbStreamMessages::restartRefused}
                               : UsbStreamFailure{Kind::noPing, UsbStreamMessages::noPing};
    case AvSessionError::Kind::noHandshake: return {Kind::notTrusted, UsbStreamMessages::notTrusted};
    case AvSessionError::Kind::idle: return {Kind::silent, UsbStreamMessages::silent};
    case AvSessionError::Kind::framing:
    case AvSessionError::Kind::protocol: return {Kind::unreadable, UsbStreamMessages::unreadable};
    case AvSessionError::Kind::transportLost:
      if (usb && usb->kind != UsbError::Kind::disconnected) return {Kind::silent, UsbStreamMessages::silent};
      return {Kind::unplugged, UsbStreamMessages::unplugged};
  }
  return {Kind::unreadable, UsbStreamMessages::unreadable};
}

}  // namespace

struct UsbPhoneStream::Inner : std::enable_shared_from_this<Inner> {
  Inner(std::shared_ptr<UsbTransport> transport_, std::string serial_, Executor& executor_,
        UsbPhoneStreamOptions options_, std::shared_ptr<UsbPhoneStreamSink> sink_)
      : transport(std::move(transport_)),
        serial(std::move(serial_)),
        executor(executor_),
        options(options_),
        sink(std::move(sink_)) {}

  // Hands what the USB thread reads to the executor.
  struct Reader final : UsbStreamReader {
    std::weak_ptr<Inner> inner;
    Executor* executor = nullptr;
    void received(std::span<const std::uint8_t> bytes) override {
      if (bytes.empty()) return;
      executor->post(weakJob(inner, [copy = std::vector<std::uint8_t>(bytes.begin(), bytes.end())](Inner& self) {
        if (self.session) self.session->receive(copy);
      }));
    }
    void ended(const UsbError& why) override {
      executor->post(weakJob(inner, [why](Inner& self) {
        Log::capture().info("USB stream of {} ended: {}", self.serial, why.detail);
        self.usbEnding = why;
        if (self.session) self.session->transportLost();
      }));
    }
  };

  void begin() {
    AvSessionOptions avOptions;
    avOptions.wantAudio = options.wantAudio;
    avOptions.displayWidth = options.displayWidth;
    avOptions.displayHeight = options.displayHeight;
    avOptions.pingTimeout = options.pingTimeout;
    avOptions.handshakeTimeout = options.handshakeTimeout;
    avOptions.idleTimeout = options.idleTimeout;
    avOptions.stopTimeout = options.stopTimeout;
    const std::weak_ptr<Inner> weak = weak_from_this();
    AvHostSession::Callbacks callbacks;
    callbacks.send = [weak](AvBytes bytes) {
      auto self = weak.lock();
      if (!self || !self->usb) return;
      if (auto error = self->usb->write(bytes)) Log::capture().info("USB stream write failed: {}", error->detail);
    };
    callbacks.onEvent = [weak](const AvSessionEvent& event) {
      if (auto self = weak.lock()) self->onEvent(event);
    };
    session = AvHostSession::create(executor, avOptions, std::move(callbacks));
    session->start();
    auto reader = std::make_shared<Reader>();
    reader->inner = weak;
    reader->executor = &executor;
    usb->start(std::move(reader));
  }

  void onEvent(const AvSessionEvent& event) {
    if (const auto* format = std::get_if<AvFormatEvent>(&event)) {
      if (stopping || !format->format.isVideo()) return;
      const AvBytes* avcC = format->format.avcC();
      sink->videoFormat({format->format.codec.code, static_cast<std::int32_t>(format->format.width),
                         static_cast<std::int32_t>(format->format.height), avcC != nullptr ? *avcC : AvBytes{}});
    } else if (const auto* video = std::get_if<AvVideoSampleEvent>(&event)) {
      streamed.store(true);
      if (!stopping) sink->videoSample(video->sample.data);
    } else if (const auto* audio = std::get_if<AvAudioSampleEvent>(&event)) {
      if (!stopping) sink->audioSample(audio->sample.data, audio->format.sampleRate, audio->format.channelsPerFrame);
    } else if (std::holds_alternative<AvVideoLostEvent>(event)) {
      if (!stopping) sink->videoLost();
    } else if (std::holds_alternative<AvStoppedEvent>(event)) {
      if (!stopping) report({UsbStreamFailure::Kind::phoneStopped, UsbStreamMessages::phoneStopped});
      finish();
    } else if (const auto* error = std::get_if<AvErrorEvent>(&event)) {
      Log::capture().info("USB stream of {}: {}", serial, error->error.text);
      if (!stopping) report(failureOf(error->error, options.restartInSamePlug, usbEnding));
      finish();
    }
  }

  void report(const UsbStreamFailure& failure) {
    if (std::exchange(reported, true)) return;
    Log::capture().error("USB stream of {} failed: {}", serial, failure.message);
    sink->failed(failure);
  }

  // The session has closed: the interface goes, and a waiting stop() is told.
  void finish() {
    if (usb) usb->close();
    if (auto then = std::exchange(done, nullptr)) then();
  }

  std::shared_ptr<UsbTransport> transport;
  const std::string serial;
  Executor& executor;
  const UsbPhoneStreamOptions options;
  std::shared_ptr<UsbPhoneStreamSink> sink;
  std::shared_ptr<UsbAVStream> usb;  // set by start(), before anything runs on the executor

  // Executor only.
  std::shared_ptr<AvHostSession> session;
  std::optional<UsbError> usbEnding;
  bool stopping = false;
  bool reported = false;
  std::function<void()> done;

  std::atomic<bool> streamed{false};
};

std::shared_ptr<UsbPhoneStream> UsbPhoneStream::create(std::shared_ptr<UsbTransport> transport, std::string serial,
                                                       Executor& executor, UsbPhoneStreamOptions options,
                                                       std::shared_ptr<UsbPhoneStreamSink> sink) {
  std::shared_ptr<UsbPhoneStream> stream(new UsbPhoneStream());
  stream->inner_ =
      std::make_shared<Inner>(std::move(transport), std::move(serial), executor, options, std::move(sink));
  return stream;
}

UsbPhoneStream::~UsbPhoneStream() {
  // Dropped without stop(): the interface is released all the same.
  if (inner_->usb) inner_->usb->close();
}

std::optional<UsbStreamFailure> UsbPhoneStream::start() {
  if (inner_->usb) return std::nullopt;
  auto opened = inner_->transport->openAV(inner_->serial, inner_->options.open);
  if (const auto* error = std::get_if<UsbError>(&opened)) {
    Log::capture().error("Cannot open the USB stream of {}: {}", inner_->serial, error->detail);
    return UsbStreamFailure{UsbStreamFailure::Kind::open, UsbStreamMessages::openFailure(*error)};
  }
  inner_->usb = std::get<std::shared_ptr<UsbAVStream>>(std::move(opened));
  inner_->executor.post(weakJob(std::weak_ptr<Inner>(inner_), [](Inner& self) { self.begin(); }));
  return std::nullopt;
}

void UsbPhoneStream::stop(std::function<void()> done) {
  inner_->executor.post([inner = inner_, done = std::move(done)]() mutable {
    if (inner->stopping) {
      if (done) done();
      return;
    }
    inner->stopping = true;
    inner->done = std::move(done);
    if (inner->session && inner->session->state() != AvSessionState::closed) {
      inner->session->stop();
      if (inner->session->state() != AvSessionState::closed) return;  // its event will finish
    }
    inner->finish();
  });
}

bool UsbPhoneStream::hasStreamed() const { return inner_->streamed.load(); }

}  // namespace vantel
