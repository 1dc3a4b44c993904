#include "tools/vantel-usb/av_capture_commands.hpp"

#include <signal.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capture/usb/h264_decoder.hpp"
#include "capture/usb/libusb_transport.hpp"
#include "capture/usb/mp4_recorder.hpp"
#include "capture/usb/usb_phone_stream.hpp"
#include "core/image/frame_renderer.hpp"
#include "core/image/png_encoder.hpp"
#include "core/runtime/thread_queue.hpp"
#include "tools/vantel-usb/av_media_files.hpp"

namespace vantel::AvCaptureCommands {
namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
// A phone takes about a second to come back in its new configuration.
constexpr auto switchWait = std::chrono::seconds(10);

int fail(const std::string& line, int code = exitFailure) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return code;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// Feeds the recorder from the stream's executor, and says when the stream ended on its own.
class RecordingSink final : public UsbPhoneStreamSink {
 public:
  explicit RecordingSink(Mp4Recorder& recorder) : recorder_(recorder) {}

  void videoFormat(const H264Format& format) override {
    if (auto refusal = recorder_.setFormat(format)) end(*refusal);
  }
  void videoSample(std::span<const std::uint8_t> accessUnit) override {
    if (!recorder_.write(accessUnit) && recorder_.picturesWritten() > 0) end({});
  }
  void audioSample(std::span<const std::uint8_t>, double, std::uint32_t) override {}
  void failed(const UsbStreamFailure& failure) override { end(failure.message); }

  // Waits until the time is up, the stream ended, or a signal came.
  std::optional<std::string> waitUntil(std::chrono::steady_clock::time_point deadline, const sigset_t& signals) {
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::unique_lock lock(mutex_);
        if (ended_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) return reason_;
      }
      timespec none{0, 0};
      if (sigtimedwait(&signals, nullptr, &none) > 0) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  void end(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    reason_ = std::move(reason);
    ended_.notify_all();
  }

  Mp4Recorder& recorder_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::optional<std::string> reason_;
};

}  // namespace

int frame(std::span<const std::string_view> args) {
  std::string formatPath, samplePath, outPath;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--format" && hasValue) {
      formatPath = args[++i];
    } else if (args[i] == "--sample" && hasValue) {
      samplePath = args[++i];
    } else if (args[i] == "-o" && hasValue) {
      outPath = args[++i];
    } else {
      return fail("Argument inattendu : " + std::string(args[i]), exitUsage);
    }
  }
  if (formatPath.empty() || samplePath.empty() || outPath.empty()) {
    return fail("Usage : vantel-usb av-frame --format FICHIER_CVRP --sample FICHIER_FEED -o IMAGE.png", exitUsage);
  }
  auto format = AvMediaFiles::readFormat(formatPath);
  if (auto* why = std::get_if<std::string>(&format)) return fail(*why);
  auto picture = AvMediaFiles::readPicture(samplePath);
  if (auto* why = std::get_if<std::string>(&picture)) return fail(*why);
  const auto& sample = std::get<AvMediaFiles::Picture>(picture);
  // A sample that brings its own format (the phone turned) is decoded with it.
  const H264Format& used = sample.format ? *sample.format : std::get<H264Format>(format);
  auto decoded = H264Decoder::decodeOne(used, sample.accessUnit);
  if (auto* why = std::get_if<std::string>(&decoded)) return fail("Décodage impossible : " + *why + ".");
  const auto& image = *std::get<std::shared_ptr<const Frame>>(decoded);
  auto png = PNGEncoder::encode(FrameRenderer::rgb(image));
  if (!png || !writeFile(outPath, *png)) return fail("Écriture impossible de " + outPath + ".");
  std::printf("%s : %d x %d\n", outPath.c_str(), image.width(), image.height());
  return 0;
}

int record(std::span<const std::string_view> args) {
  return record(args, []() -> std::variant<std::shared_ptr<UsbTransport>, std::string> {
    auto made = LibusbTransport::create();
    if (auto* error = std::get_if<UsbError>(&made)) return "USB indisponible : " + error->detail + ".";
    return std::shared_ptr<UsbTransport>(std::get<std::shared_ptr<LibusbTransport>>(made));
  });
}

