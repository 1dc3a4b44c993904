#pragma once
// One phone's audio/video stream, end to end on the host: the USB interface opened through
// the transport, its bytes fed to the host session on one serial executor, the session's
// messages written back, and what it yields (video format and pictures, sound) handed to a
// sink. Every way it can end becomes one French sentence for the user.
//
// Threads: start() and stop() from any thread but the executor's; the sink is called on the
// executor.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "capture/usb/h264_format.hpp"
#include "capture/usb/usb_transport.hpp"
#include "core/runtime/executor.hpp"

namespace vantel {

// Why a stream ended or could not start, with the sentence the user sees.
struct UsbStreamFailure {
  enum class Kind {
    open,          // the interface could not be opened
    noPing,        // the phone never spoke
    restartRefused,  // ... on a second stream in the same plug
    notTrusted,    // PING then nothing: locked phone, or trust not given
    silent,        // the phone stopped mid-stream
    unreadable,    // bytes or format that cannot be read
    unplugged,     // the phone left the bus
    phoneStopped,  // the phone ended the stream itself
  };
  Kind kind = Kind::open;
  std::string message;

  bool operator==(const UsbStreamFailure&) const = default;
};

namespace UsbStreamMessages {
inline constexpr const char* notTrusted = "Déverrouillez l'iPhone et touchez « Se fier »";
inline constexpr const char* restartRefused =
    "L'iPhone refuse de relancer sa vidéo sans être rebranché : débranchez-le puis rebranchez-le.";
inline constexpr const char* noPing =
    "L'iPhone n'a pas ouvert son flux vidéo : débranchez-le puis rebranchez-le.";
inline constexpr const char* silent = "L'iPhone a cessé d'envoyer sa vidéo.";
inline constexpr const char* unreadable = "Le flux vidéo de l'iPhone est illisible.";
inline constexpr const char* unplugged = "L'iPhone a été débranché.";
inline constexpr const char* phoneStopped = "L'iPhone a arrêté d'envoyer sa vidéo.";
// The sentence for an interface that does not open.
std::string openFailure(const UsbError& error);
}  // namespace UsbStreamMessages

class UsbPhoneStreamSink {
 public:
  virtual ~UsbPhoneStreamSink() = default;
  // At the handshake, and again when the phone turns.
  virtual void videoFormat(const H264Format& format) = 0;
  // One picture: length-prefixed NAL units.
  virtual void videoSample(std::span<const std::uint8_t> accessUnit) = 0;
  // Interleaved 16-bit LPCM at the format's rate and channel count.
  virtual void audioSample(std::span<const std::uint8_t> lpcm, double sampleRate, std::uint32_t channels) = 0;
  // A picture was lost on the way (the phone's FEED could not be read and was skipped): the
  // pictures up to the next key frame depend on it. The decoder's cue to hold the last good
  // picture until then.
  virtual void videoLost() {}
  // Once, when the stream ends other than by stop().
  virtual void failed(const UsbStreamFailure& failure) = 0;
};

struct UsbPhoneStreamOptions {
  // Whether the phone's sound is handed to the sink. It is asked for either way (phones are
  // known to stream to hosts that do), so that without it the phone plays its sound nowhere.
  bool wantAudio = false;
  // A stream already ran in this plug: some phones then refuse a new one until replugged.
  bool restartInSamePlug = false;
  std::uint32_t displayWidth = 1920;
  std::uint32_t displayHeight = 1200;
  double pingTimeout = 5.0;
  double handshakeTimeout = 5.0;
  double idleTimeout = 5.0;
  double stopTimeout = 2.0;
  UsbOpenOptions open;
};

class UsbPhoneStream : public std::enable_shared_from_this<UsbPhoneStream> {
 public:
  // `executor` is serial and outlives the stream.
  static std::shared_ptr<UsbPhoneStream> create(std::shared_ptr<UsbTransport> transport, std::string serial,
                                                Executor& executor, UsbPhoneStreamOptions options,
                                                std::shared_ptr<UsbPhoneStreamSink> sink);
  ~UsbPhoneStream();
  UsbPhoneStream(const UsbPhoneStream&) = delete;
  UsbPhoneStream& operator=(const UsbPhoneStream&) = delete;

  // Opens the interface and waits for the phone; the failure when the interface does not
  // open (later failures go to the sink).
  std::optional<UsbStreamFailure> start();
  // Asks the phone to stop; once it has (or its time is up) the interface is closed and
  // `done` runs, on the executor. Nothing reaches the sink after stop().
  void stop(std::function<void()> done);
  // Whether a picture has come.
  bool hasStreamed() const;

 private:
  struct Inner;
  UsbPhoneStream() = default;
  std::shared_ptr<Inner> inner_;
};

}  // namespace vantel
