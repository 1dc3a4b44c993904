// Screen recordings' files and words: names like screenshots', never over an existing file,
// the next part after a turn; the elapsed time in the chrome; the toast at the end; and the
// command on a session whose video cannot be recorded.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "app/recording_file.hpp"
#include "tests/app/session_world.hpp"

namespace vantel {
namespace {

namespace fs = std::filesystem;
using testing_support::ScreenPhone;
using testing_support::SessionWorld;

TEST(RecordingFileTest, MakesNewFilesOnlyAndNamesTheNextParts) {
  const fs::path folder = fs::temp_directory_path() / ("vantel-recordings-" + std::to_string(::getpid())) / "Vidéos";
  fs::remove_all(folder.parent_path());
  const std::string base = "Vantel 2025-03-14 à 09.05.07";
  auto create = [&](int part) { return std::get<std::string>(RecordingFile::create(folder.string(), base, part)); };
  EXPECT_EQ(create(1), (folder / (base + ".mp4")).string()) << "the folder is made when missing";
  { std::ofstream(folder / (base + " (2).mp4")) << "earlier"; }
  EXPECT_EQ(create(1), (folder / (base + " (3).mp4")).string());
  EXPECT_EQ(create(2), (folder / (base + " \xE2\x80\x93 partie 2.mp4")).string());
  std::ifstream earlier(folder / (base + " (2).mp4"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");

  { std::ofstream(folder.parent_path() / "fichier") << "a file where the folder should be"; }
  const auto refused = RecordingFile::create((folder.parent_path() / "fichier").string(), base, 1);
  EXPECT_EQ(std::get<int>(refused), ENOTDIR);
  fs::remove_all(folder.parent_path());
}

TEST(RecordingFileTest, SaysHowTheRecordingEnded) {
  const std::string a = "/home/lou/Vidéos/Vantel 2025-03-14 à 09.05.07.mp4";
  const std::string b = "/home/lou/Vidéos/Vantel 2025-03-14 à 09.05.07 \xE2\x80\x93 partie 2.mp4";
  struct Case {
    MovieRecordingEnd end;
    std::string text;
  };
  const Case cases[] = {
      {{{a}, std::nullopt, 0, ""}, "Vidéo enregistrée : Vantel 2025-03-14 à 09.05.07.mp4"},
      {{{a, b}, "L'iPhone a été débranché.", 0, ""},
       "Vidéo enregistrée en 2 parties : Vantel 2025-03-14 à 09.05.07.mp4"},
      {{{a}, std::nullopt, ENOSPC, ""},
       "Enregistrement arrêté : disque plein. Vidéo conservée : Vantel 2025-03-14 à 09.05.07.mp4"},
      {{{}, std::nullopt, EACCES, ""}, "Enregistrement impossible : accès refusé"},
      {{{}, std::nullopt, 0, "cette source vidéo ne peut pas être enregistrée"},
       "Enregistrement impossible : cette source vidéo ne peut pas être enregistrée"},
      {{{}, std::nullopt, 0, ""}, "Enregistrement vide : aucune image reçue"},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordingFile::endText(c.end), c.text);
}

TEST(RecordingFileTest, ShowsTheElapsedTimeInMinutesThenHours) {
  const std::pair<double, const char*> cases[] = {
      {-1, "0:00"}, {0.9, "0:00"}, {7.5, "0:07"}, {754, "12:34"}, {3599, "59:59"}, {3723, "1:02:03"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(RecordingFile::elapsedText(seconds), text) << seconds;
}

TEST(RecordingCommandTest, SaysWhyNothingIsRecorded) {
  SessionWorld world;
  world.start();
  world.capture->plug({"A", "iPhone"}, SimVideo{0, {}});
  world.settle();
  DeviceSession& waiting = world.session();
  waiting.toggleRecording();
  world.settle();
  EXPECT_EQ(waiting.toast().get(), std::optional<std::string>("Enregistrement disponible quand la vidéo est affichée"));
  EXPECT_EQ(waiting.recordingSince().get(), std::nullopt);

  // A source whose session cannot record: the recording ends as soon as it is asked for.
  SessionWorld live;
  live.start();
  live.plug("B", std::make_shared<ScreenPhone>(320, 640));
  live.advance(0.3);
  ASSERT_EQ(live.session().video().get(), VideoState::live());
  live.session().toggleRecording();
  EXPECT_TRUE(live.session().recordingSince().get().has_value());
  live.settle();
  EXPECT_EQ(live.session().toast().get(),
            std::optional<std::string>("Enregistrement impossible : cette source vidéo ne peut pas être enregistrée"));
  EXPECT_EQ(live.session().recordingSince().get(), std::nullopt);
}

}  // namespace
}  // namespace vantel
