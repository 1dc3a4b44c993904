#include "capture/usb/h264_decoder.hpp"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture/gst/gst_sample_frame.hpp"
#include "capture/usb/h264_color.hpp"
#include "core/runtime/log.hpp"

namespace vantel {

// ---- the stream's rules

namespace H264Stream {
namespace {

constexpr std::int32_t largestSide = 16384;

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool take(std::size_t n) {
    if (bytes.size() - at < n) return false;
    at += n;
    return true;
  }
  std::optional<std::uint32_t> u8() {
    if (at >= bytes.size()) return std::nullopt;
    return bytes[at++];
  }
  std::optional<std::uint32_t> u16() {
    if (bytes.size() - at < 2) return std::nullopt;
    const std::uint32_t value = (std::uint32_t{bytes[at]} << 8) | bytes[at + 1];
    at += 2;
    return value;
  }
};

// Walks `count` parameter sets, each a 16-bit length then its bytes.
bool skipParameterSets(Reader& reader, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto size = reader.u16();
    if (!size || *size == 0 || !reader.take(*size)) return false;
  }
  return true;
}

bool isValidAvcC(std::span<const std::uint8_t> avcC) {
  Reader reader{avcC};
  const auto version = reader.u8();
  if (!version || *version != 1 || !reader.take(3)) return false;
  const auto lengthByte = reader.u8();
  if (!lengthByte || (*lengthByte & 0x3) == 2) return false;  // 3-byte lengths do not exist
  const auto spsCount = reader.u8();
  if (!spsCount || (*spsCount & 0x1F) == 0 || !skipParameterSets(reader, *spsCount & 0x1F)) return false;
  const auto ppsCount = reader.u8();
  return ppsCount && *ppsCount != 0 && skipParameterSets(reader, *ppsCount);
}

}  // namespace

std::string fourCC(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<char>((code >> shift) & 0xFF);
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

std::optional<std::string> refusal(const H264Format& format) {
  if (format.codec != avc1) {
    return "L'iPhone envoie sa vidéo au format « " + fourCC(format.codec) +
           " », que Vantel ne sait pas lire : seul le H.264 (avc1) est pris en charge.";
  }
  if (format.width <= 0 || format.height <= 0 || format.width > largestSide || format.height > largestSide ||
      !isValidAvcC(format.avcC)) {
    return std::string("L'iPhone a décrit sa vidéo d'une façon illisible.");
  }
  return std::nullopt;
}

int lengthSize(std::span<const std::uint8_t> avcC) { return avcC.size() > 4 ? (avcC[4] & 0x3) + 1 : 4; }

bool isWellFormed(std::span<const std::uint8_t> accessUnit, int size) {
  if (accessUnit.empty()) return false;
  std::size_t at = 0;
  const auto prefix = static_cast<std::size_t>(size);
  while (at < accessUnit.size()) {
    if (accessUnit.size() - at < prefix) return false;
    std::size_t length = 0;
    for (std::size_t i = 0; i < prefix; ++i) length = (length << 8) | accessUnit[at + i];
    at += prefix;
    if (length == 0 || accessUnit.size() - at < length) return false;
    at += length;
  }
  return true;
}

Pictures picturesOf(std::span<const std::uint8_t> accessUnit, int size) {
  constexpr int slice = 1, idrSlice = 5;
  Pictures pictures;
  const auto prefix = static_cast<std::size_t>(size);
  for (std::size_t at = 0; accessUnit.size() - at > prefix;) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < prefix; ++i) length = (length << 8) | accessUnit[at + i];
    at += prefix;
    if (length == 0 || accessUnit.size() - at < length) break;
    const int type = accessUnit[at] & 0x1F;
    if (type >= slice && type <= idrSlice) ++pictures.slices;
    if (type == idrSlice) pictures.keyFrame = true;
    at += length;
  }
  return pictures;
}

}  // namespace H264Stream

// ---- the pipeline

