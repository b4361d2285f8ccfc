/*
 * Drives Updater end to end against a loopback HTTP server. Each fixture installs a 1.0.0 bundle
 * under its own temp folder and routes the feed, release-lookup and asset paths to a ReleaseHost
 * whose answers the test sets. It builds updaters whose main loop and background executor are both
 * manual. Tests call check or install, then drive to run queued work to completion, and inspect
 * the phase, the recorded phase history, download progress, quit count and log. Installs are
 * verified by comparing treeOf snapshots and by the marker the relaunched fake program writes;
 * plain tests cover version parsing, running tools and locating an installed bundle.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "net/http_client.h"
#include "platform/manual_loop.h"
#include "support/loopback_server.h"
#include "support/test_env.h"
#include "update/release_fixture.h"

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TarEntry;

// Renders each phase alternative as a short string, so whole phase sequences compare with
// EXPECT_EQ; Available carries tag, version text and download URL, so one string pins down all
// three.
std::string phaseText(const Phase& p) {
  struct Visitor {
    std::string operator()(const phase::Idle&) const { return "idle"; }
    std::string operator()(const phase::Checking&) const { return "checking"; }
    std::string operator()(const phase::UpToDate&) const { return "upToDate"; }
    std::string operator()(const phase::Available& a) const {
      return "available " + a.release.tag + " " + a.release.versionText() + " " + a.release.dmgURL;
    }
    std::string operator()(const phase::Downloading& d) const {
      return "downloading " + d.release.tag;
    }
    std::string operator()(const phase::Installing& i) const {
      return "installing " + i.release.tag;
    }
    std::string operator()(const phase::Failed& f) const { return "failed " + f.message; }
  };
  return std::visit(Visitor{}, p);
}

// What the loopback release host answers. Handlers run on the server thread.
struct ReleaseHost {
  struct Answer {
    int status = 200;
    std::string body;
  };
  // Guards feed, release and assets, which the test thread writes while handlers read them on the
  // server thread.
  std::mutex mutex;
  Answer feed;
  Answer release;
  std::map<std::string, Answer> assets;
  // Counted before answering, so a client holding the answer sees the count.
  std::atomic<int> feedRequests{0};
  std::atomic<int> assetRequests{0};

  // which is a pointer to member, so &ReleaseHost::feed or &ReleaseHost::release picks the field
  // to replace.
  void set(Answer ReleaseHost::*which, int status, std::string body) {
    std::lock_guard lock(mutex);
    this->*which = Answer{status, std::move(body)};
  }
  void asset(const std::string& name, int status, std::string body) {
    std::lock_guard lock(mutex);
    assets[name] = Answer{status, std::move(body)};
  }
  // Returns a copy taken under the lock, so a handler can use the answer after the lock is
  // released.
  Answer get(const Answer& which) {
    std::lock_guard lock(mutex);
    return which;
  }
};

class UpdaterTest : public ::testing::Test {
 protected:
  // Each test starts from a 1.0.0 bundle and a server whose routes read host_ at request time, so
  // answers can change between checks without restarting anything.
  void SetUp() override {
    fs::create_directories(tempDir());
    fs::create_directories(optDir());
    test::installBundle(bundlePath(), "1.0.0");
    auto& s = server_.server();
    s.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      ++host_.feedRequests;
      const auto a = host_.get(host_.feed);
      if (a.status == 0) server_.held();  // a feed that never answers
      res.status = a.status;
      res.set_content(a.body, "application/json");
    });
    // The captured tag is not read: every tag gets the same release answer, which tests change
    // through host_.release.
    s.Get(R"(/repos/Zubrik/brimvale/releases/tags/(.+))",
          [this](const httplib::Request&, httplib::Response& res) {
            const auto a = host_.get(host_.release);
            res.status = a.status;
            res.set_content(a.body, "application/json");
          });
    // The first capture is the asset name; an unregistered name gets 404, which tests use to make
    // a download fail. The lock stays held while the response is built, because the map entry is
    // read in place.
    s.Get(R"(/assets/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++host_.assetRequests;
      std::lock_guard lock(host_.mutex);
      const auto it = host_.assets.find(req.matches[1]);
      if (it == host_.assets.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.status;
      res.set_content(it->second.body, "application/gzip");
    });
    server_.start();
  }

  // All paths sit under dir_, so each test has its own tmp, opt and marker; bundlePath lies inside
  // optDir, which expectNoTemporaryItems also scans.
  std::string tempDir() const { return dir_ / "tmp"; }
  std::string optDir() const { return dir_ / "opt"; }
  std::string bundlePath() const { return dir_ / "opt/brimvale"; }
  std::string marker() const { return dir_ / "started.txt"; }

  // The feed and the release lookup both point at the loopback server, and the 2 s time-out keeps
  // a stuck request from stalling a test for long.
  Updater::Environment environment() const {
    Updater::Environment env;
    env.endpoints.updateFeed = server_.url();
    env.endpoints.githubAPI = server_.url();
    env.tempDir = tempDir();
    env.timeout = 2s;
    return env;
  }

  // fromBundle false leaves deps.bundle unset, as for a program not started from an installed
  // bundle. The fixed clock lets lastChecked and lastSucceeded be compared exactly, and quit only
  // counts calls, so the test process survives a finished install.
  std::unique_ptr<Updater> makeUpdater(bool fromBundle = true) {
    Updater::Dependencies deps;
    deps.loop = &loop_;
    deps.background = &executor_;
    deps.environment = environment();
    if (fromBundle) deps.bundle = InstalledBundle::read(bundlePath());
    deps.autoInstall = [this] { return autoUpdate_; };
    deps.clock = [] { return Time(std::chrono::seconds(1800000000)); };
    deps.quit = [this] { ++quits_; };
    deps.log = &log_;
    auto updater = std::make_unique<Updater>(std::move(deps));
    // Records every phase change in order, plus each Downloading progress value, for tests that
    // check the sequence or that progress never goes down.
    updater->observePhase([this](const Phase& p) {
      phases_.push_back(phaseText(p));
      if (auto* d = std::get_if<phase::Downloading>(&p)) progress_.push_back(d->progress);
    });
    return updater;
  }

  // Runs background work and main-loop tasks until nothing is left.
  void drive() {
    // Alternates one background job with all pending loop tasks, because work on either side may
    // queue more on the other; the loop ends only after a round in which neither ran anything.
    for (;;) {
      const bool worked = executor_.runOne();
      const int tasks = loop_.runPending();
      if (!worked && tasks == 0) return;
    }
  }

  // Registers the tarball under name and points the feed at the relative address assets/name,
  // which the updater must resolve against the feed host.
  void offer(const std::string& version, const std::vector<TarEntry>& entries,
             const std::string& name = "Brimvale-2.0.0-linux-x86_64.tar.gz") {
    host_.asset(name, 200, test::tarballBytes(entries));
    host_.set(&ReleaseHost::feed, 200,
              "{\"version\": \"" + version + "\", \"linux\": \"assets/" + name + "\"}");
  }

  // Download and staging items are expected to carry the Brimvale- prefix in tmp or opt, so empty
  // listings in both mean nothing was left behind, even after a failure.
  void expectNoTemporaryItems() {
    EXPECT_TRUE(test::namesStartingWith(tempDir(), "Brimvale-").empty());
    EXPECT_TRUE(test::namesStartingWith(optDir(), "Brimvale-").empty());
  }

  test::TempDir dir_;
  test::LoopbackServer server_;
  ReleaseHost host_;
  ManualMainLoop loop_;
  ManualExecutor executor_;
  std::ostringstream log_;
  // deps.autoInstall reads this at call time, so a test can switch automatic installs on after the
  // updater exists.
  bool autoUpdate_ = false;
  int quits_ = 0;
  std::vector<std::string> phases_;
  std::vector<double> progress_;
};

TEST(UpdaterVersionTest, ParsesVersionTexts) {
  // Leading v or V letters, surrounding blanks and a suffix after the numbers are dropped, and
  // empty components are skipped ("1..4." gives {1, 4}). A non-numeric component, no numbers at
  // all, or a 20-digit component beyond int64_t's 19-digit range gives nullopt.
  const std::vector<std::pair<std::string, std::optional<std::vector<int64_t>>>> cases = {
      {"1.4.2", std::vector<int64_t>{1, 4, 2}},
      {"v1.4.2", std::vector<int64_t>{1, 4, 2}},
      {"Vv1.4.2", std::vector<int64_t>{1, 4, 2}},
      {" \t1.4.2-beta ", std::vector<int64_t>{1, 4, 2}},
      {"1..4.", std::vector<int64_t>{1, 4}},
      {"10", std::vector<int64_t>{10}},
      {"1.x", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"\n1.4", std::nullopt},  // only blanks are trimmed, not line ends
      {"1.99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Updater::parse(text), expected) << "'" << text << "'";
  }
}

TEST(UpdaterVersionTest, ComparesVersionsWithMissingNumbersAsZero) {
  struct Case {
    std::string a, b;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"1.4.0", "1.4", false},    {"1.4", "1.4.0", false},    {"1.10.0", "1.9.3", true},
      {"v1.10.0", "1.9.3", true}, {"1.9.3", "1.10.0", false}, {"1.4.0.1", "1.4", true},
      {"2", "1.99.99", true},     {"0.1.0", "0", true},       {"1.4.2", "1.4.2", false},
  };
  for (const auto& c : cases) {
    // Dereferences parse's result directly, relying on every text in these cases being parseable.
    EXPECT_EQ(Updater::isNewer(*Updater::parse(c.a), *Updater::parse(c.b)), c.newer)
        << c.a << " vs " << c.b;
  }
}

TEST_F(UpdaterTest, CheckReportsWhatTheFeedOffers) {
  struct Case {
    std::string running;
    int status;
    std::string feed;
    std::string phase;
  };
  const std::string base = server_.url();
  // A tag key becomes the tag, and without one the tag is v plus the version; without a version
  // key the version comes from the tag. Relative links resolve against the feed host, and absolute
  // ones are kept. Feed failures are reported with the check-failure prefix.
  const std::vector<Case> cases = {
      {"1.4", 200, R"({"version": "1.4.0", "linux": "a.tar.gz"})", "upToDate"},
      {"1.9.3", 200, R"({"version": "1.10.0", "linux": "a.tar.gz"})",
       "available v1.10.0 1.10.0 " + base + "/a.tar.gz"},
      {"1.9.3", 200, R"({"tag": "v1.10.0", "linux": "/dl/a.tar.gz"})",
       "available v1.10.0 1.10.0 " + base + "/dl/a.tar.gz"},
      {"1.9.3", 200,
       R"({"version": "1.10.0", "tag": "r10", "linux": "https://cdn.example/b.tar.gz"})",
       "available r10 1.10.0 https://cdn.example/b.tar.gz"},
      {"1.9.3", 200, R"({"version": "1.10.0", "mac": "a.dmg", "linux": 7})",
       "failed 업데이트 확인 실패: 릴리스 v1.10.0를 찾지 못했습니다"},
      {"1.0", 404, "{}", "failed 업데이트 확인 실패: 설치 페이지 HTTP 404"},
      {"1.0", 200, "[1, 2]", "failed 업데이트 확인 실패: 설치 페이지 버전을 읽지 못했습니다"},
      {"1.0", 200, R"({"version": "1.x"})",
       "failed 업데이트 확인 실패: 설치 페이지 버전이 아닙니다: 1.x"},
      {"1.0", 200, R"({"version": 2})", "failed 업데이트 확인 실패: 설치 페이지 버전이 아닙니다: "},
  };
  // The release lookup answers 404 throughout, so the case whose linux value is a number instead
  // of a string falls back to it and fails with release-not-found.
  host_.set(&ReleaseHost::release, 404, "{}");
  for (const auto& c : cases) {
    // Reinstalling at each case's running version and building a fresh updater keeps phases from
    // carrying over between cases.
    test::installBundle(bundlePath(), c.running);
    host_.set(&ReleaseHost::feed, c.status, c.feed);
    auto updater = makeUpdater();
    updater->check();
    // check switches to checking at once; nothing more happens until drive runs the queued work.
    EXPECT_EQ(phaseText(updater->phase()), "checking");
    drive();
    EXPECT_EQ(phaseText(updater->phase()), c.phase) << c.feed;
    EXPECT_EQ(updater->lastChecked(), Time(std::chrono::seconds(1800000000)));
  }
  // The first request seen is the feed request of the first case, which reads the feed before any
  // other call.
  const auto feedRequest = server_.seen().front();
  EXPECT_EQ(feedRequest.header("Accept"), "application/json");
  EXPECT_EQ(feedRequest.header("Cache-Control"), "no-cache");
}

// A timer's check that reaches no update host says nothing and leaves the
// phase as it was; the same failure asked for by the user is said in Korean;
// only a check that read the feed counts as the last success.
TEST_F(UpdaterTest, AnAutomaticCheckWithoutNetworkStaysQuietAndAnAskedOneSaysSo) {
  test::installBundle(bundlePath(), "1.4");
  host_.set(&ReleaseHost::feed, 200, R"({"version": "1.4.0", "linux": "a.tar.gz"})");
  auto updater = makeUpdater();
  updater->check(Updater::CheckKind::automatic);
  drive();
  ASSERT_EQ(phaseText(updater->phase()), "upToDate");
  EXPECT_EQ(updater->lastSucceeded(), Time(std::chrono::seconds(1800000000)));

  Updater::Dependencies deps;
  deps.loop = &loop_;
  deps.background = &executor_;
  deps.environment = environment();
  deps.environment.endpoints.updateFeed = "http://127.0.0.1:1";  // nobody listens there
  deps.bundle = InstalledBundle::read(bundlePath());
  // Built without clock, quit or autoInstall, so its last check comes from the real clock and is
  // only tested for being set.
  Updater offline(std::move(deps));
  offline.check(Updater::CheckKind::automatic);
  drive();
  EXPECT_EQ(phaseText(offline.phase()), "idle");
  EXPECT_TRUE(offline.lastChecked());
  EXPECT_FALSE(offline.lastSucceeded());
  offline.check(Updater::CheckKind::asked);
  drive();
  EXPECT_EQ(phaseText(offline.phase()), "failed 업데이트 확인 실패: 설치 페이지 응답이 없습니다");
  // A failure of the host itself is not a missing network: it is said.
  host_.set(&ReleaseHost::feed, 503, "{}");
  updater->check(Updater::CheckKind::automatic);
  drive();
  EXPECT_EQ(phaseText(updater->phase()), "failed 업데이트 확인 실패: 설치 페이지 HTTP 503");
  // runsFromBundle follows whether deps.bundle was given.
  EXPECT_TRUE(updater->runsFromBundle());
  EXPECT_FALSE(makeUpdater(false)->runsFromBundle());
}

TEST_F(UpdaterTest, AFeedThatIsNotJSONFailsWithTheParserError) {
  host_.set(&ReleaseHost::feed, 200, "<html>maintenance</html>");
  auto updater = makeUpdater();
  updater->check();
  drive();
  const auto* failed = std::get_if<phase::Failed>(&updater->phase());
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->message.starts_with("업데이트 확인 실패: ")) << failed->message;
  // Only the prefix and the JSON parser's "parse error" wording are pinned, so the rest of the
  // library's message may vary.
  EXPECT_NE(failed->message.find("parse error"), std::string::npos) << failed->message;
}

TEST_F(UpdaterTest, TheReleaseLookupPicksTheBestTarballAsset) {
  struct Case {
    std::vector<std::string> names;
    std::string picked;  // "" when none fits
  };
  // The cases expect a name starting with Brimvale- first, then any other .tar.gz not starting
  // with Orrinsk-, then an Orrinsk- one. Among equals the first listed wins, and the suffix match
  // is case-sensitive, so .TAR.GZ does not count.
  const std::vector<Case> cases = {
      {{"Orrinsk-1.5.0.tar.gz", "Other.tar.gz", "Brimvale-1.5.0.tar.gz"}, "Brimvale-1.5.0.tar.gz"},
      {{"Orrinsk-1.5.0.tar.gz", "Other.tar.gz"}, "Other.tar.gz"},
      {{"Orrinsk-1.5.0.tar.gz"}, "Orrinsk-1.5.0.tar.gz"},
      {{"Other-a.tar.gz", "Other-b.tar.gz"}, "Other-a.tar.gz"},
      {{"Brimvale-1.5.0.dmg", "Brimvale-1.5.0.TAR.GZ", "Brimvale-1.5.0.zip"}, ""},
      {{}, ""},
  };
  HttpClient http;
  auto env = environment();
  for (const auto& c : cases) {
    nlohmann::json assets = nlohmann::json::array();
    for (const auto& name : c.names) {
      assets.push_back({{"name", name}, {"browser_download_url", "https://dl.example/" + name}});
    }
    // Malformed items are passed over.
    assets.push_back(42);
    // This name would rank first, so only its invalid URL can keep it out; it is appended in every
    // case, including the empty one.
    assets.push_back({{"name", "Brimvale-bad.tar.gz"}, {"browser_download_url", "not a url"}});
    host_.set(&ReleaseHost::release, 200, nlohmann::json{{"assets", assets}}.dump());
    // Calls the lookup directly with its own HttpClient and the fixture environment, without an
    // updater or the loops.
    const auto result = Updater::fetchReleaseAsset(http, env, "v1.5.0", {1, 5, 0});
    if (c.picked.empty()) {
      EXPECT_EQ(result.error().description, "릴리스 v1.5.0에 .dmg 에셋이 없습니다");
    } else {
      ASSERT_TRUE(result) << result.error().description;
      EXPECT_EQ(result->dmgURL, "https://dl.example/" + c.picked);
      EXPECT_EQ(result->tag, "v1.5.0");
    }
  }
  EXPECT_EQ(server_.seen().back().header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(server_.seen().back().path, "/repos/Zubrik/brimvale/releases/tags/v1.5.0");

  // A top-level array cannot be read as a release, while an assets value that is an object rather
  // than an array counts as having no assets.
  host_.set(&ReleaseHost::release, 200, "[]");
  EXPECT_EQ(Updater::fetchReleaseAsset(http, env, "v1.5.0", {1, 5, 0}).error().description,
            "릴리스 응답을 읽지 못했습니다");
  host_.set(&ReleaseHost::release, 200, R"({"assets": {"name": "x"}})");
  EXPECT_EQ(Updater::fetchReleaseAsset(http, env, "v1.5.0", {1, 5, 0}).error().description,
            "릴리스 v1.5.0에 .dmg 에셋이 없습니다");
}

TEST_F(UpdaterTest, AFeedWithoutATarballAddressFallsBackToTheGitHubRelease) {
  // The feed gives a version but no linux address, so the updater builds tag v2.0.0 and asks the
  // release endpoint, whose single asset URL becomes the offered address.
  host_.set(&ReleaseHost::feed, 200, R"({"version": "2.0.0"})");
  host_.set(&ReleaseHost::release, 200,
            R"({"assets": [{"name": "Brimvale-2.0.0-linux-x86_64.tar.gz",
                            "browser_download_url": "https://dl.example/b.tar.gz"}]})");
  auto updater = makeUpdater();
  updater->check();
  drive();
  EXPECT_EQ(phaseText(updater->phase()), "available v2.0.0 2.0.0 https://dl.example/b.tar.gz");
  EXPECT_EQ(server_.seen().back().path, "/repos/Zubrik/brimvale/releases/tags/v2.0.0");
}

TEST_F(UpdaterTest, AFeedThatNeverAnswersFailsWithinTheTimeOut) {
  Updater::Dependencies deps;
  deps.loop = &loop_;
  deps.background = &executor_;
  deps.environment = environment();
  // Status 0 makes the feed handler hold the request, so only the 300 ms time-out can end the
  // check.
  host_.set(&ReleaseHost::feed, 0, "{}");
  deps.environment.timeout = 300ms;
  deps.bundle = InstalledBundle::read(bundlePath());
  Updater updater(std::move(deps));
  const auto started = std::chrono::steady_clock::now();
  updater.check();
  drive();
  // Bounded by the time-out, far from the server's 30-second hold.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  const auto* failed = std::get_if<phase::Failed>(&updater.phase());
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->message.starts_with("업데이트 확인 실패: ")) << failed->message;
  // Lets the held handler finish so the server can stop when the fixture is torn down.
  server_.release();
}

TEST_F(UpdaterTest, AnInstallReplacesTheBundleAndStartsTheNewProgram) {
  test::FakeBundle release;
  release.marker = marker();
  auto entries = test::bundleEntries("brimvale", release);
  // Enough bytes for the download to report progress along the way.
  std::string filler(1 << 20, '\0');
  // Varied bytes rather than a run of zeros, which gzip would shrink to almost nothing and so
  // leave little download to report.
  for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>((i * 7919) >> 5);
  entries.push_back(TarEntry::file("brimvale/share/filler.bin", filler));
  offer("2.0.0", entries);

  auto updater = makeUpdater();
  updater->check();
  drive();
  ASSERT_TRUE(std::holds_alternative<phase::Available>(updater->phase()))
      << phaseText(updater->phase());
  updater->install(std::get<phase::Available>(updater->phase()).release);
  drive();

  // The phase stays installing after success, since quit is only counted here; quits_ of 1 shows
  // the updater asked to exit exactly once.
  EXPECT_EQ(phaseText(updater->phase()), "installing v2.0.0");
  EXPECT_EQ(quits_, 1);
  const auto tree = test::treeOf(bundlePath());
  EXPECT_EQ(tree.count("share/old-only.txt"), 0u) << "the old bundle's files are gone";
  EXPECT_EQ(tree.at("share/notes.txt"), "release 2.0.0\n");
  EXPECT_EQ(tree.at("share/filler.bin"), filler);
  EXPECT_EQ(tree.at("bin/brimvale-link"), "-> brimvale");
  EXPECT_EQ(InstalledBundle::read(bundlePath())->version, "2.0.0");
  EXPECT_NE(fs::status(bundlePath() + "/bin/brimvale").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  expectNoTemporaryItems();

  ASSERT_FALSE(progress_.empty());
  // The last progress value is exactly 1.0, and the loop below checks that no value is lower than
  // the one before it.
  EXPECT_DOUBLE_EQ(progress_.back(), 1.0);
  for (std::size_t i = 1; i < progress_.size(); ++i) EXPECT_LE(progress_[i - 1], progress_[i]);

  // The relaunch command starts the installed program about a second later.
  std::string started;
  // Polls up to 200 times 50 ms, about 10 s, for the marker the relaunched script writes.
  for (int i = 0; i < 200 && started.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream in(marker());
    std::getline(in, started);
  }
  EXPECT_EQ(started, "started 2.0.0");
}

TEST_F(UpdaterTest, ATarballWithoutThisApplicationLeavesTheBundleAlone) {
  struct Case {
    std::vector<TarEntry> entries;
    std::string message;
  };
  test::FakeBundle other;
  other.identifier = "com.other.app";
  test::FakeBundle anonymous;
  anonymous.withIdentifier = false;
  auto two = test::bundleEntries("b-other", other);
  auto anon = test::bundleEntries("a-anon", anonymous);
  // two now holds the anonymous bundle folder followed by the one with another identifier; the
  // expected message lists what was found in that order, with the placeholder for the missing
  // identifier.
  two.insert(two.begin(), anon.begin(), anon.end());
  const std::vector<Case> cases = {
      {test::bundleEntries("brimvale", other),
       "업데이트 실패: DMG 안에 com.zubrik.kestrune 앱이 없습니다 (발견: com.other.app)"},
      {two,
       "업데이트 실패: DMG 안에 com.zubrik.kestrune 앱이 없습니다 (발견: (식별자 없음), "
       "com.other.app)"},
      {{TarEntry::dir("brimvale"), TarEntry::file("brimvale/readme", "x"),
        TarEntry::file("bundle.json", R"({"identifier": "com.zubrik.kestrune"})")},
       "업데이트 실패: DMG 안에 .app이 없습니다"},
  };
  const auto before = test::treeOf(bundlePath());
  for (const auto& c : cases) {
    offer("2.0.0", c.entries);
    auto updater = makeUpdater();
    updater->check();
    drive();
    // Takes the Available phase unchecked; every case relies on check offering 2.0.0 over the
    // installed 1.0.0.
    updater->install(std::get<phase::Available>(updater->phase()).release);
    drive();
    EXPECT_EQ(phaseText(updater->phase()), "failed " + c.message);
    EXPECT_EQ(test::treeOf(bundlePath()), before);
    expectNoTemporaryItems();
    EXPECT_EQ(quits_, 0);
  }
  // Failures are also written to the log with an [Updater] prefix.
  EXPECT_NE(log_.str().find("[Updater] install failed: DMG 안에 "), std::string::npos)
      << log_.str();
}

TEST_F(UpdaterTest, HostileTarballsAreRefusedWithTheBundleUntouched) {
  test::FakeBundle good;
  good.marker = marker();
  const auto base = test::bundleEntries("brimvale", good);
  // Copies the good bundle and adds the extra entries before it or after it, so each case differs
  // from a working release only by those entries.
  auto with = [&](std::vector<TarEntry> extra, bool first = false) {
    auto entries = base;
    if (first) {
      entries.insert(entries.begin(), extra.begin(), extra.end());
    } else {
      entries.insert(entries.end(), extra.begin(), extra.end());
    }
    return test::tarballBytes(entries);
  };
  // Kept whole so the truncated case can cut it in half.
  const std::string valid = test::tarballBytes(base);
  struct Case {
    std::string name;
    std::string bytes;
    std::string refusal;  // after "업데이트 실패: "
  };
  const std::string unsafe = "압축 파일에 안전하지 않은 항목이 있습니다: ";
  const std::string unreadable = "압축 파일을 풀지 못했습니다: ";
  const std::vector<Case> cases = {
      {"dot-dot", with({TarEntry::file("../x", "escaped")}, true), unsafe + "../x"},
      {"dot-dot inside", with({TarEntry::file("brimvale/../../x", "escaped")}),
       unsafe + "brimvale/../../x"},
      {"absolute", with({TarEntry::file(dir_ / "abs-x", "escaped")}), unsafe + (dir_ / "abs-x")},
      {"link to /etc", with({TarEntry::symlink("brimvale/etc", "/etc")}), unsafe + "brimvale/etc"},
      {"link climbing out", with({TarEntry::symlink("brimvale/up", "../../..")}),
       unsafe + "brimvale/up"},
      {"link through itself",
       with({TarEntry::symlink("brimvale/here", "."),
             TarEntry::symlink("brimvale/out", "here/../..")}),
       unsafe + "brimvale/out"},
      {"hard link outside", with({TarEntry::hardlink("brimvale/pw", "/etc/passwd")}),
       unsafe + "brimvale/pw"},
      {"device", with({TarEntry{"brimvale/null", TarEntry::Kind::chardev, "", 0666}}),
       unsafe + "brimvale/null"},
      {"pipe", with({TarEntry{"brimvale/fifo", TarEntry::Kind::fifo, "", 0644}}),
       unsafe + "brimvale/fifo"},
      {"truncated", valid.substr(0, valid.size() / 2), unreadable + "truncated gzip input"},
      {"not an archive", std::string(4096, 'z'), unreadable + "Unrecognized archive format"},
  };
  // Every case must leave the installed tree exactly as this snapshot.
  const auto before = test::treeOf(bundlePath());
  for (const auto& c : cases) {
    host_.asset("evil.tar.gz", 200, c.bytes);
    host_.set(&ReleaseHost::feed, 200, R"({"version": "9.0.0", "linux": "assets/evil.tar.gz"})");
    auto updater = makeUpdater();
    updater->check();
    drive();
    ASSERT_TRUE(std::holds_alternative<phase::Available>(updater->phase())) << c.name;
    updater->install(std::get<phase::Available>(updater->phase()).release);
    drive();
    const auto* failed = std::get_if<phase::Failed>(&updater->phase());
    ASSERT_TRUE(failed) << c.name << ": " << phaseText(updater->phase());
    EXPECT_EQ(failed->message, "업데이트 실패: " + c.refusal) << c.name;
    EXPECT_EQ(test::treeOf(bundlePath()), before) << c.name;
    expectNoTemporaryItems();
    // x and abs-x are the names the escaping entries use; their absence under dir_ shows no entry
    // was written outside its target.
    EXPECT_FALSE(fs::exists(dir_ / "x")) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "abs-x")) << c.name;
    EXPECT_EQ(quits_, 0) << c.name;
  }
}

TEST_F(UpdaterTest, DownloadsBeyondTheCapOrWithoutSuccessAreRefused) {
  // A 2 GiB answer that announces its size, streamed and never held in memory.
  server_.server().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(std::size_t{2} << 30, "application/gzip",
                             [](size_t, size_t length, httplib::DataSink& sink) {
                               static const std::string zeros(64 * 1024, '\0');
                               return sink.write(zeros.data(), std::min(length, zeros.size()));
                             });
  });
  // An endless answer that announces nothing.
  server_.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    // Chunked with no length at all, so only a count of received bytes can reach the 1 MiB cap.
    res.set_chunked_content_provider("application/gzip", [](size_t, httplib::DataSink& sink) {
      static const std::string zeros(64 * 1024, '\0');
      return sink.write(zeros.data(), zeros.size());
    });
  });
  // Leads to an unregistered asset, so whether or not the redirect is followed the download fails
  // like the plain 404 case.
  server_.server().Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server_.url() + "/assets/gone");
  });
  struct Case {
    std::string path;
    std::uint64_t cap;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/huge", std::uint64_t{512} << 20, "업데이트 실패: 다운로드가 512 MiB보다 큽니다"},
      {"/endless", std::uint64_t{1} << 20, "업데이트 실패: 다운로드가 1 MiB보다 큽니다"},
      {"/assets/gone", std::uint64_t{512} << 20, "업데이트 실패: DMG 다운로드 실패"},
      {"/moved", std::uint64_t{512} << 20, "업데이트 실패: DMG 다운로드 실패"},
  };
  const auto before = test::treeOf(bundlePath());
  for (const auto& c : cases) {
    Updater::Dependencies deps;
    deps.loop = &loop_;
    deps.background = &executor_;
    deps.environment = environment();
    deps.environment.maxDownloadBytes = c.cap;
    deps.bundle = InstalledBundle::read(bundlePath());
    deps.log = &log_;
    Updater updater(std::move(deps));
    // install is called without a check; the Release holds tag, version numbers and URL.
    updater.install(Release{"v9", {9}, server_.url() + c.path});
    drive();
    EXPECT_EQ(phaseText(updater.phase()), "failed " + c.message) << c.path;
    EXPECT_EQ(test::treeOf(bundlePath()), before);
    expectNoTemporaryItems();
  }
}

TEST_F(UpdaterTest, AFailingAutomaticInstallIsNotRetriedForTheSameTag) {
  autoUpdate_ = true;
  host_.set(&ReleaseHost::feed, 200, R"({"version": "2.0.0", "linux": "assets/missing.tar.gz"})");
  auto updater = makeUpdater();
  updater->check();
  drive();
  EXPECT_EQ(phases_,
            (std::vector<std::string>{
                "checking", "available v2.0.0 2.0.0 " + server_.url() + "/assets/missing.tar.gz",
                "downloading v2.0.0", "failed 업데이트 실패: DMG 다운로드 실패"}));
  // The tag is recorded as attempted although the install failed, and later checks consult this
  // set.
  EXPECT_EQ(updater->autoInstalledTags(), (std::set<std::string>{"v2.0.0"}));
  EXPECT_EQ(host_.assetRequests.load(), 1);

  // The next timer check finds the same release and leaves it to the user.
  updater->check();
  drive();
  EXPECT_TRUE(std::holds_alternative<phase::Available>(updater->phase()));
  // Still one request: the timer check offers the release without downloading again.
  EXPECT_EQ(host_.assetRequests.load(), 1);

  // The banner's button still installs.
  updater->install(std::get<phase::Available>(updater->phase()).release);
  drive();
  EXPECT_EQ(phaseText(updater->phase()), "failed 업데이트 실패: DMG 다운로드 실패");
  EXPECT_EQ(host_.assetRequests.load(), 2);
}

TEST_F(UpdaterTest, ACheckDuringADownloadIsIgnoredAndSoIsASecondInstall) {
  auto updater = makeUpdater();
  const Release release{"v2.0.0", {2, 0, 0}, server_.url() + "/assets/none.tar.gz"};
  updater->install(release);
  // install switches to downloading at once and queues one background job; the check and the
  // second install must add nothing, which queued() of 1 confirms before drive.
  ASSERT_EQ(phaseText(updater->phase()), "downloading v2.0.0");
  updater->check();
  updater->install(release);
  EXPECT_EQ(phaseText(updater->phase()), "downloading v2.0.0");
  EXPECT_EQ(executor_.queued(), 1u);
  drive();
  EXPECT_EQ(host_.feedRequests.load(), 0);
  EXPECT_EQ(host_.assetRequests.load(), 1);
}

TEST_F(UpdaterTest, WithoutAnInstalledBundleNothingIsDownloadedOrReplaced) {
  host_.set(&ReleaseHost::feed, 200, R"({"version": "0.0.1", "linux": "assets/a.tar.gz"})");
  auto updater = makeUpdater(/*fromBundle=*/false);
  // Without a bundle the running version reads as 0, so any feed version, even 0.0.1, is newer and
  // an offer appears.
  EXPECT_EQ(updater->currentVersionText(), "0");
  EXPECT_EQ(updater->currentVersion(), (std::vector<int64_t>{0}));
  updater->check();
  drive();
  ASSERT_TRUE(std::holds_alternative<phase::Available>(updater->phase()));
  updater->install(std::get<phase::Available>(updater->phase()).release);
  drive();
  const auto* failed = std::get_if<phase::Failed>(&updater->phase());
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->message.starts_with("업데이트 실패: 설치된 번들에서 실행 중이 아닙니다"))
      << failed->message;
  // The missing bundle is caught before any download, so no asset is requested.
  EXPECT_EQ(host_.assetRequests.load(), 0);
}

