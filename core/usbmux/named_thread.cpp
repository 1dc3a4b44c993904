#include "core/usbmux/named_thread.hpp"

#include <pthread.h>

#include <string>
#include <system_error>
#include <thread>

namespace vantel {

bool startNamedThread(const char* name, std::function<void()> body) {
  try {
    std::thread thread(std::move(body));
    pthread_setname_np(thread.native_handle(), std::string(name).substr(0, 15).c_str());
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace vantel
