#include "capture/usb/mp4_recorder.hpp"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <initializer_list>
#include <mutex>

#include "core/runtime/log.hpp"

namespace vantel {
namespace {

// Pictures are placed at least this far apart: the file's clock counts tenths of milliseconds,
// and pictures that share one tick are lost to players.
constexpr std::int64_t minimumStep = 1'000'000;

std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The errno behind a file sink's failure, as far as GStreamer tells it.
int systemErrorOf(const GError* error) {
  if (error == nullptr || error->domain != GST_RESOURCE_ERROR) return 0;
  switch (error->code) {
    case GST_RESOURCE_ERROR_NO_SPACE_LEFT:
      return ENOSPC;
    case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
      return EACCES;
    case GST_RESOURCE_ERROR_NOT_FOUND:
      return ENOENT;
    case GST_RESOURCE_ERROR_OPEN_WRITE:
    case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
    case GST_RESOURCE_ERROR_WRITE:
    case GST_RESOURCE_ERROR_CLOSE:
    case GST_RESOURCE_ERROR_SEEK:
    case GST_RESOURCE_ERROR_SYNC:
      return EIO;
    default:
      return 0;
  }
}

// Hardware encoders first (they cost the processor nothing), in the order they are likely to
// be right; x264 always opens.
constexpr const char* hardwareEncoders[] = {"vah264enc", "vah264lpenc", "vaapih264enc", "nvh264enc", "v4l2h264enc"};

GstElement* openEncoder(std::string& name) {
  for (const char* factory : hardwareEncoders) {
    GstElement* encoder = gst_element_factory_make(factory, nullptr);
    if (encoder == nullptr) continue;
    // Listed is not working: the device behind it must open.
    if (gst_element_set_state(encoder, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS) {
      gst_element_set_state(encoder, GST_STATE_NULL);
      name = factory;
      return encoder;
    }
    gst_element_set_state(encoder, GST_STATE_NULL);
    gst_object_unref(gst_object_ref_sink(encoder));
  }
  GstElement* encoder = gst_element_factory_make("x264enc", nullptr);
  if (encoder == nullptr) return nullptr;
  // "superfast" keeps 1080p at 60 pictures a second on a few cores; zero latency keeps the
  // encoder from holding pictures back, so that a cut file loses little.
  gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "superfast");
  gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
  g_object_set(encoder, "key-int-max", 120u, "bitrate", 12000u, nullptr);
  name = "x264enc";
  return encoder;
}

// Whether every element was made; when one was not, the others are released.
bool allMade(std::initializer_list<GstElement*> elements) {
  if (std::ranges::none_of(elements, [](GstElement* e) { return e == nullptr; })) return true;
  for (GstElement* e : elements) {
    if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
  }
  return false;
}

GstVideoFormat videoFormatOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::bgra:
      return GST_VIDEO_FORMAT_BGRx;
    case PixelFormat::nv12:
      return GST_VIDEO_FORMAT_NV12;
    case PixelFormat::i420:
      return GST_VIDEO_FORMAT_I420;
    case PixelFormat::yuy2:
      return GST_VIDEO_FORMAT_YUY2;
    case PixelFormat::uyvy:
      return GST_VIDEO_FORMAT_UYVY;
  }
  return GST_VIDEO_FORMAT_UNKNOWN;
}

std::size_t planeCount(PixelFormat format) {
  switch (format) {
    case PixelFormat::nv12:
      return 2;
    case PixelFormat::i420:
      return 3;
    default:
      return 1;
  }
}

}  // namespace

struct Mp4Recorder::Pipeline {
  GstElement* pipeline = nullptr;
  GstElement* video = nullptr;
  GstElement* sound = nullptr;
  GstElement* mux = nullptr;  // the bin holds it
  GstVideoFormat rawFormat = GST_VIDEO_FORMAT_UNKNOWN;

  // What the bus said, kept by its handler: no main loop reads it.
  std::mutex mutex;
  std::condition_variable changed;
  bool endOfStream = false;
  std::optional<std::string> error;
  int systemError = 0;

  ~Pipeline() {
    if (pipeline == nullptr) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    if (video != nullptr) gst_object_unref(video);
    if (sound != nullptr) gst_object_unref(sound);
    gst_object_unref(pipeline);
  }

  static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Pipeline*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      std::lock_guard lock(self->mutex);
      if (!self->error) {
        self->error = error->message;
        self->systemError = systemErrorOf(error);
        Log::capture().error("MP4 recording failed: {}", error->message);
      }
      g_error_free(error);
      self->changed.notify_all();
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
      std::lock_guard lock(self->mutex);
      self->endOfStream = true;
      self->changed.notify_all();
    }
    // Dropping a message is taking it: it holds its element, and so the whole pipeline.
    gst_message_unref(message);
    return GST_BUS_DROP;
  }

  bool failed() {
    std::lock_guard lock(mutex);
    return error.has_value();
  }
};