TEST_F(UpdaterTest, APackageManagedInstallationIsLeftToItsPackageManager) {
  // Laid out as Debian's package installs it: PREFIX/bin and PREFIX/share/brimvale.
  const std::string prefix = dir_ / "usr";
  // Only the program and share/brimvale/bundle.json exist under prefix; forProgram is expected to
  // map the program path to prefix through that manifest.
  dir_.write("usr/bin/brimvale", "#!/bin/sh\n");
  dir_.write(
      "usr/share/brimvale/bundle.json",
      R"({"identifier": "com.zubrik.kestrune", "version": "1.0.0", "packageManager": "apt"})");
  const auto before = test::treeOf(prefix);
  offer("2.0.0", test::bundleEntries("brimvale", test::FakeBundle{}));
  autoUpdate_ = true;

  Updater::Dependencies deps;
  deps.loop = &loop_;
  deps.background = &executor_;
  deps.environment = environment();
  deps.bundle = InstalledBundle::forProgram(prefix + "/bin/brimvale");
  ASSERT_TRUE(deps.bundle);
  deps.autoInstall = [this] { return autoUpdate_; };
  deps.clock = [] { return Time(std::chrono::seconds(1800000000)); };
  deps.quit = [this] { ++quits_; };
  deps.log = &log_;
  Updater updater(std::move(deps));
  EXPECT_EQ(updater.currentVersionText(), "1.0.0");

  // The newer release is shown, but even with automatic updates nothing is fetched.
  updater.check();
  drive();
  ASSERT_TRUE(std::holds_alternative<phase::Available>(updater.phase()));
  EXPECT_EQ(host_.assetRequests.load(), 0);

  updater.install(std::get<phase::Available>(updater.phase()).release);
  drive();
  EXPECT_EQ(phaseText(updater.phase()),
            "failed 이 설치는 패키지 관리자(apt)가 업데이트합니다 — apt로 업데이트하세요");
  EXPECT_EQ(host_.assetRequests.load(), 0);
  // Nothing under the package-managed prefix changes.
  EXPECT_EQ(test::treeOf(prefix), before);
  EXPECT_EQ(quits_, 0);
}

