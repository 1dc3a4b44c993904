// The shortcuts inhibitor against a compositor of the test's own: libwayland's server on a
// thread, offering a seat, surfaces and (or not) the inhibit manager, and recording every
// inhibitor asked for and destroyed. The client side is a plain connection, as Qt's is.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <wayland-client.h>
#include <wayland-server.h>

#include "core/runtime/log.hpp"
#include "keyboard-shortcuts-inhibit-unstable-v1-server-protocol.h"
#include "ui/wayland_shortcuts_inhibitor.hpp"

namespace vantel {
namespace {

// Serves a Wayland display from its own thread, with the test's client joined over a socket pair.
// The records are written on that thread and read on the test's thread, so every access to
// `inhibitions_` and `live_` holds `mutex_`.
class TestCompositor {
 public:
  // One entry per inhibit_shortcuts request, kept in the order the requests arrived. `destroyed`
  // turns true when the client's inhibitor object goes, but the entry stays.
  struct Inhibition {
    std::uint32_t surface = 0;  // the client's object id
    bool withSeat = false;
    bool destroyed = false;
  };

  // The globals exist before the client connects, so the client's first registry roundtrip already
  // lists them.
  explicit TestCompositor(bool offersInhibitor) : display_(wl_display_create()) {
    wl_global_create(display_, &wl_compositor_interface, 1, this, bindCompositor);
    wl_global_create(display_, &wl_seat_interface, 1, this, bindSeat);
    if (offersInhibitor) {
      wl_global_create(display_, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1, this, bindManager);
    }
    int ends[2] = {-1, -1};
    // On failure `client_` stays null and no thread starts; each test asserts a non-null client
    // before going on.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    // `ends[0]` becomes the server's end of this client and `ends[1]` the client connection's, so
    // both sides of the protocol run in this one process.
    wl_client_create(display_, ends[0]);
    client_ = wl_display_connect_to_fd(ends[1]);
    // Started last: `wl_display_run` dispatches on this thread until `wl_display_terminate` is
    // called.
    thread_ = std::thread([this] { wl_display_run(display_); });
  }

  // The client goes first so its requests stop, then the loop is stopped and joined. Only then are
  // the clients torn down, which runs the inhibitor destructors on the test's thread while
  // `mutex_` and the records still exist.
  ~TestCompositor() {
    if (client_ != nullptr) wl_display_disconnect(client_);
    wl_display_terminate(display_);
    if (thread_.joinable()) thread_.join();
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
  }

  wl_display* client() const { return client_; }

  // Returns a copy taken under the lock, so the caller reads a snapshot while the server thread
  // may still append.
  std::vector<Inhibition> inhibitions() const {
    std::lock_guard lock(mutex_);
    return inhibitions_;
  }

 private:
  // Every bind and create below sets the resource's user data to the compositor, so this cast
  // holds for all of them.
  static TestCompositor& of(wl_resource* resource) { return *static_cast<TestCompositor*>(wl_resource_get_user_data(resource)); }
  static void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

  static void bindCompositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
    static const struct wl_compositor_interface implementation = {.create_surface = createSurface, .create_region = nullptr};
    wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
  }
  // The surface takes the compositor object's version, and only its destroy request is handled.
  static void createSurface(wl_client* client, wl_resource* compositor, uint32_t id) {
    static const struct wl_surface_interface implementation = [] {
      struct wl_surface_interface requests {};
      requests.destroy = destroyResource;
      return requests;
    }();
    wl_resource* surface = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    wl_resource_set_implementation(surface, &implementation, wl_resource_get_user_data(compositor), nullptr);
  }

  static void bindSeat(wl_client* client, void* data, uint32_t version, uint32_t id) {
    // No seat request is implemented: the seat is offered only so the client can pass it to
    // inhibit_shortcuts.
    static const struct wl_seat_interface implementation = {};
    wl_resource* resource = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
  }

  static void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
    static const struct zwp_keyboard_shortcuts_inhibit_manager_v1_interface implementation = {
        .destroy = destroyResource, .inhibit_shortcuts = inhibitShortcuts};
    wl_resource* resource =
        wl_resource_create(client, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
  }
  // The request is recorded before the inhibitor object exists, and its index is kept in `live_`.
  // Indices stay valid as the vector grows, which lets the destructor mark this very entry later.
  static void inhibitShortcuts(wl_client* client, wl_resource* manager, uint32_t id, wl_resource* surface, wl_resource* seat) {
    static const struct zwp_keyboard_shortcuts_inhibitor_v1_interface implementation = {.destroy = destroyResource};
    TestCompositor& self = of(manager);
    std::size_t index = 0;
    {
      std::lock_guard lock(self.mutex_);
      index = self.inhibitions_.size();
      // A null seat is recorded as `withSeat == false`.
      self.inhibitions_.push_back({wl_resource_get_id(surface), seat != nullptr, false});
    }
    wl_resource* inhibitor = wl_resource_create(client, &zwp_keyboard_shortcuts_inhibitor_v1_interface, 1, id);
    {
      std::lock_guard lock(self.mutex_);
      self.live_[inhibitor] = index;
    }
    // Runs on the client's destroy request and also on client teardown. In both cases it marks the
    // entry and forgets the resource; `at` throws if the resource was never registered.
    wl_resource_set_implementation(inhibitor, &implementation, &self, [](wl_resource* gone) {
      TestCompositor& owner = of(gone);
      std::lock_guard lock(owner.mutex_);
      owner.inhibitions_[owner.live_.at(gone)].destroyed = true;
      owner.live_.erase(gone);
    });
    // Sent at once, so after the client's next roundtrip `active()` can report true.
    zwp_keyboard_shortcuts_inhibitor_v1_send_active(inhibitor);
  }