namespace {

// Hardware decoders for H.264 that GStreamer ranks as usable.
std::vector<H264Decoder::Candidate> hardwareDecoders() {
  GList* factories = gst_element_factory_list_get_elements(
      GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO | GST_ELEMENT_FACTORY_TYPE_HARDWARE,
      GST_RANK_MARGINAL);
  GstCaps* h264 = gst_caps_from_string("video/x-h264,stream-format=avc,alignment=au");
  GList* usable = gst_element_factory_list_filter(factories, h264, GST_PAD_SINK, FALSE);
  std::vector<H264Decoder::Candidate> found;
  for (GList* item = usable; item != nullptr; item = item->next) {
    auto* feature = GST_PLUGIN_FEATURE(item->data);
    found.push_back({gst_plugin_feature_get_name(feature), static_cast<int>(gst_plugin_feature_get_rank(feature))});
  }
  gst_plugin_feature_list_free(usable);
  gst_plugin_feature_list_free(factories);
  gst_caps_unref(h264);
  return found;
}

// The first decoder of `order` that is there and opens its device (a hardware decoder listed
// on a machine whose driver fails gives way to the next); none when none does.
GstElement* firstThatOpens(const std::vector<std::string>& order, std::string& name) {
  for (const auto& candidate : order) {
    GstElement* element = gst_element_factory_make(candidate.c_str(), nullptr);
    if (element == nullptr) continue;
    gst_object_ref_sink(element);
    if (gst_element_set_state(element, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
      name = candidate;
      return element;
    }
    Log::capture().info("USB video: {} does not open; trying the next decoder", candidate);
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
  }
  return nullptr;
}

constexpr const char* software = "avdec_h264";
constexpr int sliceThreadsOnly = 2;  // avdec_h264's thread-type flags: 1 frame, 2 slice

bool isMonotonicSystemClock(GstClock* clock) {
  if (clock == nullptr || !GST_IS_SYSTEM_CLOCK(clock)) return false;
  GstClockType type = GST_CLOCK_TYPE_REALTIME;
  g_object_get(clock, "clock-type", &type, nullptr);
  return type == GST_CLOCK_TYPE_MONOTONIC;
}

}  // namespace

struct H264Decoder::Pipeline {
  GstElement* pipeline = nullptr;
  GstElement* source = nullptr;  // owned by the pipeline
  GstElement* decoder = nullptr;
  GstElement* sink = nullptr;
  FrameHandler onFrame;
  mutable std::mutex mutex;
  std::optional<std::string> failure;  // guarded by mutex
  FrameColor color{ColorRange::full, ColorMatrix::bt709};  // the stream's, guarded by mutex
  Stats stats;  // guarded by mutex

  ~Pipeline() {
    if (pipeline == nullptr) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);  // joins the streaming threads
    gst_object_unref(pipeline);
  }

  static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto& self = *static_cast<Pipeline*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      Log::capture().error("H.264 decoding failed: {} ({})", error->message, debug != nullptr ? debug : "");
      {
        std::lock_guard lock(self.mutex);
        if (!self.failure) self.failure = error->message;
      }
      g_error_free(error);
      g_free(debug);
    }
    // Dropping a message is taking it: it holds its element, and so the whole pipeline.
    gst_message_unref(message);
    return GST_BUS_DROP;
  }

  static GstFlowReturn onSample(GstAppSink* appsink, gpointer data) {
    auto& self = *static_cast<Pipeline*>(data);
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (sample == nullptr) return GST_FLOW_EOS;
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(appsink));
    const bool monotonic = isMonotonicSystemClock(clock);
    if (clock != nullptr) gst_object_unref(clock);
    FrameColor color;
    {
      std::lock_guard lock(self.mutex);
      color = self.color;
      ++self.stats.decoded;
    }
    // The decoder's caps fall back on a default range when the stream states none; the
    // stream's own parameter set says better (and, silent, means the phone's full range).
    SampleBuffer buffer =
        GstSampleFrame::make(sample, gst_element_get_base_time(GST_ELEMENT(appsink)), monotonic, color);
    gst_sample_unref(sample);
    if (self.onFrame) self.onFrame(std::move(buffer));
    return GST_FLOW_OK;
  }
};