TEST_F(UpdaterTest, TheBundleReplacementNeverTouchesTheSystemsFolders) {
  const std::string tarball = dir_ / "tmp/release.tar.gz";
  const auto release = test::tarballBytes(test::bundleEntries("brimvale", test::FakeBundle{}));
  struct Case {
    std::string path;
    std::optional<std::string> manager;
  };
  // Each target must be refused: system folders, a path that resolves to /usr/lib/brimvale through
  // "..", or a folder flagged as package-managed. The message mentions the package manager.
  for (const Case& c :
       {Case{"/usr", std::nullopt}, Case{"/usr/lib/brimvale", std::nullopt},
        Case{"/usr/share/../lib/brimvale", std::nullopt}, Case{bundlePath(), "apt"}}) {
    // Rewritten each round because the tarball is expected to be deleted even when replacement is
    // refused.
    dir_.write("tmp/release.tar.gz", release);
    InstalledBundle bundle;
    bundle.path = c.path;
    bundle.packageManager = c.manager;
    const auto before = test::treeOf(bundlePath());
    const auto replaced = Updater::replaceBundle(tarball, bundle, environment());
    ASSERT_FALSE(replaced) << c.path;
    EXPECT_NE(replaced.error().description.find("패키지 관리자"), std::string::npos) << c.path;
    EXPECT_EQ(test::treeOf(bundlePath()), before);
    EXPECT_FALSE(fs::exists(tarball));
    expectNoTemporaryItems();
  }
}