  wl_display* display_;
  wl_display* client_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Inhibition> inhibitions_;
  // Maps each living inhibitor resource to its entry in `inhibitions_`.
  std::map<wl_resource*, std::size_t> live_;
};

// A surface of the client's own, as Qt's window has.
struct ClientSurface {
  // The roundtrip makes the registry's global events arrive, and the listener store the bound
  // compositor in `compositor_`, before the surface is made.
  explicit ClientSurface(wl_display* display) : display_(display) {
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{
        [](void* data, wl_registry* globals, uint32_t name, const char* interface, uint32_t) {
          // Binds version 1 whatever version is advertised.
          if (std::string_view(interface) == wl_compositor_interface.name) {
            *static_cast<wl_compositor**>(data) =
                static_cast<wl_compositor*>(wl_registry_bind(globals, name, &wl_compositor_interface, 1));
          }
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &compositor_);
    wl_display_roundtrip(display);
    surface = wl_compositor_create_surface(compositor_);
    wl_registry_destroy(registry);
  }
  ~ClientSurface() {
    wl_surface_destroy(surface);
    wl_compositor_destroy(compositor_);
    // Flushed so the destroy requests reach the server even when nothing else follows on the
    // connection.
    wl_display_flush(display_);
  }
  // The client picks ids for objects it creates, so this equals the id the server side records
  // through `wl_resource_get_id`.
  std::uint32_t id() const { return wl_proxy_get_id(reinterpret_cast<wl_proxy*>(surface)); }

  wl_display* display_;
  wl_compositor* compositor_ = nullptr;
  wl_surface* surface = nullptr;
};

TEST(WaylandShortcutsInhibitor, AsksForTheSurfaceOnceAndLetsGo) {
  TestCompositor compositor(/*offersInhibitor=*/true);
  ASSERT_NE(compositor.client(), nullptr);
  ClientSurface first(compositor.client());
  ClientSurface second(compositor.client());
  WaylandShortcutsInhibitor inhibitor(compositor.client());
  ASSERT_TRUE(inhibitor.supported());

  // Asked twice while the pointer stays: one inhibitor, for this surface and a seat.
  EXPECT_TRUE(inhibitor.inhibit(first.surface));
  // Still true, but sends no second request: the size check below expects exactly one entry.
  EXPECT_TRUE(inhibitor.inhibit(first.surface));
  // Once the roundtrip returns, the server has handled every request sent before it, and the
  // client has dispatched the active event.
  wl_display_roundtrip(compositor.client());
  auto seen = compositor.inhibitions();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].surface, first.id());
  EXPECT_TRUE(seen[0].withSeat);
  EXPECT_FALSE(seen[0].destroyed);
  EXPECT_TRUE(inhibitor.active());

  // Destroys the inhibitor; the entry stays in the list, now marked destroyed.
  inhibitor.release();
  wl_display_roundtrip(compositor.client());
  EXPECT_FALSE(inhibitor.inhibiting());
  EXPECT_FALSE(inhibitor.active());
  ASSERT_EQ(compositor.inhibitions().size(), 1u);
  EXPECT_TRUE(compositor.inhibitions()[0].destroyed);

  // Back again, then on a new surface (Qt remakes it when the window shows again): the old
  // inhibitor goes before the new one is asked for, or the compositor would end the connection.
  EXPECT_TRUE(inhibitor.inhibit(first.surface));
  // Entry 1 comes from the first call (`first.surface` again), and entry 2 from the switch to
  // `second.surface`, which ends entry 1.
  EXPECT_TRUE(inhibitor.inhibit(second.surface));
  wl_display_roundtrip(compositor.client());
  seen = compositor.inhibitions();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[1].destroyed);
  EXPECT_EQ(seen[2].surface, second.id());
  EXPECT_FALSE(seen[2].destroyed);
}

// Destroying the WaylandShortcutsInhibitor alone must destroy its protocol object; the roundtrip
// after the scope sends that request.
TEST(WaylandShortcutsInhibitor, GoingTakesTheInhibitorAlong) {
  TestCompositor compositor(/*offersInhibitor=*/true);
  ASSERT_NE(compositor.client(), nullptr);
  ClientSurface surface(compositor.client());
  {
    WaylandShortcutsInhibitor inhibitor(compositor.client());
    ASSERT_TRUE(inhibitor.inhibit(surface.surface));
  }
  wl_display_roundtrip(compositor.client());
  ASSERT_EQ(compositor.inhibitions().size(), 1u);
  EXPECT_TRUE(compositor.inhibitions()[0].destroyed);
}

TEST(WaylandShortcutsInhibitor, ACompositorWithoutTheProtocolIsSaidOnce) {
  TestCompositor compositor(/*offersInhibitor=*/false);
  ASSERT_NE(compositor.client(), nullptr);
  ClientSurface surface(compositor.client());
  // The capture starts before construction, so a message logged by the constructor or by either
  // inhibit call is counted.
  LogCapture log;
  WaylandShortcutsInhibitor inhibitor(compositor.client());
  EXPECT_FALSE(inhibitor.supported());
  EXPECT_FALSE(inhibitor.inhibit(surface.surface));
  EXPECT_FALSE(inhibitor.inhibit(surface.surface));
  EXPECT_FALSE(inhibitor.inhibiting());
  int said = 0;
  // Counts lines containing the phrase: one construction plus two failed inhibit calls must log it
  // exactly once.
  for (const auto& line : log.lines()) said += line.message.find("offers no way") != std::string::npos ? 1 : 0;
  EXPECT_EQ(said, 1);
}

}  // namespace
}  // namespace vantel
