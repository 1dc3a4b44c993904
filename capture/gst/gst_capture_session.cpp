#include "capture/gst/gst_capture_session.hpp"

#include <gst/app/gstappsink.h>

#include <algorithm>

#include "capture/gst/gst_sample_frame.hpp"
#include "capture/gst/gst_stream_error.hpp"
#include "core/runtime/log.hpp"

namespace vantel {
namespace {

// What the frame path reads without conversion; the first that the source offers wins.
constexpr const char* sinkCaps = "video/x-raw,format=(string){NV12,BGRx,BGRA,I420,YUY2,UYVY}";

// What a pipeline's bus handler knows: what to call the pipeline in the log and, for the
// capture pipeline, whom to tell of its first error and which device to name.
struct BusWatch {
  const char* what;
  std::shared_ptr<GstCaptureSession::RuntimeErrors> errors;
  std::string device;
  std::atomic<bool> reported{false};
};

void report(BusWatch& watch, const GError* error) {
  if (!watch.errors || watch.reported.exchange(true)) return;
  std::function<void(const CapturePlatformError&)> handler;
  {
    std::lock_guard lock(watch.errors->mutex);
    handler = watch.errors->handler;
  }
  if (handler) handler(CapturePlatformError{GstStreamError::describe(error, watch.device)});
}

// Pipelines run without a GLib main loop: their messages are read as they are posted and
// dropped, so the bus never piles them up.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  auto& watch = *static_cast<BusWatch*>(data);
  const auto type = GST_MESSAGE_TYPE(message);
  if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_WARNING) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (type == GST_MESSAGE_ERROR) {
      gst_message_parse_error(message, &error, &debug);
      Log::capture().error("{} failed: {} ({})", watch.what, error->message, debug ? debug : "");
      report(watch, error);
    } else {
      gst_message_parse_warning(message, &error, &debug);
      Log::capture().info("{}: {} ({})", watch.what, error->message, debug ? debug : "");
    }
    g_error_free(error);
    g_free(debug);
  }
  // Dropping a message is taking it: it holds its element, and so the whole pipeline.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void watchBus(GstElement* pipeline, BusWatch* watch) {
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, onBusMessage, watch, [](gpointer data) { delete static_cast<BusWatch*>(data); });
  gst_object_unref(bus);
}

bool isMonotonicSystemClock(GstClock* clock) {
  if (clock == nullptr || !GST_IS_SYSTEM_CLOCK(clock)) return false;
  GstClockType type = GST_CLOCK_TYPE_REALTIME;
  g_object_get(clock, "clock-type", &type, nullptr);
  return type == GST_CLOCK_TYPE_MONOTONIC;
}

GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (sample == nullptr) return GST_FLOW_EOS;
  GstClock* clock = gst_element_get_clock(GST_ELEMENT(sink));
  const bool monotonic = isMonotonicSystemClock(clock);
  if (clock != nullptr) gst_object_unref(clock);
  SampleBuffer buffer = GstSampleFrame::make(sample, gst_element_get_base_time(GST_ELEMENT(sink)), monotonic);
  gst_sample_unref(sample);  // the frame holds its own reference
  if (auto output = static_cast<std::weak_ptr<GstVideoDataOutput>*>(data)->lock()) output->deliver(std::move(buffer));
  return GST_FLOW_OK;
}

// Holds the source to the input's mode and decodes it when it is MJPEG; returns the element
// the video output links to.
GstElement* addModeElements(GstElement* pipeline, GstElement* source, const GstDeviceInput& input) {
  const auto& mode = input.mode();
  if (!mode) return source;
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstCaps* caps = GstCaptureMode::capsOf(*mode);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  gst_bin_add(GST_BIN(pipeline), filter);
  if (!gst_element_link(source, filter)) Log::capture().error("Capture source does not link to its mode");
  if (input.decoder().empty()) return filter;
  GstElement* decoder = gst_element_factory_make(input.decoder().c_str(), nullptr);
  if (decoder == nullptr) {
    Log::capture().error("Capture decoder {} is missing", input.decoder());
    return filter;
  }
  gst_bin_add(GST_BIN(pipeline), decoder);
  if (!gst_element_link(filter, decoder)) Log::capture().error("Capture source does not link to {}", input.decoder());
  return decoder;
}

