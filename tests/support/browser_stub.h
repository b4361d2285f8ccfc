#pragma once
// What a browser does in a login test: read the query of the address it was
// asked to open, and send the one GET of the redirect to the loopback listener.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

namespace brimvale::test {

// The query items of an address, percent-decoded.
inline std::map<std::string, std::string> queryOf(const std::string& url) {
  std::map<std::string, std::string> items;
  std::stringstream stream(url.substr(url.find('?') + 1));
  std::string piece;
  while (std::getline(stream, piece, '&')) {
    const auto eq = piece.find('=');
    std::string value = piece.substr(eq + 1), decoded;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '%') {
        decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += value[i];
      }
    }
    items[piece.substr(0, eq)] = decoded;
  }
  return items;
}

// One GET of target to 127.0.0.1:port; the whole answer, or "" when nothing
// listens there.
inline std::string sendToListener(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return "";
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

}  // namespace brimvale::test
