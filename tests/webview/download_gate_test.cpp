// Which downloads are saved, asked about or refused, on a clock of the
// test's own: the activation window, one prompt at a time, and a refusal
// that lasts until the user's next input.
#include "webview/download_gate.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vd::webview {
namespace {

using Verdict = DownloadGate::Verdict;
constexpr std::int64_t kSecond = 1000 * 1000;
constexpr const char* kPage = "https://svc.test/files";

TEST(UserActivation, InputIsTheUsersOwnForFiveSeconds) {
  UserActivation input;
  EXPECT_FALSE(input.recent(10 * kSecond)) << "no input yet";
  input.noteInput(10 * kSecond);
  EXPECT_TRUE(input.recent(15 * kSecond));
  EXPECT_FALSE(input.recent(15 * kSecond + 1));
  EXPECT_EQ(input.lastUs(), 10 * kSecond);
}

// Fault: a page saved files into Downloads without the user having asked
// for any, or kept the user clicking prompts away.
TEST(DownloadGate, ADownloadWithoutAClickIsAskedAboutOnceAndARefusalLastsUntilTheNextInput) {
  DownloadGate gate;
  EXPECT_EQ(gate.decide(true, kPage, 0), Verdict::save);
  EXPECT_EQ(gate.decide(false, kPage, 0), Verdict::ask);
  EXPECT_EQ(gate.decide(false, kPage, 0), Verdict::refuse) << "a second prompt while one is open";
  EXPECT_EQ(gate.decide(true, kPage, 0), Verdict::save) << "a click of the user's is never held up";
  gate.promptClosed();
  gate.refused(kPage, 20 * kSecond);
  EXPECT_EQ(gate.decide(false, kPage, 20 * kSecond), Verdict::refuse) << "the page asks again at once";
  EXPECT_EQ(gate.decide(false, "https://svc.test/other", 20 * kSecond), Verdict::ask) << "another page may ask";
  gate.promptClosed();
  EXPECT_EQ(gate.decide(false, kPage, 21 * kSecond), Verdict::ask) << "the user did something in the page since";
}

TEST(DownloadGate, TheSiteIsNamedAsAnAddressBarShowsIt) {
  EXPECT_EQ(siteOf("https://svc.test/files/a.pdf"), "svc.test");
  EXPECT_EQ(siteOf("https://svc.test:8443/a"), "svc.test:8443");
  EXPECT_EQ(siteOf("http://svc.test:80/a"), "svc.test");
  EXPECT_EQ(siteOf("data:text/plain,x"), "");
}

}  // namespace
}  // namespace vd::webview
