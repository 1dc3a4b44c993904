// Stands in for the platform's build tool when the virtual iPhone's agent is launched. Run
// through the link the world makes, it asks the world (a socket beside the link) what to do
// for the phone named by "-destination id=<serial>": it prints the lines it is given and exits
// with the given status, or keeps running (as the real tool does while the agent runs) until
// the world goes or it is told to terminate.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string udid;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-destination") == 0 && std::strncmp(argv[i + 1], "id=", 3) == 0) udid = argv[i + 1] + 3;
  }
  std::string self = argv[0];
  const auto slash = self.rfind('/');
  const std::string socketPath = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/control";

  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::printf("xcodebuild: error: no simulated phone to build for\n");
    return 70;
  }
  const std::string request = udid + "\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 70;

  // The first line says how to end; the others are printed as they come.
  std::string line, verdict;
  bool first = true;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    if (first) {
      verdict = line;
      first = false;
    } else {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
    line.clear();
  }
  ::close(fd);
  if (verdict.rfind("exit ", 0) == 0) return std::atoi(verdict.c_str() + 5);
  return 0;
}
