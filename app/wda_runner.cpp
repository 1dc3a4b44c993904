#include "app/wda_runner.hpp"

#include <algorithm>
#include <utility>

#include "app/output_decoder.hpp"
#include "core/runtime/log.hpp"
#include "core/wda/validation.hpp"

namespace vantel {

namespace {

std::vector<std::string> buildArguments(const std::string& udid, const std::string& teamID,
                                        const std::string& projectPath) {
  return {"xcodebuild",
          "test",
          "-project",
          projectPath,
          "-scheme",
          "WebDriverAgentRunner",
          "-destination",
          "id=" + udid,
          "-allowProvisioningUpdates",
          "DEVELOPMENT_TEAM=" + teamID,
          "CODE_SIGN_STYLE=Automatic"};
}

std::string lowercased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::string WDARunnerError::description() const {
  switch (kind) {
    case Case::wdaProjectMissing:
      return "WebDriverAgent introuvable : " + path + ". Lancez scripts/setup-wda.sh.";
    case Case::invalidTeamID:
      return "Team ID invalide (10 caractères, majuscules et chiffres). Réglez-le dans les Préférences.";
    case Case::invalidUDID:
      return "Identifiant d'iPhone invalide.";
  }
  return {};
}

std::string describe(const WDALaunchFailure& failure) {
  return std::visit([](const auto& error) { return error.description(); }, failure);
}

std::shared_ptr<WDARunner> WDARunner::create(std::string executable) {
  return std::shared_ptr<WDARunner>(new WDARunner(std::move(executable)));
}

std::optional<WDALaunchFailure> WDARunner::launch(const std::string& udid, const std::string& teamID,
                                                  const std::string& projectPath, ExitHandler onExit) {
  // All checks come before stop(): a refused launch leaves an earlier process running.
  if (!Validation::isValidTeamID(teamID)) return WDARunnerError::invalidTeamID();
  if (!Validation::isValidUDID(udid)) return WDARunnerError::invalidUDID();
  if (!Validation::isValidWDAProject(projectPath)) return WDARunnerError::wdaProjectMissing(projectPath);
  stop();

  const std::weak_ptr<WDARunner> weakSelf = weak_from_this();
  auto decoder = std::make_shared<OutputDecoder>();
  ChildProcess::Handlers handlers;
  handlers.output = [weakSelf, decoder](std::string_view chunk) {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto text = decoder->decode(chunk)) self->append(*text);
  };
  handlers.exit = [weakSelf, onExit = std::move(onExit)](std::int32_t status) {
    const auto self = weakSelf.lock();
    std::string tail = self ? self->tail(exitTailLines) : std::string();
    Log::wda().info("xcodebuild exited with {}", status);
    if (onExit) onExit(status, std::move(tail));
  };

  auto started = ChildProcess::spawn(executable_, buildArguments(udid, teamID, projectPath), std::move(handlers));
  if (auto* error = std::get_if<ProcessLaunchError>(&started)) return *error;
  {
    std::lock_guard guard(lock_);
    process_ = std::get<std::shared_ptr<ChildProcess>>(std::move(started));
  }
  Log::wda().info("xcodebuild started for WDA");
  return std::nullopt;
}

void WDARunner::stop() {
  std::shared_ptr<ChildProcess> process;
  {
    std::lock_guard guard(lock_);
    process = std::exchange(process_, nullptr);
  }
  if (process) process->terminate();
}

bool WDARunner::isRunning() const {
  std::lock_guard guard(lock_);
  return process_ && process_->isRunning();
}

std::vector<std::string> WDARunner::lastLines() const {
  std::lock_guard guard(lock_);
  return {lastLines_.begin(), lastLines_.end()};
}

std::string WDARunner::tail(std::size_t count) const {
  std::lock_guard guard(lock_);
  const std::size_t first = lastLines_.size() > count ? lastLines_.size() - count : 0;
  std::string joined;
  for (std::size_t i = first; i < lastLines_.size(); ++i) {
    if (i > first) joined.push_back('\n');
    joined += lastLines_[i];
  }
  return joined;
}

void WDARunner::append(std::string_view text) {
  std::lock_guard guard(lock_);
  // Blank lines add nothing; a line cut between two chunks becomes two entries.
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) lastLines_.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  while (lastLines_.size() > maxLines) lastLines_.pop_front();
}

std::string WDARunner::diagnose(std::string_view text) {
  struct Row {
    std::vector<std::string_view> phrases;
    std::string_view message;
  };
  static const Row rows[] = {
      {{"developer mode"},
       "Activez le Mode développeur sur l'iPhone : Réglages > Confidentialité et sécurité > Mode développeur."},
      {{"untrusted", "not been explicitly trusted", "invalid code signature"},
       "Faites confiance au profil développeur : Réglages > Général > VPN et gestion de l'appareil."},
      {{"no profiles", "provisioning", "signing"},
       "Signature impossible : vérifiez le Team ID et que votre compte Apple est ajouté dans Xcode > Réglages > "
       "Comptes."},
      {{"locked"}, "Déverrouillez l'iPhone puis réessayez."},
  };
  const std::string lower = lowercased(text);
  for (const auto& row : rows) {
    for (const auto phrase : row.phrases) {
      if (lower.find(phrase) != std::string::npos) return std::string(row.message);
    }
  }
  return "WebDriverAgent s'est arrêté. Voir la console pour le détail.";
}

}  // namespace vantel
