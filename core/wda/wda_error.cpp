#include "core/wda/wda_error.hpp"

namespace vantel {

std::string WDAError::description() const {
  switch (kind) {
    case Case::http:
      return "WebDriverAgent a refusé la requête (HTTP " + std::to_string(status) + ").";
    case Case::invalidResponse:
      return "Réponse inattendue de WebDriverAgent.";
    case Case::noSession:
      return "Aucune session WebDriverAgent ouverte.";
  }
  return {};
}

std::string describe(const WDAFailure& failure) {
  return std::visit([](const auto& error) { return error.description(); }, failure);
}

}  // namespace vantel
