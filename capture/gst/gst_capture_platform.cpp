#include "capture/gst/gst_capture_platform.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "capture/gst/gst_capture_session.hpp"
#include "capture/gst/gst_device_identity.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/notifier.hpp"

namespace vantel {
namespace {

constexpr const char* videoClass = "Video/Source";
constexpr const char* audioClass = "Audio/Source";

std::string text(gchar* owned) {
  std::string result = owned != nullptr ? owned : "";
  g_free(owned);
  return result;
}

GstDeviceIdentity::Properties propertiesOf(GstDevice* device) {
  GstDeviceIdentity::Properties properties;
  GstStructure* structure = gst_device_get_properties(device);
  if (structure == nullptr) return properties;
  gst_structure_foreach(
      structure,
      [](GQuark field, const GValue* value, gpointer data) -> gboolean {
        auto& into = *static_cast<GstDeviceIdentity::Properties*>(data);
        into[g_quark_to_string(field)] =
            G_VALUE_HOLDS_STRING(value) ? std::string(g_value_get_string(value) ? g_value_get_string(value) : "")
                                        : text(gst_value_serialize(value));
        return TRUE;
      },
      &properties);
  gst_structure_free(structure);
  return properties;
}

std::string property(const GstDeviceIdentity::Properties& properties, const char* key) {
  const auto found = properties.find(key);
  return found == properties.end() ? std::string() : found->second;
}

// The devices a monitor lists now, each with a reference.
std::vector<GstRef<GstDevice>> devicesOf(GstDeviceMonitor* monitor) {
  std::vector<GstRef<GstDevice>> devices;
  GList* list = gst_device_monitor_get_devices(monitor);
  for (GList* item = list; item != nullptr; item = item->next) devices.emplace_back(static_cast<GstDevice*>(item->data));
  g_list_free(list);
  return devices;
}

struct Listed {
  GstRef<GstDevice> device;
  GstDeviceIdentity::Properties properties;
  ExternalCaptureDevice info;
};

// The first JPEG decoder that opens: a hardware one may be installed without its device.
std::string workingJpegDecoder() {
  for (const auto& name : GstCaptureMode::jpegDecoders()) {
    GstElement* decoder = gst_element_factory_make(name.c_str(), nullptr);
    if (decoder == nullptr) continue;
    gst_object_ref_sink(decoder);
    const bool opens = gst_element_set_state(decoder, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(decoder, GST_STATE_NULL);
    gst_object_unref(decoder);
    if (opens) return name;
  }
  return {};
}

// The modes the opened source offers, from its source pad.
GstCaps* offeredCaps(GstElement* source) {
  GstPad* pad = gst_element_get_static_pad(source, "src");
  if (pad == nullptr) return nullptr;
  GstCaps* caps = gst_pad_query_caps(pad, nullptr);
  gst_object_unref(pad);
  return caps;
}

}  // namespace

struct GstCapturePlatform::State : std::enable_shared_from_this<State> {
  GstCapturePlatformOptions options;
  GstDeviceMonitor* monitor = nullptr;
  bool monitoring = false;

  Notifier connected;
  Notifier disconnected;
  mutable std::mutex mutex;
  mutable std::set<std::string> announced;  // sources already logged; guarded by mutex

  // On the device providers' threads.
  static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto& self = *static_cast<State*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_DEVICE_ADDED:
      case GST_MESSAGE_DEVICE_CHANGED:
        self.connected.notify();
        break;
      case GST_MESSAGE_DEVICE_REMOVED:
        self.disconnected.notify();
        break;
      default:
        break;
    }
    // Dropping a message is taking it: it holds its element, and so the whole pipeline.
    gst_message_unref(message);
    return GST_BUS_DROP;
  }

  // Each source once, so that the user can find the identifier to choose.
  void announce(const ExternalCaptureDevice& info) const {
    {
      std::lock_guard lock(mutex);
      if (!announced.insert(info.uniqueID).second) return;
    }
    Log::capture().notice("Video source \"{}\": {}", info.localizedName, info.uniqueID);
  }