std::variant<std::unique_ptr<H264Decoder>, std::string> H264Decoder::create(FrameHandler onFrame, Options options) {
  GError* error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "GStreamer is unavailable";
    if (error != nullptr) g_error_free(error);
    return text;
  }
  std::unique_ptr<H264Decoder> decoder(new H264Decoder());
  auto pipeline = std::make_unique<Pipeline>();
  pipeline->onFrame = std::move(onFrame);

  std::string decoderName;
  GstElement* chosen =
      firstThatOpens(decoderOrder(options.allowHardware ? hardwareDecoders() : std::vector<Candidate>{}), decoderName);
  if (chosen == nullptr) return std::string("GStreamer element avdec_h264 is missing");
  const char* names[] = {"appsrc", "h264parse", nullptr, "appsink"};
  GstElement* elements[4] = {};
  for (int i = 0; i < 4; ++i) {
    elements[i] = names[i] != nullptr ? gst_element_factory_make(names[i], nullptr) : chosen;
    if (elements[i] == nullptr) {
      for (GstElement* made : elements) {
        if (made != nullptr && made != chosen) gst_object_unref(gst_object_ref_sink(made));
      }
      gst_object_unref(chosen);
      return std::string("GStreamer element ") + names[i] + " is missing";
    }
  }
  gst_element_set_state(chosen, GST_STATE_NULL);  // the pipeline takes it up with the others
  pipeline->pipeline = gst_pipeline_new("vtl-usb-video");
  pipeline->source = elements[0];
  pipeline->decoder = elements[2];
  pipeline->sink = elements[3];
  gst_bin_add_many(GST_BIN(pipeline->pipeline), elements[0], elements[1], elements[2], elements[3], nullptr);
  gst_object_unref(chosen);  // the pipeline holds it now

  // A live source timestamped as buffers arrive: the decoder then skips frame threading
  // too, and a frame's capture time is when its bytes came off the cable.
  g_object_set(elements[0], "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME, "stream-type",
               GST_APP_STREAM_TYPE_STREAM, "max-bytes", static_cast<guint64>(8 * 1024 * 1024), "block", FALSE,
               nullptr);
  if (decoderName == "avdec_h264") {
    // Slice threads only (their number comes with the first picture): frame threads hold
    // the newest picture back until the next one. A picture that needed one the decoder never
    // had is not shown: the last good one stays instead.
    g_object_set(elements[2], "thread-type", sliceThreadsOnly, "max-threads", 1, "output-corrupt", FALSE, nullptr);
  }
  GstCaps* raw = gst_caps_from_string("video/x-raw,format=(string){NV12,I420}");
  g_object_set(elements[3], "caps", raw, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE,
               "emit-signals", FALSE, nullptr);
  gst_caps_unref(raw);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &Pipeline::onSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(elements[3]), &callbacks, pipeline.get(), nullptr);
  if (!gst_element_link_many(elements[0], elements[1], elements[2], elements[3], nullptr)) {
    return "H.264 decoding pipeline does not link (" + decoderName + ")";
  }
  GstBus* bus = gst_element_get_bus(pipeline->pipeline);
  gst_bus_set_sync_handler(bus, &Pipeline::onMessage, pipeline.get(), nullptr);
  gst_object_unref(bus);
  if (gst_element_set_state(pipeline->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    return "H.264 decoding pipeline does not start (" + decoderName + ")";
  }
  Log::capture().info("USB video decodes with {}", decoderName);
  decoder->pipeline_ = std::move(pipeline);
  decoder->decoderName_ = std::move(decoderName);
  decoder->queueLimit_ = std::max<std::size_t>(1, options.queueLimit);
  return decoder;
}

H264Decoder::~H264Decoder() = default;

std::optional<std::string> H264Decoder::setFormat(const H264Format& format) {
  if (auto refused = H264Stream::refusal(format)) return refused;
  if (format_ == format) return std::nullopt;
  GstBuffer* codecData = gst_buffer_new_memdup(format.avcC.data(), format.avcC.size());
  GstCaps* caps = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc", "alignment",
                                      G_TYPE_STRING, "au", "codec_data", GST_TYPE_BUFFER, codecData, "width",
                                      G_TYPE_INT, format.width, "height", G_TYPE_INT, format.height, nullptr);
  gst_buffer_unref(codecData);
  // The new caps travel in order with the buffers: the parser and decoder reconfigure
  // between two pictures, without a new pipeline.
  gst_app_src_set_caps(GST_APP_SRC(pipeline_->source), caps);
  gst_caps_unref(caps);
  {
    std::lock_guard lock(pipeline_->mutex);
    pipeline_->color = H264Color::forStream(format.avcC);
  }
  format_ = format;
  lengthSize_ = H264Stream::lengthSize(format.avcC);
  threadsChosen_ = false;
  return std::nullopt;
}

std::vector<std::string> H264Decoder::decoderOrder(std::vector<Candidate> hardware) {
  std::erase_if(hardware, [](const Candidate& c) { return c.name == software || c.rank <= 0; });
  std::stable_sort(hardware.begin(), hardware.end(), [](const Candidate& a, const Candidate& b) {
    return a.rank != b.rank ? a.rank > b.rank : a.name < b.name;
  });
  std::vector<std::string> order;
  for (const auto& candidate : hardware) {
    if (std::find(order.begin(), order.end(), candidate.name) == order.end()) order.push_back(candidate.name);
  }
  order.push_back(software);
  return order;
}

int H264Decoder::sliceThreadsFor(int slices, int cores) { return std::clamp(slices, 1, std::max(1, cores)); }