void setState(GstElement* element, GstState state, const char* what) {
  if (gst_element_set_state(element, state) == GST_STATE_CHANGE_FAILURE) {
    Log::capture().error("{} could not change state to {}", what, gst_element_state_get_name(state));
  }
}

}  // namespace

// ---- video output

GstElement* GstVideoDataOutput::makeSink() {
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (convert == nullptr || sink == nullptr) {
    Log::capture().error("GStreamer's videoconvert or appsink is missing");
    if (convert != nullptr) gst_object_unref(gst_object_ref_sink(convert));
    if (sink != nullptr) gst_object_unref(gst_object_ref_sink(sink));
    gst_object_unref(gst_object_ref_sink(bin));
    return nullptr;
  }
  GstCaps* caps = gst_caps_from_string(sinkCaps);
  // One buffer at most, the newest: a late frame is dropped, never queued. No clock wait and
  // no kept "last sample", which would hold a buffer of the source's pool for nothing.
  g_object_set(sink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", FALSE, "enable-last-sample", FALSE,
               "emit-signals", FALSE, nullptr);
  gst_caps_unref(caps);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::weak_ptr<GstVideoDataOutput>(weak_from_this()),
                             [](gpointer data) { delete static_cast<std::weak_ptr<GstVideoDataOutput>*>(data); });
  gst_bin_add_many(GST_BIN(bin), convert, sink, nullptr);
  gst_element_link(convert, sink);
  GstPad* pad = gst_element_get_static_pad(convert, "sink");
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
  gst_object_unref(pad);
  return bin;
}

// ---- audio monitor

GstAudioPreviewOutput::~GstAudioPreviewOutput() {
  std::lock_guard lock(mutex_);
  stopLocked();
}

void GstAudioPreviewOutput::setVolume(float volume) {
  volume_.store(volume);
  std::lock_guard lock(mutex_);
  if (gain_ != nullptr) g_object_set(gain_, "volume", static_cast<double>(volume), nullptr);
}

void GstAudioPreviewOutput::play(GstDevice* device) {
  std::lock_guard lock(mutex_);
  stopLocked();
  if (device == nullptr) return;
  GstElement* pipeline = gst_pipeline_new("vtl-audio");
  GstElement* elements[] = {gst_device_create_element(device, nullptr), gst_element_factory_make("queue", nullptr),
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
  if (!complete || !gst_element_link_many(elements[0], elements[1], elements[2], elements[3], elements[4], elements[5],
                                          nullptr)) {
    Log::capture().error("Audio monitor unavailable: its elements are missing or do not link");
    gst_object_unref(pipeline);
    return;
  }
  watchBus(pipeline, new BusWatch{"Audio monitor", nullptr, {}});
  g_object_set(elements[4], "volume", static_cast<double>(volume_.load()), nullptr);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    Log::capture().error("Audio monitor could not start");
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return;
  }
  pipeline_ = pipeline;
  gain_ = elements[4];
}

bool GstAudioPreviewOutput::isPlaying() const {
  std::lock_guard lock(mutex_);
  return pipeline_ != nullptr;
}

void GstAudioPreviewOutput::stopLocked() {
  if (pipeline_ == nullptr) return;
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
  gain_ = nullptr;
}

// ---- session

GstCaptureSession::~GstCaptureSession() {
  std::lock_guard lock(mutex_);
  teardownLocked();
}

void GstCaptureSession::beginConfiguration() {
  std::lock_guard lock(mutex_);
  ++configuring_;
}

void GstCaptureSession::commitConfiguration() {
  std::lock_guard lock(mutex_);
  if (configuring_ > 0 && --configuring_ == 0) rebuildLocked();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> GstCaptureSession::inputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

std::vector<std::shared_ptr<CaptureOutput>> GstCaptureSession::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

bool GstCaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
  if (!std::dynamic_pointer_cast<GstDeviceInput>(input)) return false;
  std::lock_guard lock(mutex_);
  return inputs_.empty();
}

void GstCaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input) {
  if (!canAddInput(input)) return;
  std::lock_guard lock(mutex_);
  inputs_.push_back(std::move(input));
  if (configuring_ == 0) rebuildLocked();
}

void GstCaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  std::lock_guard lock(mutex_);
  std::erase(inputs_, input);
  if (configuring_ == 0) rebuildLocked();
}

bool GstCaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
  if (!std::dynamic_pointer_cast<GstVideoDataOutput>(output) && !std::dynamic_pointer_cast<GstAudioPreviewOutput>(output)) {
    return false;
  }
  std::lock_guard lock(mutex_);
  return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void GstCaptureSession::addOutput(std::shared_ptr<CaptureOutput> output) {
  if (!canAddOutput(output)) return;
  std::lock_guard lock(mutex_);
  outputs_.push_back(std::move(output));
  if (configuring_ == 0) rebuildLocked();
}

void GstCaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
  std::lock_guard lock(mutex_);
  std::erase(outputs_, output);
  if (configuring_ == 0) rebuildLocked();
}

void GstCaptureSession::startRunning() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  running_ = true;
  if (configuring_ == 0) rebuildLocked();
}

void GstCaptureSession::stopRunning() {
  std::lock_guard lock(mutex_);
  running_ = false;
  teardownLocked();
}

void GstCaptureSession::setRuntimeErrorHandler(std::function<void(const CapturePlatformError&)> handler) {
  std::lock_guard lock(errors_->mutex);
  errors_->handler = std::move(handler);
}

bool GstCaptureSession::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void GstCaptureSession::teardownLocked() {
  for (const auto& monitor : playing_) monitor->play(nullptr);
  playing_.clear();
  if (pipeline_ == nullptr) return;
  // Joins the streaming thread; frames it handed over keep their own buffers.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
}

void GstCaptureSession::rebuildLocked() {
  teardownLocked();
  if (!running_ || inputs_.empty()) return;
  const auto input = std::static_pointer_cast<GstDeviceInput>(inputs_.front());
  GstElement* source = input->source();
  // The input keeps the source across pipelines; a new pipeline takes it from the old.
  if (GstObject* parent = gst_object_get_parent(GST_OBJECT(source))) {
    gst_bin_remove(GST_BIN(parent), source);
    gst_object_unref(parent);
  }
  GstElement* pipeline = gst_pipeline_new("vtl-capture");
  gst_bin_add(GST_BIN(pipeline), source);
  GstElement* sink = nullptr;
  for (const auto& output : outputs_) {
    if (auto video = std::dynamic_pointer_cast<GstVideoDataOutput>(output)) {
      sink = video->makeSink();
      break;
    }
  }
  if (sink == nullptr) {
    // Without a video output the device still runs, as a session without outputs does.
    sink = gst_element_factory_make("fakesink", nullptr);
    if (sink != nullptr) g_object_set(sink, "sync", FALSE, nullptr);
  }
  if (sink == nullptr) {
    Log::capture().error("Capture pipeline has no sink");
    gst_bin_remove(GST_BIN(pipeline), source);
    gst_object_unref(pipeline);
    return;
  }
  GstElement* upstream = addModeElements(pipeline, source, *input);
  gst_bin_add(GST_BIN(pipeline), sink);
  if (!gst_element_link(upstream, sink)) Log::capture().error("Capture source does not link to the video output");
  const auto& device = *input->device();
  watchBus(pipeline, new BusWatch{"Capture", errors_, device.node().empty() ? device.uniqueID() : device.node()});
  pipeline_ = pipeline;
  setState(pipeline_, GST_STATE_PLAYING, "Capture pipeline");

  GstRef<GstDevice> audio;
  bool lookedUp = false;
  for (const auto& output : outputs_) {
    if (auto monitor = std::dynamic_pointer_cast<GstAudioPreviewOutput>(output)) {
      if (!std::exchange(lookedUp, true)) audio = input->device()->audio();
      if (!audio) {
        Log::capture().info("No sound device belongs to {}", input->deviceUniqueID());
        continue;
      }
      monitor->play(audio.get());
      playing_.push_back(std::move(monitor));
    }
  }
}

}  // namespace vantel