  std::vector<Listed> list() const {
    std::vector<Listed> listed;
    if (!monitoring) return listed;
    std::vector<GstDeviceIdentity::Properties> properties;
    std::vector<std::string> names;
    auto devices = devicesOf(monitor);
    for (const auto& device : devices) {
      properties.push_back(propertiesOf(device.get()));
      names.push_back(text(gst_device_get_display_name(device.get())));
    }
    const auto ids = GstDeviceIdentity::uniqueIDs(properties, names);
    const std::string chosen = options.chosenSource ? options.chosenSource() : std::string();
    for (std::size_t i = 0; i < devices.size(); ++i) {
      ExternalCaptureDevice info{ids[i], names[i], property(properties[i], "device.product.name"),
                                 property(properties[i], "device.vendor.name"), {MediaType::video}};
      if (!chosen.empty() && ids[i] == chosen) info.modelID = "iOS Device";
      announce(info);
      listed.push_back({std::move(devices[i]), std::move(properties[i]), std::move(info)});
    }
    return listed;
  }
};

GstCapturePlatform::GstCapturePlatform(GstCapturePlatformOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  GError* error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    Log::capture().error("GStreamer is unavailable: {}", error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    return;
  }
  state_->monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(state_->monitor, videoClass, nullptr);
  GstBus* bus = gst_device_monitor_get_bus(state_->monitor);
  gst_bus_set_sync_handler(bus, &State::onMessage, state_.get(), nullptr);
  gst_object_unref(bus);
  state_->monitoring = gst_device_monitor_start(state_->monitor);
  if (!state_->monitoring) {
    Log::capture().error("No GStreamer device provider for video sources; install gstreamer1.0-plugins-good");
  }
}

GstCapturePlatform::~GstCapturePlatform() {
  if (state_->monitor == nullptr) return;
  GstBus* bus = gst_device_monitor_get_bus(state_->monitor);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  if (state_->monitoring) gst_device_monitor_stop(state_->monitor);
  gst_object_unref(state_->monitor);
}

bool GstCapturePlatform::isMonitoring() const { return state_->monitoring; }

// Linux needs nothing to show such devices; the call exists for the platforms that do.
std::int32_t GstCapturePlatform::allowScreenCaptureDevices() { return 0; }

std::vector<ExternalCaptureDevice> GstCapturePlatform::externalDevices() const {
  std::vector<ExternalCaptureDevice> devices;
  for (auto& listed : state_->list()) devices.push_back(std::move(listed.info));
  return devices;
}

Subscription GstCapturePlatform::observeDeviceConnected(Executor& executor, std::function<void()> handler) {
  return state_->connected.subscribe(executor, std::move(handler));
}

Subscription GstCapturePlatform::observeDeviceDisconnected(Executor& executor, std::function<void()> handler) {
  return state_->disconnected.subscribe(executor, std::move(handler));
}

// Linux has no camera prompt: a device is usable when this process may open its node, which
// the "video" group grants on most systems.
AuthorizationStatus GstCapturePlatform::authorizationStatus() const {
  for (const auto& listed : state_->list()) {
    if (listed.info.modelID != "iOS Device") continue;
    const std::string node = property(listed.properties, "device.path");
    if (node.empty() || access(node.c_str(), R_OK | W_OK) == 0) continue;
    Log::capture().error(
        "Camera access refused: cannot open {} ({}); add the user to the video group "
        "(sudo usermod -aG video $USER) and log in again",
        node, std::strerror(errno));
    return AuthorizationStatus::denied;
  }
  return AuthorizationStatus::authorized;
}

void GstCapturePlatform::requestAccess(std::function<void(bool)> answer) {
  answer(authorizationStatus() == AuthorizationStatus::authorized);
}