std::variant<std::unique_ptr<Mp4Recorder>, std::string> Mp4Recorder::create(const std::string& path,
                                                                            Mp4RecorderOptions options) {
  GError* error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "GStreamer indisponible";
    if (error != nullptr) g_error_free(error);
    return text;
  }
  for (const char* name : {"appsrc", "h264parse", "mp4mux", "filesink"}) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory == nullptr) return std::string("l'élément GStreamer ") + name + " manque";
    gst_object_unref(factory);
  }
  std::unique_ptr<Mp4Recorder> recorder(new Mp4Recorder());
  recorder->options_ = options;
  recorder->pipeline_ = std::make_unique<Pipeline>();
  auto& p = *recorder->pipeline_;
  p.pipeline = gst_pipeline_new("vtl-record");
  GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
  GstElement* file = gst_element_factory_make("filesink", nullptr);
  gst_bin_add_many(GST_BIN(p.pipeline), mux, file, nullptr);
  p.mux = mux;
  g_object_set(file, "location", path.c_str(), nullptr);
  if (options.fragmented) {
    g_object_set(mux, "fragment-duration", 1000u, nullptr);
    // Each fragment goes to the disk whole as the muxer ends it, not when a buffer fills.
    gst_util_set_object_arg(G_OBJECT(file), "buffer-mode", "unbuffered");
  }
  gst_element_link(mux, file);
  GstBus* bus = gst_element_get_bus(p.pipeline);
  gst_bus_set_sync_handler(bus, &Pipeline::onMessage, &p, nullptr);
  gst_object_unref(bus);
  if (options.sound) {
    const auto& sound = *options.sound;
    if (sound.sampleRate < 8000 || sound.sampleRate > 192000 || sound.channels < 1 || sound.channels > 8) {
      return std::string("le son est dans un format inutilisable");
    }
    GstElement* source = gst_element_factory_make("appsrc", "sound");
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* encoder = gst_element_factory_make("avenc_aac", nullptr);
    if (encoder == nullptr) encoder = gst_element_factory_make("voaacenc", nullptr);
    GstElement* parse = gst_element_factory_make("aacparse", nullptr);
    if (!allMade({source, convert, resample, encoder, parse})) return std::string("l'encodeur AAC du son manque");
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                        "interleaved", "rate", G_TYPE_INT, static_cast<int>(sound.sampleRate),
                                        "channels", G_TYPE_INT, static_cast<int>(sound.channels), nullptr);
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(p.pipeline), source, convert, resample, encoder, parse, nullptr);
    if (!gst_element_link_many(source, convert, resample, encoder, parse, mux, nullptr)) {
      return std::string("le son de l'enregistrement ne se monte pas");
    }
    p.sound = GST_ELEMENT(gst_object_ref(source));
  }
  return recorder;
}

Mp4Recorder::~Mp4Recorder() = default;

int Mp4Recorder::systemError() const {
  std::lock_guard lock(pipeline_->mutex);
  return pipeline_->systemError;
}

std::optional<std::string> Mp4Recorder::play() {
  auto& p = *pipeline_;
  GstElement* source = gst_bin_get_by_name(GST_BIN(p.pipeline), "video");
  g_object_set(source, "format", GST_FORMAT_TIME, "block", options_.live ? FALSE : TRUE, "max-bytes",
               static_cast<guint64>(options_.queueBytes), nullptr);
  p.video = source;
  if (gst_element_set_state(p.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE || p.failed()) {
    ended_ = true;
    return std::string("le fichier MP4 ne s'ouvre pas en écriture");
  }
  started_ = true;
  return std::nullopt;
}

std::optional<std::string> Mp4Recorder::setFormat(const H264Format& format) {
  if (auto refusal = H264Stream::refusal(format)) return refusal;
  if (format_ == format) return std::nullopt;
  if (started_) {
    ended_ = true;
    return std::string("l'iPhone a tourné : l'enregistrement s'arrête à sa première orientation");
  }
  auto& p = *pipeline_;
  GstElement* source = gst_element_factory_make("appsrc", "video");
  GstElement* parse = gst_element_factory_make("h264parse", nullptr);
  gst_bin_add_many(GST_BIN(p.pipeline), source, parse, nullptr);
  if (!gst_element_link_many(source, parse, p.mux, nullptr)) {
    ended_ = true;
    return std::string("l'enregistrement MP4 ne se monte pas");
  }
  GstBuffer* codecData = gst_buffer_new_memdup(format.avcC.data(), format.avcC.size());
  GstCaps* caps = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc", "alignment",
                                      G_TYPE_STRING, "au", "codec_data", GST_TYPE_BUFFER, codecData, "width",
                                      G_TYPE_INT, format.width, "height", G_TYPE_INT, format.height, "framerate",
                                      GST_TYPE_FRACTION, 0, 1, nullptr);
  gst_buffer_unref(codecData);
  gst_app_src_set_caps(GST_APP_SRC(source), caps);
  gst_caps_unref(caps);
  format_ = format;
  lengthSize_ = H264Stream::lengthSize(format.avcC);
  return play();
}