TEST_F(UpdaterTest, AnInstalledBundleWithoutItsProgramReportsTheFailedRestart) {
  test::FakeBundle release;
  release.withProgram = false;
  offer("2.0.0", test::bundleEntries("brimvale", release));
  auto updater = makeUpdater();
  updater->check();
  drive();
  updater->install(std::get<phase::Available>(updater->phase()).release);
  drive();
  // The restart fails because the release has no bin/brimvale, after the new files are in place:
  // the version reads 2.0.0 and quit is never called.
  EXPECT_EQ(phaseText(updater->phase()),
            "failed 업데이트는 설치되었지만 재시작에 실패했습니다 — 앱을 수동으로 다시 "
            "실행하세요");
  EXPECT_EQ(InstalledBundle::read(bundlePath())->version, "2.0.0");
  EXPECT_NE(log_.str().find("[Updater] relaunch spawn failed: "), std::string::npos);
  EXPECT_EQ(quits_, 0);
}

TEST(UpdaterRunTest, ReportsAFailingToolWithItsStatusAndOutput) {
  // Standard output and error are captured together.
  const auto ok = Updater::run({"/bin/sh", "-c", "echo out; echo err >&2"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "out\nerr\n");
  const auto failed = Updater::run({"/bin/sh", "-c", "printf '%0300d' 0; exit 3"});
  // On failure the message names the tool by file name with its exit status, and of the 300 zeros
  // printed only 200 are kept.
  EXPECT_EQ(failed.error().description, "sh 실패(3): " + std::string(200, '0'));
  // A tool that cannot be started still yields a non-empty message instead of a result.
  EXPECT_FALSE(Updater::run({"/nonexistent/tool"}).error().description.empty());
}

TEST(InstalledBundleTest, TheBundleIsTheFolderAboveTheProgramsBinHoldingBundleJSON) {
  test::TempDir dir;
  test::installBundle(dir / "b", "1.2.3", "com.example");
  // The bundle is the folder above the program's bin, and it needs bundle.json there; a bin
  // without the manifest, or a program not in a bin folder, gives nothing.
  const auto bundle = InstalledBundle::forProgram(dir / "b/bin/brimvale");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->path, dir / "b");
  EXPECT_EQ(bundle->identifier, "com.example");
  EXPECT_EQ(bundle->version, "1.2.3");

  fs::create_directories(dir / "loose/bin");
  EXPECT_FALSE(InstalledBundle::forProgram(dir / "loose/bin/brimvale"));
  EXPECT_FALSE(InstalledBundle::forProgram(dir / "b/brimvale"));
  dir.write("broken/bundle.json", "{not json");
  // A manifest that is not JSON still yields a bundle, but one with neither identifier nor
  // version.
  const auto broken = InstalledBundle::read(dir / "broken");
  ASSERT_TRUE(broken);
  EXPECT_FALSE(broken->identifier);
  EXPECT_FALSE(broken->version);
  fs::create_directories(dir / "linked");
  fs::create_symlink(dir / "b/bundle.json", dir / "linked/bundle.json");
  // A manifest reached through a symlink is refused.
  EXPECT_FALSE(InstalledBundle::read(dir / "linked"));
}

