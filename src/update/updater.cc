/*
 * Runs the update cycle: a check fetches the feed, and where needed the release API, on a
 * background worker; the user or the auto-install setting then downloads the tarball, replaces the
 * bundle folder and relaunches. Each worker step posts its result to the main loop, so the
 * Updater's members change only in posted callbacks. Those callbacks hold a weak pointer to self_,
 * so results arriving after destruction are dropped. Shared keeps the HTTP client, environment and
 * stop flag alive for running tasks. A successful run goes Checking, Available, Downloading,
 * Installing, and every change passes through setPhase to notify observers.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "connections/ai_connection.h"
#include "net/http_client.h"
#include "net/url_resolve.h"
#include "platform/child_process.h"
#include "update/tarball.h"

namespace brimvale {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Every failure of an update step is told to the user as it stands.
Error failure(std::string description) { return Error{"Updater", 1, std::move(description)}; }

// The texts the update banner shows. The ".dmg", "DMG" and ".app" wording is
// kept as users and the banner know it; here it names the release tarball
// and the bundle folders inside it.
constexpr const char* kCheckFailed = "업데이트 확인 실패: ";
// Followed by the status number, e.g. "설치 페이지 HTTP 404".
constexpr const char* kFeedStatus = "설치 페이지 HTTP ";
// No answer at all: no network, a name that does not resolve, a time-out.
// The transport's own (English) text is not shown.
constexpr const char* kFeedNoAnswer = "설치 페이지 응답이 없습니다";
constexpr const char* kFeedUnreadable = "설치 페이지 버전을 읽지 못했습니다";
constexpr const char* kFeedBadVersion = "설치 페이지 버전이 아닙니다: ";
constexpr const char* kReleaseUnreadable = "릴리스 응답을 읽지 못했습니다";
constexpr const char* kDownloadFailed = "DMG 다운로드 실패";
constexpr const char* kNoBundle = "DMG 안에 .app이 없습니다";
constexpr const char* kNoIdentifier = "(식별자 없음)";
constexpr const char* kInstallFailed = "업데이트 실패: ";
constexpr const char* kRelaunchFailed =
    "업데이트는 설치되었지만 재시작에 실패했습니다 — 앱을 수동으로 다시 실행하세요";
// Linux only: the program does not run from an installed bundle.
constexpr const char* kNotInstalled =
    "설치된 번들에서 실행 중이 아닙니다 (bin/ 옆에 bundle.json이 없음) — 교체할 번들이 없습니다";

// A package-managed installation (Debian's package) is updated by its
// package manager; "apt" and the like are named in the text.
std::string packageManaged(const std::string& manager) {
  // The manager's name appears twice: as the owner and as the tool to update with.
  return "이 설치는 패키지 관리자(" + manager + ")가 업데이트합니다 — " + manager +
         "로 업데이트하세요";
}

// The system's own folders belong to its package manager, /usr/local aside.
bool isSystemPath(const fs::path& path) {
  // "/usr/lib/brimvale" is a system path; "/usr/local/brimvale" and "/usr2" are not. Normalising
  // first turns "/usr/local/../lib" into "/usr/lib", which counts.
  const std::string text = path.lexically_normal().string();
  const bool local = text == "/usr/local" || text.starts_with("/usr/local/");
  return (text == "/usr" || text.starts_with("/usr/")) && !local;
}

// Appended to endpoints.updateFeed; the result is also the base for resolving a relative tarball
// link.
constexpr const char* kFeedPath = "/latest.json";
constexpr const char* kReleasePath = "/repos/Zubrik/brimvale/releases/tags/";
// The feed member naming this platform's tarball.
constexpr const char* kImageKey = "linux";
constexpr const char* kAssetSuffix = ".tar.gz";

std::string releaseNotFound(const std::string& tag) {
  return "릴리스 " + tag + "를 찾지 못했습니다";
}
std::string releaseWithoutImage(const std::string& tag) {
  return "릴리스 " + tag + "에 .dmg 에셋이 없습니다";
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The first count characters of UTF-8 text (bytes of a broken sequence count
// as characters of their own).
std::string firstCharacters(const std::string& text, std::size_t count) {
  // Stops after count lead bytes, skipping the continuation bytes (10xxxxxx) after each; for "가나"
  // and count 1 the first three bytes are kept.
  std::size_t i = 0;
  std::size_t seen = 0;
  while (i < text.size() && seen < count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++seen;
  }
  return text.substr(0, i);
}

// A tag as one path segment: everything but unreserved characters escaped.
std::string pathSegment(const std::string& text) {
  // "v1.4.2" stays as it is; a slash becomes "%2F", so a tag cannot add path segments.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string joinedVersion(const std::vector<int64_t>& version) {
  // {1, 5} gives "1.5", used to make a tag when the feed names none.
  return Release{"", version, ""}.versionText();
}

// Lower is preferred: a "Brimvale-" asset beats an unknown name, which beats an "Orrinsk-" one.
int assetRank(const std::string& name) {
  if (name.starts_with("Brimvale-")) return 0;
  if (name.starts_with("Orrinsk-")) return 2;
  return 1;
}

std::string tempPath(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).string();
}

template <typename T>
bool holds(const Phase& phase) {
  return std::holds_alternative<T>(phase);
}

}  // namespace

// Owned jointly with worker tasks, so the client and environment outlive an Updater destroyed
// mid-task.
struct Updater::Shared {
  explicit Shared(Environment e)
      : env(std::move(e)), http(HttpLimits{env.timeout, env.timeout, std::size_t{4} << 20}) {}
  Environment env;
  HttpClient http;
  std::atomic<bool> stopping{false};
};

// self_ is the pointer every callback holds weakly; it dies with the Updater.
Updater::Updater(Dependencies deps)
    : deps_(std::move(deps)), self_(std::make_shared<Updater*>(this)) {
  // A missing temporary folder falls back to the system's, then to /tmp.
  if (deps_.environment.tempDir.empty()) {
    std::error_code ec;
    deps_.environment.tempDir = fs::temp_directory_path(ec).string();
    if (ec) deps_.environment.tempDir = "/tmp";
  }
  if (!deps_.clock) deps_.clock = [] { return Clock::now(); };
  if (!deps_.relaunch) {
    std::ostream* out = deps_.log ? deps_.log : &std::cerr;
    // The default relaunch logs to the same stream as the Updater.
    deps_.relaunch = [out](const std::string& path) { return relaunch(path, *out); };
  }
  // Built after the defaults above, so worker tasks see the filled-in tempDir.
  shared_ = std::make_shared<Shared>(deps_.environment);
}

// A running download notices the flag through its cancel callback.
Updater::~Updater() { shared_->stopping = true; }

std::ostream& Updater::log() const { return deps_.log ? *deps_.log : std::cerr; }

std::string Updater::currentVersionText() const {
  return deps_.bundle && deps_.bundle->version ? *deps_.bundle->version : "0";
}

std::vector<int64_t> Updater::currentVersion() const {
  // A missing or unparsable version counts as {0}, so any parsable release is newer.
  return parse(currentVersionText()).value_or(std::vector<int64_t>{0});
}

void Updater::setPhase(Phase phase) {
  phase_ = std::move(phase);
  phaseObservers_.notify(phase_);
}

// The message is shown with the install-failure prefix; logged also writes it to the log.
void Updater::fail(const std::string& description, bool logged) {
  if (logged) log() << "[Updater] install failed: " << description << "\n";
  setPhase(phase::Failed{kInstallFailed + description});
}

void Updater::check(CheckKind kind) {
  // A second check is ignored while one runs or an install is under way; Available and Failed may
  // be checked again.
  if (holds<phase::Checking>(phase_) || holds<phase::Downloading>(phase_) ||
      holds<phase::Installing>(phase_)) {
    return;
  }
  checkKind_ = kind;
  // Kept so a silent automatic failure can restore what the banner showed.
  phaseBeforeCheck_ = phase_;
  setPhase(phase::Checking{});
  // The worker holds only a weak pointer; the result applies only if the Updater still exists.
  std::weak_ptr<Updater*> weak = self_;
  MainLoop* loop = deps_.loop;
  deps_.background->submit([shared = shared_, weak, loop] {
    auto latest = fetchLatest(shared->http, shared->env);
    loop->post([weak, latest = std::move(latest)]() mutable {
      if (auto self = weak.lock()) (*self)->finishCheck(std::move(latest));
    });
  });
}

void Updater::finishCheck(Result<Release> latest) {
  // The time is recorded for every answer, failed ones included.
  lastChecked_ = deps_.clock();
  lastCheckedObservers_.notify();
  // An install started while the check ran owns the phase now.
  if (!holds<phase::Checking>(phase_)) return;
  // The silent case compares the description text, so it depends on fetchLatest returning
  // kFeedNoAnswer unchanged.
  if (!latest) {
    // A timer's check that found no network says nothing: the version row
    // tells when the last check succeeded.
    if (checkKind_ == CheckKind::automatic && latest.error().description == kFeedNoAnswer) {
      setPhase(phaseBeforeCheck_);
      return;
    }
    // Any other failure, and a no-answer failure of a check the user asked for, shows in the
    // banner.
    setPhase(phase::Failed{kCheckFailed + latest.error().description});
    return;
  }
  // Only a successful answer moves the success time.
  lastSucceeded_ = lastChecked_;
  const Release& release = *latest;
  // Versions are compared number by number, so {1, 10} is newer than {1, 9}.
  if (!isNewer(release.version, currentVersion())) {
    setPhase(phase::UpToDate{});
    return;
  }
  setPhase(phase::Available{release});
  // A package-managed installation is never installed automatically; the banner shows Available.
  const bool managed = deps_.bundle && deps_.bundle->packageManager;
  const bool automatic = !managed && deps_.autoInstall && deps_.autoInstall();
  // Each tag is installed automatically at most once per Updater, so a failed install is not
  // retried on every timer check.
  if (automatic && !autoInstalledTags_.count(release.tag)) {
    autoInstalledTags_.insert(release.tag);
    install(release);
  }
}

void Updater::install(const Release& release) {
  // Also reachable while Checking; finishCheck then discards the check's result.
  if (holds<phase::Downloading>(phase_) || holds<phase::Installing>(phase_)) return;
  if (!deps_.bundle) {
    // Checked before the download: there is nothing to replace.
    fail(kNotInstalled, true);
    return;
  }
  if (deps_.bundle->packageManager) {
    // Not a failure: the banner says who updates this installation.
    setPhase(phase::Failed{packageManaged(*deps_.bundle->packageManager)});
    return;
  }
  // The phase changes before the worker starts, so a second install call returns at once.
  setPhase(phase::Downloading{release});
  std::weak_ptr<Updater*> weak = self_;
  MainLoop* loop = deps_.loop;
  deps_.background->submit([shared = shared_, weak, loop, release] {
    // Reports only when the whole percent changes, so at most 101 posts reach the loop.
    int lastPercent = -1;
    auto progress = [&](std::uint64_t received, std::uint64_t total) {
      if (total == 0) return;
      // 512 of 2048 bytes gives 25; a total of 0 reports nothing, and progress stays unknown.
      const int percent = static_cast<int>(std::min<std::uint64_t>(100, received * 100 / total));
      if (percent == lastPercent) return;
      lastPercent = percent;
      loop->post([weak, release, percent] {
        auto self = weak.lock();
        if (!self) return;
        Updater& u = **self;
        // Applied only while that same release is still downloading; a late report after failure
        // is ignored.
        const auto* now = std::get_if<phase::Downloading>(&u.phase_);
        if (now && now->release == release)
          u.setPhase(phase::Downloading{release, percent / 100.0});
      });
    };
    // The cancel callback reads the stop flag the destructor sets.
    auto file = download(shared->http, shared->env, release.dmgURL, progress,
                         [&shared] { return shared->stopping.load(); });
    loop->post([weak, release, file = std::move(file)]() mutable {
      if (auto self = weak.lock()) {
        (*self)->downloaded(release, std::move(file));
      } else if (file) {
        // With the Updater gone nobody installs the file, so it is removed here.
        std::error_code ec;
        fs::remove(*file, ec);
      }
    });
  });
}

void Updater::downloaded(const Release& release, Result<std::string> file) {
  if (!file) {
    fail(file.error().description, true);
    return;
  }
  setPhase(phase::Installing{release});
  std::weak_ptr<Updater*> weak = self_;
  MainLoop* loop = deps_.loop;
  deps_.background->submit(
      [shared = shared_, weak, loop, release, tarball = *file, bundle = *deps_.bundle] {
        // The bundle is captured by value, so the worker never reads the Updater's members.
        auto replaced = replaceBundle(tarball, bundle, shared->env);
        loop->post([weak, release, replaced = std::move(replaced)]() mutable {
          if (auto self = weak.lock()) (*self)->replaced(release, std::move(replaced));
        });
      });
}

void Updater::replaced(const Release&, Result<std::string> bundle) {
  if (!bundle) {
    fail(bundle.error().description, true);
    return;
  }
  // relaunch starts the new program first; quit is posted only after that succeeds.
  if (!deps_.relaunch(*bundle)) {
    setPhase(phase::Failed{kRelaunchFailed});
    return;
  }
  // The phase stays "installing" until the application is gone.
  if (deps_.quit) deps_.loop->post(deps_.quit);
}

// Spaces and tabs are trimmed and leading v's dropped; each dot-separated piece must start with
// digits, and only those digits count. "v1.4.2-rc1" gives {1, 4, 2}; "1.x", "" and a piece beyond
// INT64_MAX give nothing.
std::optional<std::vector<int64_t>> Updater::parse(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  while (begin < end && (text[begin] == 'v' || text[begin] == 'V')) ++begin;

  std::vector<int64_t> numbers;
  std::size_t pieces = 0;
  std::size_t start = begin;
  while (start <= end) {
    // The search runs over the whole text, so its result is capped at the trimmed end.
    const std::size_t dot = std::min(text.find('.', start), end);
    if (dot > start) {
      ++pieces;
      std::size_t digits = start;
      while (digits < dot && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
      // A piece without leading digits adds to pieces but not to numbers, making the counts
      // differ.
      if (digits > start) {
        int64_t value = 0;
        bool fits = true;
        for (std::size_t i = start; i < digits && fits; ++i) {
          const int d = text[i] - '0';
          // Checked before multiplying, so a value past INT64_MAX is dropped instead of wrapping.
          if (value > (INT64_MAX - d) / 10)
            fits = false;
          else
            value = value * 10 + d;
        }
        if (fits) numbers.push_back(value);
      }
    }
    start = dot + 1;
  }
  // Empty pieces, as in "1..2", count in neither, so that text still gives {1, 2}.
  if (numbers.empty() || numbers.size() != pieces) return std::nullopt;
  return numbers;
}

// Missing places count as 0, so {1, 4} and {1, 4, 0} are equal and neither is newer.
bool Updater::isNewer(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int64_t x = i < a.size() ? a[i] : 0;
    const int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

Result<Release> Updater::fetchLatest(HttpClient& http, const Environment& env) {
  const std::string page = env.endpoints.updateFeed + kFeedPath;
  // The no-cache headers ask caches in between for a fresh feed.
  auto request = HttpRequest::get(page);
  request.header("Accept", "application/json")
      .header("Cache-Control", "no-cache")
      .header("Pragma", "no-cache");
  // The release host answers with a redirect to its storage; nothing secret is sent.
  request.followRedirects = true;
  const HttpBody answer = http.fetchBody(request);
  // Status checks come before the transport result, so an HTTP error shows its number.
  if (answer.status != 0 && answer.status != 200) {
    return failure(kFeedStatus + std::to_string(answer.status));
  }
  // Status 0 means no answer arrived; this exact text is what finishCheck keeps quiet for
  // automatic checks.
  if (!answer.ok() && answer.status == 0) return failure(kFeedNoAnswer);
  if (!answer.ok()) return failure(answer.error);

  json feed;
  // Malformed JSON throws; the parser's message is returned as the failure.
  try {
    feed = json::parse(answer.body);
  } catch (const json::exception& e) {
    return failure(e.what());
  }
  if (!feed.is_object()) return failure(kFeedUnreadable);

  std::string versionText;
  // "version" is preferred, "tag" is the fallback; an empty text fails to parse below.
  if (auto v = feed.find("version"); v != feed.end() && v->is_string()) {
    versionText = v->get<std::string>();
  } else if (auto t = feed.find("tag"); t != feed.end() && t->is_string()) {
    versionText = t->get<std::string>();
  }
  const auto version = parse(versionText);
  if (!version) return failure(kFeedBadVersion + versionText);

  std::string tag;
  // Without a tag, one is made from the version: "1.5" becomes "v1.5".
  if (auto t = feed.find("tag"); t != feed.end() && t->is_string()) {
    tag = t->get<std::string>();
  } else {
    tag = "v" + joinedVersion(*version);
  }
  if (auto image = feed.find(kImageKey); image != feed.end() && image->is_string()) {
    // The link may be relative to the feed page; one that does not resolve falls back to the
    // release API.
    if (auto url = resolveURL(page, image->get<std::string>())) {
      return Release{tag, *version, *url};
    }
  }
  // Without a usable link the tarball is looked up among the release's assets.
  return fetchReleaseAsset(http, env, tag, *version);
}

Result<Release> Updater::fetchReleaseAsset(HttpClient& http, const Environment& env,
                                           const std::string& tag,
                                           const std::vector<int64_t>& version) {
  // The tag is escaped so it stays one path segment of the release URL.
  auto request = HttpRequest::get(env.endpoints.githubAPI + kReleasePath + pathSegment(tag));
  request.header("Accept", "application/vnd.github+json");
  const HttpBody answer = http.fetchBody(request);
  // Any HTTP status but 200 is reported as the release not being found.
  if (answer.status != 0 && answer.status != 200) {
    return failure(releaseNotFound(tag));
  }
  if (!answer.ok()) return failure(answer.error);

  json body;
  try {
    body = json::parse(answer.body);
  } catch (const json::exception& e) {
    return failure(e.what());
  }
  if (!body.is_object()) return failure(kReleaseUnreadable);

  std::optional<std::string> picked;
  // Starts above every rank, so the first qualifying asset is always picked.
  int pickedRank = 3;
  if (auto assets = body.find("assets"); assets != body.end() && assets->is_array()) {
    for (const auto& asset : *assets) {
      if (!asset.is_object()) continue;
      const auto name = asset.find("name");
      const auto link = asset.find("browser_download_url");
      if (name == asset.end() || !name->is_string() || link == asset.end() || !link->is_string()) {
        continue;
      }
      const std::string assetName = name->get<std::string>();
      if (!endsWith(assetName, kAssetSuffix)) continue;
      const auto url = absoluteURL(link->get<std::string>());
      if (!url) continue;
      const int rank = assetRank(assetName);
      // A strict comparison keeps the first asset among equal ranks.
      if (rank < pickedRank) {
        pickedRank = rank;
        picked = *url;
      }
    }
  }
  if (!picked) return failure(releaseWithoutImage(tag));
  return Release{tag, version, *picked};
}

Result<std::string> Updater::download(
    HttpClient& http, const Environment& env, const std::string& url,
    const std::function<void(std::uint64_t, std::uint64_t)>& progress,
    const std::function<bool()>& cancelled) {
  // A fresh random name per download, so concurrent or leftover files do not collide.
  const std::string path = tempPath(env.tempDir, "Brimvale-update-" + makeUUID() + ".tar.gz");
  // O_EXCL with O_NOFOLLOW creates a new file and refuses an existing name or link there; 0600
  // keeps it private to the user.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failure(std::strerror(errno));

  auto request = HttpRequest::get(url);
  // Release downloads are redirected to the storage host; no credentials go along.
  request.followRedirects = true;
  HttpDownloadOptions options;
  options.maxBytes = env.maxDownloadBytes;
  options.wait = std::chrono::minutes(30);
  options.progress = progress;
  options.cancelled = cancelled;
  const HttpDownload result = http.download(request, fd, options);
  // Closing can report a write error, so its result counts as part of the download.
  const bool closed = ::close(fd) == 0;

  std::string error;
  // Checked in order: size limit, HTTP status, transport error, close; with a 200 MiB limit the
  // text says "200 MiB".
  if (result.tooLarge) {
    error = "다운로드가 " + std::to_string(env.maxDownloadBytes >> 20) + " MiB보다 큽니다";
  } else if (result.status != 0 && result.status != 200) {
    error = kDownloadFailed;
  } else if (!result.ok()) {
    error = result.error;
  } else if (!closed) {
    error = std::strerror(errno);
  }
  // A partial or failed file is unlinked before the failure is returned.
  if (!error.empty()) {
    ::unlink(path.c_str());
    return failure(error);
  }
  return path;
}

Result<std::string> Updater::replaceBundle(const std::string& tarball,
                                           const InstalledBundle& bundle, const Environment& env) {
  // CleanUp removes the extraction and the tarball on every return, success included.
  const std::string mount = tempPath(env.tempDir, "Brimvale-mount-" + makeUUID());
  // Whatever happens from here on, neither the extraction nor the tarball stays.
  struct CleanUp {
    std::string mount, tarball;
    bool madeMount = false;
    ~CleanUp() {
      std::error_code ec;
      if (madeMount) fs::remove_all(mount, ec);
      fs::remove(tarball, ec);
    }
  } cleanUp{mount, tarball};

  // Checked again here although install refuses managed bundles, since only the copy handed to the
  // worker is seen.
  if (bundle.packageManager) return failure(packageManaged(*bundle.packageManager));
  // A bundle under /usr outside /usr/local is refused with the apt message.
  if (isSystemPath(bundle.path)) return failure(packageManaged("apt"));
  // 0700 keeps the extraction readable only by the user until it is copied.
  if (::mkdir(mount.c_str(), 0700) != 0) return failure(std::strerror(errno));
  cleanUp.madeMount = true;
  if (auto error = extractTarball(tarball, mount)) return failure(*error);

  const std::string expected = bundle.identifier.value_or(kDefaultBundleIdentifier);
  std::vector<std::string> folders;
  std::error_code ec;
  // Only top-level real folders of the extraction are candidates; links to folders are skipped.
  for (fs::directory_iterator it(mount, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path().string());
  }
  if (ec) return failure(ec.message());
  // Sorted so the same archive always yields the same choice and the same list.
  std::sort(folders.begin(), folders.end());

  std::vector<std::string> found;
  std::optional<std::string> match;
  bool anyBundle = false;
  for (const auto& folder : folders) {
    const auto candidate = InstalledBundle::read(folder);
    if (!candidate) continue;
    anyBundle = true;
    const std::string identifier = candidate->identifier.value_or(kNoIdentifier);
    found.push_back(identifier);
    // The first folder whose identifier matches wins; found then lists the identifiers read up to
    // it.
    if (candidate->identifier == expected) {
      match = folder;
      break;
    }
  }
  // No folder held a readable bundle.json at all.
  if (!anyBundle) return failure(kNoBundle);
  if (!match) {
    std::string list;
    for (const auto& id : found) list += (list.empty() ? "" : ", ") + id;
    return failure("DMG 안에 " + expected + " 앱이 없습니다 (발견: " + list + ")");
  }

  // Beside the bundle, not in the temporary directory: a rename never
  // crosses file systems, and /tmp is often one of its own.
  const fs::path target = fs::path(bundle.path);
  // The old bundle is kept beside the target until the copy succeeds.
  const fs::path old = target.parent_path() / ("Brimvale-old-" + makeUUID());
  // If the rename fails nothing has changed yet.
  fs::rename(target, old, ec);
  if (ec) return failure(ec.message());

  // cp -a copies the new bundle to the freed name, keeping modes, links and times.
  auto copied = run({"/bin/cp", "-a", *match, target.string()});
  if (!copied) {
    // A partial copy is removed and the old bundle moved back under its name.
    fs::remove_all(target, ec);
    fs::rename(old, target, ec);
    return copied.error();
  }
  // Removing the old copy may fail silently; the new bundle is already in place.
  fs::remove_all(old, ec);
  return target.string();
}

bool Updater::relaunch(const std::string& bundlePath, std::ostream& log) {
  // The program inside the new bundle, which must be executable.
  const std::string program = bundlePath + "/bin/brimvale";
  std::optional<std::string> error;
  if (::access(program.c_str(), X_OK) != 0) {
    error = program + ": " + std::strerror(errno);
  } else {
    // The shell waits a second and then execs the program passed as $0, so the running application
    // can quit first.
    error = spawnDetached({"/bin/sh", "-c", "sleep 1; exec \"$0\"", program});
  }
  if (error) {
    log << "[Updater] relaunch spawn failed: " << *error << "\n";
    return false;
  }
  return true;
}

Result<std::string> Updater::run(const std::vector<std::string>& argv) {
  // A start failure and a nonzero exit are both failures; on success the tool's output is
  // returned.
  const ToolRun result = runTool(argv);
  if (result.startError) return failure(*result.startError);
  if (result.exitStatus != 0) {
    // The message names the tool, its exit status and the first 200 characters of its output, e.g.
    // "cp 실패(1): …".
    const std::string tool = fs::path(argv.at(0)).filename().string();
    return failure(tool + " 실패(" + std::to_string(result.exitStatus) +
                   "): " + firstCharacters(result.output, 200));
  }
  return result.output;
}

}  // namespace brimvale