std::optional<std::string> Mp4Recorder::setRawFormat(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return std::string("image sans taille");
  if (rawWidth_ == width && rawHeight_ == height) return std::nullopt;
  if (started_) {
    ended_ = true;
    return std::string("la taille de l'image a changé");
  }
  auto& p = *pipeline_;
  GstElement* source = gst_element_factory_make("appsrc", "video");
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* encoder = openEncoder(encoder_);
  GstElement* parse = gst_element_factory_make("h264parse", nullptr);
  if (!allMade({source, convert, encoder, parse})) {
    ended_ = true;
    return std::string("aucun encodeur H.264 ne s'ouvre");
  }
  gst_bin_add_many(GST_BIN(p.pipeline), source, convert, encoder, parse, nullptr);
  GstCaps* h264 = gst_caps_new_simple("video/x-h264", "profile", G_TYPE_STRING, "high", nullptr);
  const bool linked = gst_element_link_many(source, convert, encoder, nullptr) &&
                      (gst_element_link_filtered(encoder, parse, h264) || gst_element_link(encoder, parse)) &&
                      gst_element_link(parse, p.mux);
  gst_caps_unref(h264);
  if (!linked) {
    ended_ = true;
    return std::string("l'encodage H.264 ne se monte pas");
  }
  rawWidth_ = width;
  rawHeight_ = height;
  Log::capture().info("Recording {} x {} pictures through {}", width, height, encoder_);
  return play();
}

std::int64_t Mp4Recorder::arrival() {
  const std::int64_t now = steadyNanoseconds();
  if (firstArrival_ < 0) firstArrival_ = now;
  return now - firstArrival_;
}

bool Mp4Recorder::noteFailure() {
  if (pipeline_->failed()) ended_ = true;
  return ended_;
}

// Whether `bytes` more fit the queue in front of the muxer; a live recorder that finds it full
// drops the picture and waits for a key frame.
bool Mp4Recorder::fits(std::size_t bytes) {
  if (!options_.live) return true;
  const guint64 level = gst_app_src_get_current_level_bytes(GST_APP_SRC(pipeline_->video));
  if (level + bytes <= options_.queueBytes) return true;
  ++dropped_;
  awaitingKeyFrame_ = true;
  return false;
}

bool Mp4Recorder::write(std::span<const std::uint8_t> accessUnit, std::optional<std::int64_t> presentation) {
  if (!format_ || ended_ || noteFailure()) return false;
  if (!H264Stream::isWellFormed(accessUnit, lengthSize_)) return true;  // dropped, the file goes on
  if (awaitingKeyFrame_) {
    if (!H264Stream::picturesOf(accessUnit, lengthSize_).keyFrame) {
      ++dropped_;
      return true;
    }
  }
  if (!fits(accessUnit.size())) return true;
  awaitingKeyFrame_ = false;
  // The file's times only go forward, whatever the clock said.
  const std::int64_t time = std::max(presentation ? *presentation : arrival(), lastTime_ + minimumStep);
  if (firstArrival_ < 0) firstArrival_ = steadyNanoseconds() - time;
  lastTime_ = time;
  padSound(time);
  GstBuffer* buffer = gst_buffer_new_memdup(accessUnit.data(), accessUnit.size());
  GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(time);
  GST_BUFFER_DTS(buffer) = static_cast<GstClockTime>(time);
  if (gst_app_src_push_buffer(GST_APP_SRC(pipeline_->video), buffer) != GST_FLOW_OK) {
    ended_ = true;
    return false;
  }
  ++written_;
  return true;
}