TEST(InstalledBundleTest, APackagesManifestUnderShareMakesThePrefixAPackageManagedInstall) {
  test::TempDir dir;
  dir.write(
      "usr/share/brimvale/bundle.json",
      R"({"identifier": "com.zubrik.kestrune", "version": "0.3.0", "packageManager": "apt"})");
  fs::create_directories(dir / "usr/bin");
  // With no bundle.json beside bin, the manifest under share/brimvale counts when it names a
  // packageManager, and the prefix itself becomes the bundle path.
  const auto packaged = InstalledBundle::forProgram(dir / "usr/bin/brimvale");
  ASSERT_TRUE(packaged);
  EXPECT_EQ(packaged->path, dir / "usr");
  EXPECT_EQ(packaged->version, "0.3.0");
  EXPECT_EQ(packaged->packageManager, "apt");

  // A manifest there that names no package manager is no installation.
  dir.write("other/share/brimvale/bundle.json", R"({"version": "0.3.0"})");
  fs::create_directories(dir / "other/bin");
  EXPECT_FALSE(InstalledBundle::forProgram(dir / "other/bin/brimvale"));
  // A bundle beside bin/ stays a bundle the updater may replace.
  test::installBundle(dir / "b", "1.0.0");
  EXPECT_FALSE(InstalledBundle::forProgram(dir / "b/bin/brimvale")->packageManager);
}

}  // namespace
}  // namespace brimvale
