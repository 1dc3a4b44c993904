#pragma once
// Starts a detached thread under a name the system shows (Linux keeps its first 15
// characters). Returns false, without running `body`, when no thread could be created.

#include <functional>

namespace vantel {

bool startNamedThread(const char* name, std::function<void()> body);

}  // namespace vantel