bool Mp4Recorder::writeFrame(const std::shared_ptr<const Frame>& frame) {
  if (rawWidth_ == 0 || ended_ || noteFailure()) return false;
  if (!frame || frame->width() != rawWidth_ || frame->height() != rawHeight_) return true;
  auto& p = *pipeline_;
  const GstVideoFormat format = videoFormatOf(frame->format());
  if (format != p.rawFormat) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, format, static_cast<guint>(rawWidth_), static_cast<guint>(rawHeight_));
    info.fps_n = 0;
    info.fps_d = 1;
    GstCaps* caps = gst_video_info_to_caps(&info);
    gst_app_src_set_caps(GST_APP_SRC(p.video), caps);
    gst_caps_unref(caps);
    p.rawFormat = format;
  }
  // The planes are handed over as they are; the frame lives until the encoder is done with them.
  GstBuffer* buffer = gst_buffer_new();
  gsize offsets[GST_VIDEO_MAX_PLANES] = {};
  gint strides[GST_VIDEO_MAX_PLANES] = {};
  gsize total = 0;
  const std::size_t planes = planeCount(frame->format());
  for (std::size_t i = 0; i < planes; ++i) {
    const FramePlane& plane = frame->plane(i);
    auto* holder = new std::shared_ptr<const Frame>(frame);
    gst_buffer_append_memory(
        buffer, gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(plane.data()), plane.size(),
                                       0, plane.size(), holder,
                                       [](gpointer data) { delete static_cast<std::shared_ptr<const Frame>*>(data); }));
    offsets[i] = total;
    strides[i] = static_cast<gint>(plane.bytesPerRow);
    total += plane.size();
  }
  gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, format, static_cast<guint>(rawWidth_),
                                 static_cast<guint>(rawHeight_), static_cast<guint>(planes), offsets, strides);
  if (!fits(total)) {
    gst_buffer_unref(buffer);
    return true;
  }
  const std::int64_t time = std::max(arrival(), lastTime_ + minimumStep);
  lastTime_ = time;
  padSound(time);
  GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(time);
  if (gst_app_src_push_buffer(GST_APP_SRC(p.video), buffer) != GST_FLOW_OK) {
    ended_ = true;
    return false;
  }
  ++written_;
  return true;
}

bool Mp4Recorder::writeSound(std::span<const std::uint8_t> lpcm) {
  if (!pipeline_->sound || !started_ || ended_ || noteFailure()) return !ended_;
  if (written_ == 0 || lpcm.empty()) return true;
  const auto& sound = *options_.sound;
  const std::uint64_t frames = lpcm.size() / (2u * sound.channels);
  if (frames == 0) return true;
  if (options_.live && gst_app_src_get_current_level_bytes(GST_APP_SRC(pipeline_->sound)) > (1u << 20)) return true;
  if (soundStart_ < 0) soundStart_ = arrival();
  return pushSound(lpcm, frames);
}

// The muxer interleaves the tracks and waits for each: when the sound stops coming (the phone
// went quiet, or never sent any), silence stands in for it so that the pictures go on being
// written.
void Mp4Recorder::padSound(std::int64_t videoTime) {
  if (pipeline_->sound == nullptr) return;
  constexpr std::int64_t slack = 500'000'000;
  const auto& sound = *options_.sound;
  if (soundStart_ < 0) {
    if (videoTime < slack) return;
    soundStart_ = 0;
  }
  const std::int64_t soundTime =
      soundStart_ + static_cast<std::int64_t>(static_cast<double>(soundFrames_) * 1e9 / sound.sampleRate);
  if (videoTime - soundTime < slack) return;
  const auto frames = static_cast<std::uint64_t>(static_cast<double>(videoTime - soundTime) * sound.sampleRate / 1e9);
  const std::vector<std::uint8_t> silence(frames * 2u * sound.channels, 0);
  pushSound(silence, frames);
}

bool Mp4Recorder::pushSound(std::span<const std::uint8_t> lpcm, std::uint64_t frames) {
  const auto& sound = *options_.sound;
  const auto at = [&](std::uint64_t frame) {
    return soundStart_ + static_cast<std::int64_t>(static_cast<double>(frame) * 1e9 / sound.sampleRate);
  };
  GstBuffer* buffer = gst_buffer_new_memdup(lpcm.data(), frames * 2u * sound.channels);
  GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(at(soundFrames_));
  GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(at(soundFrames_ + frames) - at(soundFrames_));
  soundFrames_ += frames;
  return gst_app_src_push_buffer(GST_APP_SRC(pipeline_->sound), buffer) == GST_FLOW_OK;
}

std::optional<std::string> Mp4Recorder::finish() {
  if (!started_) {
    ended_ = true;
    return std::string("aucune image reçue");
  }
  ended_ = true;
  auto& p = *pipeline_;
  gst_app_src_end_of_stream(GST_APP_SRC(p.video));
  if (p.sound != nullptr) gst_app_src_end_of_stream(GST_APP_SRC(p.sound));
  // The muxer writes its index when the end of the stream reaches it.
  std::optional<std::string> failure;
  {
    std::unique_lock lock(p.mutex);
    if (!p.changed.wait_for(lock, std::chrono::seconds(30), [&] { return p.endOfStream || p.error; })) {
      failure = "le fichier MP4 n'a pas pu être terminé";
    } else if (p.error) {
      failure = "l'écriture du MP4 a échoué : " + *p.error;
    }
  }
  gst_element_set_state(p.pipeline, GST_STATE_NULL);
  if (written_ == 0 && !failure) failure = "aucune image reçue";
  return failure;
}

}  // namespace vantel