void H264Decoder::pictureLost() {
  std::lock_guard lock(pipeline_->mutex);
  auto& stats = pipeline_->stats;
  ++stats.losses;
  if (stats.waitingForKeyFrame) return;
  stats.waitingForKeyFrame = true;
  Log::capture().error("USB video: a picture was lost; the last picture stays until the next key frame");
}

H264Decoder::Stats H264Decoder::stats() const {
  std::lock_guard lock(pipeline_->mutex);
  return pipeline_->stats;
}

bool H264Decoder::decode(std::span<const std::uint8_t> accessUnit) {
  if (!format_ || failure()) return false;
  {
    std::lock_guard lock(pipeline_->mutex);
    ++pipeline_->stats.received;
  }
  if (!H264Stream::isWellFormed(accessUnit, lengthSize_)) {
    Log::capture().info("USB video: dropped a malformed picture of {} bytes", accessUnit.size());
    pictureLost();
    return false;
  }
  const auto pictures = H264Stream::picturesOf(accessUnit, lengthSize_);
  auto* source = GST_APP_SRC(pipeline_->source);
  guint64 queued = 0;
  g_object_get(source, "current-level-buffers", &queued, nullptr);
  {
    std::lock_guard lock(pipeline_->mutex);
    auto& stats = pipeline_->stats;
    stats.mostQueued = std::max(stats.mostQueued, static_cast<std::size_t>(queued));
    if (queued >= queueLimit_ && !stats.waitingForKeyFrame) {
      // Queueing on would only make the picture later and later: what waits is decoded, then
      // nothing until a key frame lets decoding start afresh.
      stats.waitingForKeyFrame = true;
      ++stats.fellBehind;
      Log::capture().error("USB video: decoding cannot keep up with the phone ({} pictures waiting); the last picture "
                           "stays until the next key frame",
                           queued);
    } else if (stats.waitingForKeyFrame && pictures.keyFrame && queued < queueLimit_) {
      stats.waitingForKeyFrame = false;
      Log::capture().info("USB video: a key frame came; decoding again");
    }
    if (stats.waitingForKeyFrame) {
      ++stats.skipped;
      return false;
    }
  }
  // The codec opens with the stream's first picture: its threads are set before it comes.
  if (!threadsChosen_) {
    threadsChosen_ = true;
    if (decoderName_ == software) {
      const auto cores = static_cast<int>(std::thread::hardware_concurrency());
      g_object_set(pipeline_->decoder, "max-threads", sliceThreadsFor(pictures.slices, cores), nullptr);
    }
  }
  GstBuffer* buffer = gst_buffer_new_memdup(accessUnit.data(), accessUnit.size());
  return gst_app_src_push_buffer(source, buffer) == GST_FLOW_OK;
}

std::optional<std::string> H264Decoder::failure() const {
  std::lock_guard lock(pipeline_->mutex);
  return pipeline_->failure;
}

std::variant<std::shared_ptr<const Frame>, std::string> H264Decoder::decodeOne(const H264Format& format,
                                                                             std::span<const std::uint8_t> accessUnit,
                                                                             double seconds) {
  struct Waiting {
    std::mutex mutex;
    std::condition_variable arrived;
    std::shared_ptr<const Frame> frame;
  };
  auto waiting = std::make_shared<Waiting>();
  auto made = create(
      [waiting](SampleBuffer sample) {
        std::lock_guard lock(waiting->mutex);
        if (!waiting->frame && sample.imageBuffer) waiting->frame = std::move(sample.imageBuffer);
        waiting->arrived.notify_all();
      },
      {false});
  if (auto* error = std::get_if<std::string>(&made)) return *error;
  auto& decoder = *std::get<std::unique_ptr<H264Decoder>>(made);
  // A picture that needs others before it would come out as a smear: say so instead.
  g_object_set(decoder.pipeline_->decoder, "output-corrupt", FALSE, nullptr);
  if (auto refusal = decoder.setFormat(format)) return *refusal;
  if (!decoder.decode(accessUnit)) return std::string("l'échantillon n'est pas une image H.264 lisible");
  // The parser holds a picture until it knows it is whole: the end of the stream says so.
  gst_app_src_end_of_stream(GST_APP_SRC(decoder.pipeline_->source));
  // A decoder that gives up says so on its bus, which wakes nobody: look between short waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::unique_lock lock(waiting->mutex);
  while (!waiting->frame && !decoder.failure() && std::chrono::steady_clock::now() < deadline) {
    waiting->arrived.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (waiting->frame) return waiting->frame;
  if (auto failure = decoder.failure()) Log::capture().info("One picture did not decode: {}", *failure);
  return std::string("l'échantillon ne donne aucune image (il faut une image clé)");
}

}  // namespace vantel
