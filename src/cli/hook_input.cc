#include "cli/hook_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cli/terminal.h"
#include "platform/utf8_text.h"

namespace brimvale::cli {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kMaxModelColumns = 24;

// The hook writes one object and may then keep the pipe open: an object
// that parses is the whole input. Only a text ending in "}" is tried.
bool completeObject(const std::string& text) {
  const auto last = text.find_last_not_of(" \t\r\n");
  return last != std::string::npos && text[last] == '}' && nlohmann::json::accept(text);
}

int millisecondsUntil(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string readHookInput(int fd, const HookDeadlines& deadlines) {
  std::string text;
  if (isatty(fd)) return text;
  auto deadline = SteadyClock::now() + deadlines.firstByte;
  char buffer[65536];
  while (text.size() < deadlines.maxBytes) {
    const int wait = millisecondsUntil(deadline);
    if (wait == 0) break;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, wait);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    const std::size_t room = std::min(sizeof buffer, deadlines.maxBytes - text.size());
    const ssize_t n = ::read(fd, buffer, room);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // the end, or an error: use what came
    if (text.empty()) deadline = SteadyClock::now() + deadlines.afterFirstByte;
    text.append(buffer, static_cast<std::size_t>(n));
    if (completeObject(text)) break;
  }
  return text;
}

HookInput parseHookInput(std::string_view text) {
  HookInput input;
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return input;
  input.json = std::move(json);
  const auto model = input.json.find("model");
  if (model == input.json.end() || !model->is_object()) return input;
  const auto name = model->find("display_name");
  if (name == model->end() || !name->is_string()) return input;
  // One short line: nothing from outside that a terminal would act on.
  input.modelName = truncateTo(displaySafe(name->get_ref<const std::string&>()), kMaxModelColumns);
  return input;
}

}  // namespace brimvale::cli