int record(std::span<const std::string_view> args, const TransportOpener& open) {
  std::optional<double> seconds;
  std::string outPath;
  std::string udid;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--seconds" && hasValue) {
      double value = 0;
      const auto text = args[++i];
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error != std::errc() || end != text.data() + text.size() || !(value > 0) || value > 24 * 3600) {
        return fail("Durée invalide : " + std::string(text), exitUsage);
      }
      seconds = value;
    } else if (args[i] == "--udid" && hasValue) {
      udid = args[++i];
    } else if (outPath.empty() && !args[i].starts_with("-")) {
      outPath = args[i];
    } else {
      return fail("Argument inattendu : " + std::string(args[i]), exitUsage);
    }
  }
  if (!seconds || outPath.empty()) {
    return fail("Usage : vantel-usb av-record --seconds N [--udid SERIE] FICHIER.mp4", exitUsage);
  }

  // Ctrl-C ends the recording early, with a whole file.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto opened = open();
  if (auto* why = std::get_if<std::string>(&opened)) return fail(*why);
  const auto transport = std::get<std::shared_ptr<UsbTransport>>(opened);
  std::optional<UsbPhone> phone;
  for (const auto& candidate : transport->phones()) {
    if (candidate.serial.empty() || (!udid.empty() && candidate.serial != udid)) continue;
    if (phone) return fail("Plusieurs iPhone sont branchés : choisissez-en un avec --udid.");
    phone = candidate;
  }
  if (!phone) {
    return fail(udid.empty() ? "Aucun iPhone branché en USB (ou accès refusé : voir la règle udev dans le README)."
                             : "Aucun iPhone " + udid + " branché en USB.");
  }
  const bool switched = !UsbAV::hasStreamInterface(*phone);
  if (switched) {
    if (auto error = transport->switchMode(phone->serial, true)) {
      return fail("L'iPhone refuse de partager son écran : " + error->detail + ".");
    }
    const auto until = std::chrono::steady_clock::now() + switchWait;
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      for (const auto& candidate : transport->phones()) {
        ready |= candidate.serial == phone->serial && UsbAV::hasStreamInterface(candidate);
      }
    }
    if (!ready) return fail("L'iPhone n'est pas revenu en mode partage d'écran : débranchez-le puis rebranchez-le.");
  }
  // Back to its usual configurations, checked, as the application leaves it.
  auto switchBack = [&] {
    if (switched) transport->switchBack(phone->serial, std::chrono::milliseconds(2500), 3);
  };

  auto recorderMade = Mp4Recorder::create(outPath);
  if (auto* why = std::get_if<std::string>(&recorderMade)) {
    switchBack();
    return fail("Enregistrement impossible : " + *why + ".");
  }
  auto& recorder = *std::get<std::unique_ptr<Mp4Recorder>>(recorderMade);
  ThreadQueue queue("vtl.capture.usb");
  auto sink = std::make_shared<RecordingSink>(recorder);
  auto stream = UsbPhoneStream::create(transport, phone->serial, queue, {}, sink);
  if (auto failure = stream->start()) {
    switchBack();
    return fail(failure->message);
  }
  std::fprintf(stderr, "Enregistrement de %s dans %s…\n", phone->serial.c_str(), outPath.c_str());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                               std::chrono::duration<double>(*seconds));
  const auto ended = sink->waitUntil(deadline, signals);

  std::mutex mutex;
  std::condition_variable stopped;
  bool done = false;
  stream->stop([&] {
    std::lock_guard lock(mutex);
    done = true;
    stopped.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, std::chrono::seconds(5), [&] { return done; });
  }
  queue.flush();
  stream.reset();
  const auto finished = recorder.finish();
  switchBack();
  if (ended) std::fprintf(stderr, "%s\n", ended->c_str());
  if (finished) return fail("Enregistrement inachevé : " + *finished + ".");
  std::printf("%s : %d images\n", outPath.c_str(), recorder.picturesWritten());
  return 0;
}

}  // namespace vantel::AvCaptureCommands
