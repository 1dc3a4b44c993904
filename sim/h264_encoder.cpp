#include "sim/h264_encoder.hpp"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "core/runtime/log.hpp"

namespace vantel {
namespace {

// Far beyond what one frame takes, so that a stuck encoder fails the frame instead of
// hanging the phone.
constexpr GstClockTime pullLimit = 5 * GST_SECOND;
constexpr guint maxKilobitsPerSecond = 400'000;

std::int32_t even(std::int32_t side) { return side + (side & 1); }

// Copies `rows` rows of `source` into `destination`, each `width` bytes of the source padded
// to `codedWidth` by repeating its last `unit` bytes (a pixel, or a Cb/Cr pair), and the
// last source row repeated below it.
void copyPlane(const FramePlane& source, std::int64_t sourceRows, std::int64_t width, std::uint8_t* destination,
               std::int64_t destinationStride, std::int64_t codedRows, std::int64_t codedWidth, std::int64_t unit) {
  const auto copied = std::min<std::int64_t>(width, source.bytesPerRow);
  for (std::int64_t y = 0; y < codedRows; ++y) {
    const std::uint8_t* from = source.row(std::min(y, sourceRows - 1));
    std::uint8_t* to = destination + y * destinationStride;
    std::memcpy(to, from, static_cast<std::size_t>(copied));
    for (std::int64_t x = copied; x < codedWidth; ++x) to[x] = to[x - unit];
  }
}

// The phone's samples carry slices only: x264 also puts a delimiter, the parameter sets and
// its banner in line, but the phone keeps SPS and PPS in the format description, and a host
// that found them in line would not be tested on reading that. Empty when a length is wrong.
std::vector<std::uint8_t> slicesOf(std::span<const std::uint8_t> units) {
  constexpr int firstSlice = 1, lastSlice = 5;
  std::vector<std::uint8_t> slices;
  std::size_t at = 0;
  while (at + 4 <= units.size()) {
    const std::size_t size = static_cast<std::size_t>(units[at]) << 24 | static_cast<std::size_t>(units[at + 1]) << 16 |
                             static_cast<std::size_t>(units[at + 2]) << 8 | units[at + 3];
    if (size == 0 || size > units.size() - at - 4) return {};
    const int type = units[at + 4] & 0x1F;
    if (type >= firstSlice && type <= lastSlice) slices.insert(slices.end(), units.begin() + static_cast<std::ptrdiff_t>(at), units.begin() + static_cast<std::ptrdiff_t>(at + 4 + size));
    at += 4 + size;
  }
  return at == units.size() ? slices : std::vector<std::uint8_t>{};
}

std::string colorimetryOf(FrameColor color) {
  GstVideoColorimetry colorimetry{};
  colorimetry.range = color.range == ColorRange::full ? GST_VIDEO_COLOR_RANGE_0_255 : GST_VIDEO_COLOR_RANGE_16_235;
  colorimetry.matrix = color.matrix == ColorMatrix::bt709 ? GST_VIDEO_COLOR_MATRIX_BT709 : GST_VIDEO_COLOR_MATRIX_BT601;
  colorimetry.transfer = GST_VIDEO_TRANSFER_BT709;
  colorimetry.primaries =
      color.matrix == ColorMatrix::bt709 ? GST_VIDEO_COLOR_PRIMARIES_BT709 : GST_VIDEO_COLOR_PRIMARIES_SMPTE170M;
  gchar* text = gst_video_colorimetry_to_string(&colorimetry);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

}  // namespace

struct H264Encoder::Pipeline {
  GstElement* pipeline = nullptr;
  GstElement* source = nullptr;
  GstElement* sink = nullptr;
  GstVideoInfo info{};
  PixelFormat pixelFormat = PixelFormat::nv12;
  std::int32_t width = 0;   // the frames' own size
  std::int32_t height = 0;
  FrameColor color;

  ~Pipeline() {
    if (pipeline == nullptr) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }

  // The first error the pipeline posted, if any.
  std::string error() const {
    GstBus* bus = gst_element_get_bus(pipeline);
    std::string text;
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      if (error != nullptr) text = error->message;
      g_clear_error(&error);
      gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text.empty() ? "no output" : text;
  }
};

H264Encoder::Created H264Encoder::create(Settings settings) {
  GError* error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    std::string reason = std::string("GStreamer is unavailable: ") + (error != nullptr ? error->message : "");
    g_clear_error(&error);
    return reason;
  }
  GstElementFactory* factory = gst_element_factory_find("x264enc");
  if (factory == nullptr) return std::string("GStreamer's x264enc is missing; install gstreamer1.0-plugins-ugly");
  gst_object_unref(factory);
  return std::unique_ptr<H264Encoder>(new H264Encoder(settings));
}

H264Encoder::H264Encoder(Settings settings) : settings_(settings) {}

H264Encoder::~H264Encoder() = default;

void H264Encoder::restart() {
  pipeline_.reset();
  format_.reset();
}

bool H264Encoder::open(std::int32_t width, std::int32_t height, FrameColor color, PixelFormat pixelFormat) {
  auto pipeline = std::make_unique<Pipeline>();
  pipeline->pixelFormat = pixelFormat;
  pipeline->pipeline = gst_pipeline_new("vtl-sim-encoder");
  pipeline->source = gst_element_factory_make("appsrc", nullptr);
  GstElement* encoder = gst_element_factory_make("x264enc", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  pipeline->sink = gst_element_factory_make("appsink", nullptr);
  if (pipeline->source == nullptr || encoder == nullptr || filter == nullptr || pipeline->sink == nullptr) {
    for (GstElement* element : {pipeline->source, encoder, filter, pipeline->sink}) {
      if (element != nullptr) gst_object_unref(element);
    }
    pipeline->source = pipeline->sink = nullptr;
    Log::capture().error("Virtual phone: the H.264 encoder's elements are missing");
    return false;
  }
  gst_bin_add_many(GST_BIN(pipeline->pipeline), pipeline->source, encoder, filter, pipeline->sink, nullptr);

  const auto rate = static_cast<gint>(settings_.frameRate > 0 ? settings_.frameRate : 60);
  gst_video_info_set_format(&pipeline->info,
                            pipeline->pixelFormat == PixelFormat::i420 ? GST_VIDEO_FORMAT_I420 : GST_VIDEO_FORMAT_NV12,
                            static_cast<guint>(even(width)), static_cast<guint>(even(height)));
  pipeline->info.fps_n = rate;
  pipeline->info.fps_d = 1;
  GstCaps* raw = gst_video_info_to_caps(&pipeline->info);
  gst_caps_set_simple(raw, "colorimetry", G_TYPE_STRING, colorimetryOf(color).c_str(), nullptr);
  g_object_set(pipeline->source, "caps", raw, "format", GST_FORMAT_TIME, "is-live", FALSE, nullptr);
  gst_caps_unref(raw);

  gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
  gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
  gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
  // In this mode x264enc also caps the stream at "bitrate" through its VBV buffer, 2 Mbit/s
  // unless told: a whole new screen then never fits, the pictures starve at the largest
  // quantiser, and what they could not send stays on the host's screen, carried on by every
  // later picture. The cap here is far above any screen's pictures (USB 2 carries 480).
  g_object_set(encoder, "quantizer", static_cast<guint>(std::clamp(settings_.quantizer, 0, 50)), "key-int-max",
               static_cast<guint>(std::max(1, settings_.keyFrameInterval)), "bitrate", maxKilobitsPerSecond, nullptr);
  if (settings_.phoneShaped) {
    // The cheapest preset with what makes the phone's stream High profile and costs its
    // decoder: CABAC, 8x8 transforms, the deblocking filter. One slice a picture: no sliced
    // threads, and a single thread (frame threads would hold pictures back). On one core this
    // is as fast as the plain preset.
    g_object_set(encoder, "sliced-threads", FALSE, "threads", 1u, "cabac", TRUE, "dct8x8", TRUE, "option-string",
                 "deblock=0,0", nullptr);
  } else {
    g_object_set(encoder, "threads", static_cast<guint>(std::max(0, settings_.threads)), nullptr);
  }
  // The phone's own framing: length-prefixed NAL units per access unit, SPS and PPS in avcC.
  GstCaps* coded = gst_caps_from_string("video/x-h264,stream-format=avc,alignment=au");
  g_object_set(filter, "caps", coded, nullptr);
  gst_caps_unref(coded);
  g_object_set(pipeline->sink, "sync", FALSE, "emit-signals", FALSE, nullptr);

  if (!gst_element_link_many(pipeline->source, encoder, filter, pipeline->sink, nullptr) ||
      gst_element_set_state(pipeline->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    Log::capture().error("Virtual phone: the H.264 encoder does not start: {}", pipeline->error());
    return false;
  }
  pipeline->width = width;
  pipeline->height = height;
  pipeline->color = color;
  pipeline_ = std::move(pipeline);
  frames_ = 0;
  return true;
}

std::optional<H264AccessUnit> H264Encoder::encode(const Frame& frame) {
  const PixelFormat pixelFormat = frame.format();
  if (pixelFormat == PixelFormat::bgra || frame.width() <= 0 || frame.height() <= 0) {
    Log::capture().error("Virtual phone: the encoder takes NV12 or I420 frames");
    return std::nullopt;
  }
  if (!pipeline_ || pipeline_->width != frame.width() || pipeline_->height != frame.height() ||
      pipeline_->color != frame.color() || pipeline_->pixelFormat != pixelFormat) {
    restart();
    if (!open(frame.width(), frame.height(), frame.color(), pixelFormat)) return std::nullopt;
  }
  auto& pipeline = *pipeline_;

  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, pipeline.info.size, nullptr);
  GstVideoFrame mapped;
  if (buffer == nullptr || !gst_video_frame_map(&mapped, &pipeline.info, buffer, GST_MAP_WRITE)) {
    if (buffer != nullptr) gst_buffer_unref(buffer);
    Log::capture().error("Virtual phone: no memory for a frame to encode");
    return std::nullopt;
  }
  const std::int64_t width = frame.width(), height = frame.height();
  const std::int64_t codedWidth = even(frame.width()), codedHeight = even(frame.height());
  const auto plane = [&](int index) { return static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, index)); };
  const auto stride = [&](int index) { return static_cast<std::int64_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, index)); };
  copyPlane(frame.plane(0), height, width, plane(0), stride(0), codedHeight, codedWidth, 1);
  const std::int64_t chromaRows = (height + 1) / 2;
  if (pixelFormat == PixelFormat::nv12) {
    copyPlane(frame.plane(1), chromaRows, (width + 1) / 2 * 2, plane(1), stride(1), codedHeight / 2, codedWidth, 2);
  } else {
    for (int index : {1, 2}) {
      copyPlane(frame.plane(static_cast<std::size_t>(index)), chromaRows, (width + 1) / 2, plane(index), stride(index),
                codedHeight / 2, codedWidth / 2, 1);
    }
  }
  gst_video_frame_unmap(&mapped);

  const auto duration = static_cast<GstClockTime>(GST_SECOND / (settings_.frameRate > 0 ? settings_.frameRate : 60));
  GST_BUFFER_PTS(buffer) = frames_ * duration;
  GST_BUFFER_DURATION(buffer) = duration;
  ++frames_;
  if (gst_app_src_push_buffer(GST_APP_SRC(pipeline.source), buffer) != GST_FLOW_OK) {
    Log::capture().error("Virtual phone: the encoder refused a frame: {}", pipeline.error());
    restart();
    return std::nullopt;
  }

  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(pipeline.sink), pullLimit);
  if (sample == nullptr) {
    Log::capture().error("Virtual phone: the encoder gave nothing: {}", pipeline.error());
    restart();
    return std::nullopt;
  }
  H264AccessUnit unit;
  GstBuffer* coded = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (coded != nullptr && gst_buffer_map(coded, &map, GST_MAP_READ)) {
    unit.nalUnits = slicesOf({map.data, map.size});
    gst_buffer_unmap(coded, &map);
    unit.keyFrame = !GST_BUFFER_FLAG_IS_SET(coded, GST_BUFFER_FLAG_DELTA_UNIT);
  }
  std::vector<std::uint8_t> avcC;
  if (GstCaps* caps = gst_sample_get_caps(sample); caps != nullptr && gst_caps_get_size(caps) > 0) {
    const GValue* value = gst_structure_get_value(gst_caps_get_structure(caps, 0), "codec_data");
    if (value != nullptr && G_VALUE_HOLDS(value, GST_TYPE_BUFFER)) {
      GstBuffer* record = gst_value_get_buffer(value);
      if (gst_buffer_map(record, &map, GST_MAP_READ)) {
        avcC.assign(map.data, map.data + map.size);
        gst_buffer_unmap(record, &map);
      }
    }
  }
  gst_sample_unref(sample);
  // Every NAL unit behind a four-byte length is what the format will say (lengthSizeMinusOne 3).
  if (avcC.size() < 7 || (avcC[4] & 3) != 3 || unit.nalUnits.empty()) {
    Log::capture().error("Virtual phone: the encoder's output is not four-byte length-prefixed H.264");
    restart();
    return std::nullopt;
  }
  if (!format_ || format_->avcC != avcC) {
    format_ = std::make_shared<const H264StreamFormat>(
        H264StreamFormat{static_cast<std::int32_t>(codedWidth), static_cast<std::int32_t>(codedHeight), std::move(avcC),
                   frame.color()});
  }
  unit.format = format_;
  return unit;
}

}  // namespace vantel
