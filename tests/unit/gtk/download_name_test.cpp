// Names for downloaded files: what the page suggests made safe, numbered
// names that never replace an existing file, and the folder they go to.
#include "platform/gtk/download_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mirvel::platform::gtk {
namespace {

TEST(DownloadName, SuggestedNamesBecomeOnePlainFileName) {
  struct Case {
    std::string suggested;
    std::string safe;
  };
  // Separators and control characters become underscores, then leading dots and spaces go:
  // "../../.bashrc" turns into ".._.._.bashrc" and then "_.._.bashrc". If nothing is left, the
  // name is "download". Each byte of invalid UTF-8 gives one underscore, while a valid two-byte
  // control character gives just one. Some literals are split because a hex escape would otherwise
  // swallow the letters after it, and the one with a NUL needs its length of 12 spelled out.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"Résumé 2026.pdf", "Résumé 2026.pdf"},
      {"../../.bashrc", "_.._.bashrc"},
      {"..", "download"},
      {".", "download"},
      {"...", "download"},
      {".bashrc", "bashrc"},
      {" . .hidden ", "hidden"},
      {"/etc/passwd", "_etc_passwd"},
      {"C:\\Windows\\evil.exe", "C:_Windows_evil.exe"},
      {"", "download"},
      {"   ", "download"},
      {"a\nb\tc\x7f"
       "d",
       "a_b_c_d"},
      {std::string("nul\0byte.txt", 12), "nul_byte.txt"},
      {"bad\xff"
       "utf8.txt",
       "bad_utf8.txt"},
      {"over\xc0\xaf"
       "long.txt",
       "over__long.txt"},
      {"surrogate\xed\xa0\x80.txt", "surrogate___.txt"},
      {"c1\xc2\x85"
       "control.txt",
       "c1_control.txt"},
      {"cut\xe2\x82", "cut__"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.safe) << '"' << c.suggested << '"';
}

TEST(DownloadName, OverlongNamesAreShortenedOnACharacterBoundaryKeepingTheExtension) {
  std::string stem;
  for (int i = 0; i < 150; ++i) stem += "é";  // two bytes each
  // The input is 150 times two bytes plus four for the extension, 304 in all.
  auto safe = safe_download_name(stem + ".pdf");
  EXPECT_LE(safe.size(), kMaxDownloadNameBytes);
  EXPECT_EQ(safe.substr(safe.size() - 4), ".pdf");
  // The extension has four bytes and every other character two, so an odd size can only mean half
  // a character.
  EXPECT_EQ(safe.size() % 2, 0u) << "a two-byte character was cut";
  EXPECT_EQ(safe.substr(0, safe.size() - 4), stem.substr(0, safe.size() - 4));

  auto no_extension = safe_download_name(std::string(300, 'x'));
  EXPECT_EQ(no_extension, std::string(kMaxDownloadNameBytes, 'x'));
  // The limit must leave room for the longest number suffix within 255 bytes, the usual limit for
  // a file name on Linux.
  EXPECT_LE(numbered_download_name(safe, kMaxDownloadNumber).size(), 255u);
}

TEST(DownloadName, NumbersGoBeforeTheExtension) {
  struct Case {
    std::string name;
    unsigned number;
    std::string numbered;
  };
  // Number 0 leaves the name alone. A .tar before the last ending moves with it, in any letter
  // case, but only if something stands before it: "tar.gz" becomes "tar (1).gz". An ending that is
  // empty, has spaces or is very long does not count as an extension, so the number goes last.
  const Case cases[] = {
      {"report.pdf", 0, "report.pdf"},
      {"report.pdf", 1, "report (1).pdf"},
      {"report.pdf", 12, "report (12).pdf"},
      {"README", 1, "README (1)"},
      {"archive.tar.gz", 1, "archive (1).tar.gz"},
      {"ARCHIVE.TAR.XZ", 2, "ARCHIVE (2).TAR.XZ"},
      {"tar.gz", 1, "tar (1).gz"},
      {"a.b.c", 3, "a.b (3).c"},
      {"trailing.", 1, "trailing. (1)"},
      {"notes.not an extension", 1, "notes.not an extension (1)"},
      {"photo.averyveryverylongextension", 1, "photo.averyveryverylongextension (1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_download_name(c.name, c.number), c.numbered) << c.name;
}

TEST(DownloadName, TheFirstFreeNameIsClaimedAndOtherFailuresStop) {
  std::set<std::string> existing = {"report.pdf", "report (1).pdf", "report (3).pdf"};
  std::vector<std::string> tried;
  auto claim = [&](const std::string& name) {
    tried.push_back(name);
    // insert() checks and takes the name in one step, as creating a file exclusively would.
    return existing.insert(name).second ? NameClaim::Claimed : NameClaim::Taken;
  };
  auto first = claim_download_name("report.pdf", claim);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(*first, "report (2).pdf");
  EXPECT_EQ(tried, (std::vector<std::string>{"report.pdf", "report (1).pdf", "report (2).pdf"}));
  auto second = claim_download_name("report.pdf", claim);
  ASSERT_TRUE(second.ok());
  // The search starts over from the plain name. "report (2).pdf" is now taken by the first claim
  // and 3 existed before, so 4 is the first gap.
  EXPECT_EQ(*second, "report (4).pdf");

  // Unlike Taken, Failed ends the search with an error, since a further number would not help.
  auto failing = claim_download_name("x.txt", [](const std::string&) { return NameClaim::Failed; });
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error().message, "cannot create \"x.txt\"");

  unsigned calls = 0;
  auto full = claim_download_name("x.txt", [&](const std::string&) {
    ++calls;
    return NameClaim::Taken;
  });
  EXPECT_FALSE(full.ok());
  // The plain name is tried as number 0, then 1 up to the maximum, which makes one call more than
  // the maximum.
  EXPECT_EQ(calls, kMaxDownloadNumber + 1);
}

TEST(DownloadName, FolderIsTheXdgDownloadFolderElseDownloadsAtHome) {
  EXPECT_EQ(download_folder("/home/ana/Téléchargements", "/home/ana"), "/home/ana/Téléchargements");
  EXPECT_EQ(download_folder(nullptr, "/home/ana"), "/home/ana/Downloads");
  // An empty setting counts as unset, and the slash at the end of the home folder is not doubled.
  EXPECT_EQ(download_folder("", "/home/ana/"), "/home/ana/Downloads");
  EXPECT_EQ(download_folder("relative/dir", "/home/ana"), "/home/ana/Downloads");
  // Without a setting or a home there is no folder to offer, and the result is empty.
  EXPECT_EQ(download_folder(nullptr, nullptr), "");
  EXPECT_EQ(download_folder(nullptr, ""), "");
}

TEST(DownloadName, ADownloadShortOfItsAnnouncedLengthIsNotWhole) {
  struct Case {
    std::uint64_t announced, received;
    std::string coding;
    bool whole;
  };
  // An announced length of 0 means unknown, so whatever arrived counts as whole. Under gzip the
  // announced length need not match the bytes received, so 400 of 1000 proves nothing; "identity"
  // changes no bytes, and there it is a shortfall. Receiving more than announced is accepted.
  const Case cases[] = {
      {1000, 1000, "", true},    {1000, 400, "", false},         {0, 400, "", true},
      {1000, 400, "gzip", true}, {1000, 400, "identity", false}, {1000, 1200, "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(download_is_whole(c.announced, c.received, c.coding), c.whole)
        << c.announced << " " << c.received << " " << c.coding;
}

}  // namespace
}  // namespace mirvel::platform::gtk
