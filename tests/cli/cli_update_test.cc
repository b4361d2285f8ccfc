/*
 * Drives the CLI's `update` subcommand against a loopback release host that offers version 99.0.0
 * as a tarball of a bundle. Each test gets a fixture whose endpoints file points the update feed
 * and the GitHub API at that host. The file is passed through BRIMVALE_ENDPOINTS, with TMPDIR set
 * to the fixture's directory. installedCli places a 1.0.0 bundle around a copy of the CLI under
 * test, so that the update runs from a bundle it can replace. The tests cover checking only,
 * installing, failure exit codes, and a bundle packaged and installed by the project's own
 * scripts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "support/loopback_server.h"
#include "support/run_process.h"
#include "support/test_env.h"
#include "update/installed_bundle.h"
#include "update/release_fixture.h"

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A loopback release host offering version 99.0.0 as a tarball of a bundle.
class CliUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::FakeBundle release;
    release.version = "99.0.0";
    // The released bundle creates this marker in the fixture's directory if its program is
    // started, which lets a test see whether the tray application was launched.
    release.marker = dir_ / "started.txt";
    tarball_ = test::tarballBytes(test::bundleEntries("brimvale", release));
    server_.server().Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      // The status is read on every request, so a test can switch between 404 and 200 without
      // restarting the server. The body is sent either way.
      res.status = feedStatus_;
      res.set_content(R"({"version": "99.0.0", "linux": "assets/Brimvale-99.0.0.tar.gz"})",
                      "application/json");
    });
    server_.server().Get("/assets/Brimvale-99.0.0.tar.gz",
                         [this](const httplib::Request&, httplib::Response& res) {
                           res.set_content(tarball_, "application/gzip");
                         });
    server_.start();
    endpoints_ = dir_.write("endpoints.json",
                            json{{"updateFeed", server_.url()}, {"githubAPI", server_.url()}}.dump());
  }

  test::ProcessResult update(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), {program, "update"});
    // TMPDIR points into the fixture's directory, so any temporaries of the download land where a
    // test can look for leftovers.
    return test::runProcess(args, {{"BRIMVALE_ENDPOINTS", endpoints_}, {"TMPDIR", dir_.path()}});
  }

  // An installed bundle whose brimvale-cli is the one under test.
  std::string installedCli() {
    test::installBundle(dir_ / "opt/brimvale", "1.0.0");
    const std::string cli = dir_ / "opt/brimvale/bin/brimvale-cli";
    // std::filesystem::copy_file fails when the destination exists, so installedCli can be called
    // at most once per test.
    fs::copy_file(test::cliPath(), cli);
    return cli;
  }

  test::TempDir dir_;
  test::LoopbackServer server_;
  std::string tarball_;
  std::string endpoints_;
  int feedStatus_ = 200;
};

TEST_F(CliUpdateTest, CheckReportsANewerReleaseAndChangesNothing) {
  const auto cli = installedCli();
  const auto r = update(cli, {"--check"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The exact output shows that the check prints only these two lines.
  EXPECT_EQ(r.out,
            "Checking for updates (installed version 1.0.0)…\n"
            "Update available: 99.0.0 (v99.0.0)\n");
  // The bundle still reporting 1.0.0 proves that --check installed nothing.
  EXPECT_EQ(InstalledBundle::read(dir_ / "opt/brimvale")->version, "1.0.0");
}

TEST_F(CliUpdateTest, UpdateInstallsTheReleaseOverTheBundleItRunsFrom) {
  const auto cli = installedCli();
  const auto r = update(cli, {"--home", dir_.path()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Downloading 99.0.0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("100%"), std::string::npos) << r.out;
  // "Installing" must be followed directly by the install location, which is the bundle the CLI
  // ran from.
  EXPECT_NE(r.out.find("Installing 99.0.0…\nInstalled in " + dir_ / "opt/brimvale"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(InstalledBundle::read(dir_ / "opt/brimvale")->version, "99.0.0");
  // No download or unpacking temporaries may remain in TMPDIR after a successful install.
  EXPECT_TRUE(test::namesStartingWith(dir_.path(), "Brimvale-").empty());
  // From a terminal the tray application is not started.
  EXPECT_FALSE(fs::exists(dir_ / "started.txt"));
}

TEST_F(CliUpdateTest, FailuresEndWithStatusOne) {
  feedStatus_ = 404;
  const auto cli = installedCli();
  auto r = update(cli, {});
  EXPECT_EQ(r.exitCode, 1);
  // The feed's 404 appears in the failure message on standard output, and the exit status is 1.
  EXPECT_NE(r.out.find("업데이트 확인 실패: 설치 페이지 HTTP 404\n"), std::string::npos) << r.out;

  // The CLI of a build tree runs from no bundle: it may look, never replace.
  feedStatus_ = 200;
  r = update(test::cliPath(), {});
  EXPECT_EQ(r.exitCode, 1);
  // A CLI outside any bundle reports installed version 0. It still reaches the feed, then refuses
  // to install and ends with status 1.
  EXPECT_NE(r.out.find("installed version 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("업데이트 실패: 설치된 번들에서 실행 중이 아닙니다"), std::string::npos)
      << r.out;

  // An unknown option ends with 2, kept apart from the 1 of failed updates.
  EXPECT_EQ(update(cli, {"--bogus"}).exitCode, 2);
}

// The release tarball of this build, installed into a temporary prefix, runs
// and checks for updates like any installed bundle.
TEST_F(CliUpdateTest, APackagedAndInstalledBundleChecksForUpdates) {
  const fs::path build = fs::path(test::cliPath()).parent_path();
  // The package needs the tray application built next to the CLI. Without it the test is skipped
  // rather than failed.
  if (!fs::exists(build / "brimvale")) GTEST_SKIP() << "the tray application is not built here";
  const fs::path source = BRIMVALE_SOURCE_DIR;

  // With --no-build the script packages the existing build tree. The first line of its output is
  // the tarball's path.
  const auto packaged = test::runProcess({source / "scripts/package", "--build-dir", build,
                                          "--out", dir_ / "dist", "--no-build"});
  ASSERT_EQ(packaged.exitCode, 0) << packaged.out << packaged.err;
  const std::string tarball = packaged.out.substr(0, packaged.out.find('\n'));
  ASSERT_TRUE(fs::path(tarball).filename().string().starts_with("Brimvale-"));
  ASSERT_TRUE(tarball.ends_with("-linux-x86_64.tar.gz"));

  const std::string home = dir_ / "home";
  fs::create_directories(home);
  const std::string prefix = dir_ / "prefix/brimvale";
  const auto installed =
      test::runProcess({source / "scripts/install", prefix, tarball},
                       {{"HOME", home}, {"XDG_DATA_HOME", ""}, {"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  for (const char* file : {"bin/brimvale", "bin/brimvale-cli", "bundle.json",
                           "share/applications/brimvale.desktop",
                           "share/icons/hicolor/256x256/apps/brimvale.png"}) {
    EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
  }
  EXPECT_EQ(InstalledBundle::read(prefix)->identifier, "com.zubrik.kestrune");
  EXPECT_EQ(fs::read_symlink(home + "/.local/bin/brimvale-cli"), prefix + "/bin/brimvale-cli");
  EXPECT_TRUE(fs::exists(home + "/.local/share/icons/hicolor/256x256/apps/brimvale.png"));
  const auto entry = readWholeFile(home + "/.local/share/applications/brimvale.desktop");
  ASSERT_TRUE(entry);
  // The desktop entry's Exec line must quote the installed program's path.
  EXPECT_NE(entry->find("Exec=\"" + prefix + "/bin/brimvale\"\n"), std::string::npos) << *entry;

  // The version comes from the installed bundle's metadata and must match what the CLI prints
  // through its symlink.
  const std::string version = *InstalledBundle::read(prefix)->version;
  const auto shown = test::runProcess({home + "/.local/bin/brimvale-cli", "--version"});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_EQ(shown.out, "brimvale-cli " + version + "\n");

  // Run through the symlink in ~/.local/bin, the CLI must still find its bundle and report the
  // fixture's newer release.
  const auto r = update(home + "/.local/bin/brimvale-cli", {"--check"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Checking for updates (installed version " + version +
                       ")…\nUpdate available: 99.0.0 (v99.0.0)\n");
}

}  // namespace
}  // namespace brimvale
