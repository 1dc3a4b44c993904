#pragma once
// The X desktop the suite's Qt application runs on (x_session_environment.cpp).

#include <string>

namespace vantel::XSession {

// ":N"; empty when no X server could be started.
extern std::string display;

}  // namespace vantel::XSession