std::shared_ptr<CaptureDevice> GstCapturePlatform::deviceWithUniqueID(const std::string& uniqueID) {
  for (auto& listed : state_->list()) {
    if (listed.info.uniqueID != uniqueID) continue;
    auto findAudio = [properties = listed.properties]() -> GstRef<GstDevice> {
      GstDeviceMonitor* audio = gst_device_monitor_new();
      gst_device_monitor_add_filter(audio, audioClass, nullptr);
      GstRef<GstDevice> found;
      for (auto& device : devicesOf(audio)) {
        if (GstDeviceIdentity::sameHardware(properties, propertiesOf(device.get()))) {
          found = std::move(device);
          break;
        }
      }
      gst_object_unref(audio);
      return found;
    };
    std::string node = property(listed.properties, "device.path");
    if (node.empty()) node = "« " + listed.info.localizedName + " »";
    return std::make_shared<GstCaptureDevice>(std::move(listed.device), uniqueID, std::move(findAudio),
                                              std::move(node));
  }
  return nullptr;
}

CapturePlatform::DeviceInputResult GstCapturePlatform::makeDeviceInput(const std::shared_ptr<CaptureDevice>& device) {
  auto gstDevice = std::dynamic_pointer_cast<GstCaptureDevice>(device);
  if (!gstDevice) return CapturePlatformError{"cet appareil n'est pas une source vidéo GStreamer"};
  GstElement* made = gst_device_create_element(gstDevice->device(), nullptr);
  if (made == nullptr) return CapturePlatformError{"la source vidéo ne peut pas être créée"};
  GstRef<GstElement> source(GST_ELEMENT(gst_object_ref_sink(made)));

  // Opening the device (the ready state) shows now whether it can be read at all, so that
  // start fails with the reason instead of a silent pipeline later.
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(source.get(), bus);
  const bool opened = gst_element_set_state(source.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  std::string reason;
  std::optional<CaptureMode> mode;
  std::string decoder;
  if (opened) {
    GstCaptureMode::Wanted wanted = state_->options.wanted;
    GstCaps* caps = offeredCaps(source.get());
    const auto modes = GstCaptureMode::modesOf(caps, wanted);
    if (caps != nullptr) gst_caps_unref(caps);
    // A decoder is looked for only when MJPEG is the best mode; without one, the best other.
    mode = GstCaptureMode::choose(modes, wanted);
    if (mode && mode->encoding == CaptureMode::Encoding::jpeg) {
      decoder = workingJpegDecoder();
      wanted.jpeg = !decoder.empty();
      if (!wanted.jpeg) {
        Log::capture().error("No JPEG decoder opens; install gstreamer1.0-plugins-good for the grabber's MJPEG");
        mode = GstCaptureMode::choose(modes, wanted);
      }
    }
  } else {
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      reason = error->message;
      g_error_free(error);
      gst_message_unref(message);
    }
  }
  gst_element_set_state(source.get(), GST_STATE_NULL);
  gst_element_set_bus(source.get(), nullptr);
  gst_object_unref(bus);
  if (!opened) {
    Log::capture().error("Capture device {} does not open: {}", gstDevice->uniqueID(), reason);
    return CapturePlatformError{"la source vidéo ne s'ouvre pas" + (reason.empty() ? "" : " : " + reason)};
  }
  if (mode) {
    Log::capture().notice("Capture mode of {}: {}{}", gstDevice->uniqueID(), GstCaptureMode::describe(*mode),
                          mode->encoding == CaptureMode::Encoding::jpeg ? ", decoded by " + decoder : "");
  } else {
    Log::capture().notice("Capture mode of {}: the source's own (it lists no mode to choose from)",
                          gstDevice->uniqueID());
  }
  return std::make_shared<GstDeviceInput>(std::move(gstDevice), std::move(source), std::move(mode),
                                          std::move(decoder));
}

std::shared_ptr<CaptureSession> GstCapturePlatform::makeSession() { return std::make_shared<GstCaptureSession>(); }

std::shared_ptr<VideoDataOutput> GstCapturePlatform::makeVideoDataOutput() {
  return std::make_shared<GstVideoDataOutput>();
}

std::shared_ptr<AudioPreviewOutput> GstCapturePlatform::makeAudioPreviewOutput() {
  return std::make_shared<GstAudioPreviewOutput>(state_->options.audioSink);
}

}  // namespace vantel
