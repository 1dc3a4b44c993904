#include "capture/usb/usb_audio_output.hpp"

#include <gst/app/gstappsrc.h>

#include "core/runtime/log.hpp"

namespace vantel {
namespace {

// No GLib main loop reads the bus: messages are logged when they matter and dropped.
GstBusSyncReply dropMessage(GstBus*, GstMessage* message, gpointer) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    Log::capture().error("USB sound failed: {}", error->message);
    g_error_free(error);
  }
  // Dropping a message is taking it: it holds its element, and so the whole pipeline.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

}  // namespace

UsbAudioPreviewOutput::~UsbAudioPreviewOutput() { stop(); }

void UsbAudioPreviewOutput::setVolume(float volume) {
  volume_.store(volume);
  std::lock_guard lock(mutex_);
  if (gain_ != nullptr) g_object_set(gain_, "volume", static_cast<double>(volume), nullptr);
}

void UsbAudioPreviewOutput::play(std::span<const std::uint8_t> lpcm, double sampleRate, std::uint32_t channels) {
  if (lpcm.empty()) return;
  std::lock_guard lock(mutex_);
  if (pipeline_ != nullptr && (rate_ != sampleRate || channels_ != channels)) stopLocked();
  if (pipeline_ == nullptr && (broken_ || !startLocked(sampleRate, channels))) return;
  GstBuffer* buffer = gst_buffer_new_memdup(lpcm.data(), lpcm.size());
  if (gst_app_src_push_buffer(GST_APP_SRC(source_), buffer) == GST_FLOW_OK) played_ += lpcm.size();
}

bool UsbAudioPreviewOutput::startLocked(double sampleRate, std::uint32_t channels) {
  if (sampleRate < 8000 || sampleRate > 192000 || channels < 1 || channels > 8) {
    Log::capture().error("USB sound in an unusable format: {} Hz, {} channels", sampleRate, channels);
    broken_ = true;
    return false;
  }
  GstElement* pipeline = gst_pipeline_new("vtl-usb-audio");
  GstElement* elements[] = {gst_element_factory_make("appsrc", nullptr),
                            gst_element_factory_make("audioconvert", nullptr),
                            gst_element_factory_make("audioresample", nullptr),
                            gst_element_factory_make("volume", nullptr),
                            gst_element_factory_make(sinkFactory_.c_str(), nullptr)};
  bool complete = true;
  for (GstElement* element : elements) {
    if (element == nullptr) {
      complete = false;
    } else {
      gst_bin_add(GST_BIN(pipeline), element);
    }
  }
  if (!complete || !gst_element_link_many(elements[0], elements[1], elements[2], elements[3], elements[4], nullptr)) {
    Log::capture().error("USB sound unavailable: its GStreamer elements are missing or do not link");
    gst_object_unref(pipeline);
    broken_ = true;
    return false;
  }
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                      "interleaved", "rate", G_TYPE_INT, static_cast<int>(sampleRate), "channels",
                                      G_TYPE_INT, static_cast<int>(channels), nullptr);
  g_object_set(elements[0], "caps", caps, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME,
               "max-bytes", static_cast<guint64>(sampleRate * channels * 2), "block", FALSE, nullptr);
  gst_caps_unref(caps);
  g_object_set(elements[3], "volume", static_cast<double>(volume_.load()), nullptr);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, dropMessage, nullptr, nullptr);
  gst_object_unref(bus);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    Log::capture().error("USB sound could not start on {}", sinkFactory_);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    broken_ = true;
    return false;
  }
  pipeline_ = pipeline;
  source_ = elements[0];
  gain_ = elements[3];
  rate_ = sampleRate;
  channels_ = channels;
  return true;
}

void UsbAudioPreviewOutput::stop() {
  std::lock_guard lock(mutex_);
  stopLocked();
  broken_ = false;
}

bool UsbAudioPreviewOutput::isPlaying() const {
  std::lock_guard lock(mutex_);
  return pipeline_ != nullptr;
}

void UsbAudioPreviewOutput::stopLocked() {
  if (pipeline_ == nullptr) return;
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
  source_ = nullptr;
  gain_ = nullptr;
}

}  // namespace vantel
