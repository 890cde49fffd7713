// The access password: SHA-256 and the slow salted hash kept in the ini file, and the access
// lock of the port dialogs with that password installed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/access_password.h"
#include "app/ini_file.h"
#include "app/sha256.h"
#include "base/texts.h"
#include "link/access_lock.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

// Lower case, like the expected digests and the salt and key fields of a password entry; 0x0b
// gives "0b".
std::string Hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits beside the padding, a second block follows.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The last message is exactly 15625 blocks of 64 bytes, so its padding fills a block of its own;
  // the empty message consists of padding alone.
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Sha256::Of(Bytes(c.message))), c.digest) << c.message.size() << " bytes";
  }
}

TEST(Sha256, PiecesGiveTheSameDigestAsTheWhole) {
  std::string message;
  // 7 is odd, so the first 256 bytes are all different, and a lost or misplaced piece changes the
  // message.
  for (int i = 0; i < 300; ++i) message.push_back(static_cast<char>(i * 7));
  const auto whole = Sha256::Of(Bytes(message));
  // The cuts lie around the 64-byte block: 63, 64 and 65 leave the first piece just short of, at
  // and just past its end. 55 is the longest message whose padding still fits in one block, and
  // 200 leaves 8 bytes over after three full blocks.
  for (size_t cut : {size_t{1}, size_t{55}, size_t{63}, size_t{64}, size_t{65}, size_t{200}}) {
    Sha256 hash;
    // A named vector, because the spans below only refer to its bytes.
    const auto bytes = Bytes(message);
    hash.Update(std::span(bytes).first(cut));
    hash.Update(std::span(bytes).subspan(cut));
    EXPECT_EQ(hash.Finish(), whole) << "cut at " << cut;
  }
}

TEST(HmacSha256, Rfc4231Cases) {
  EXPECT_EQ(Hex(HmacSha256(std::vector<uint8_t>(20, 0x0b), Bytes("Hi There"))),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  // A key longer than a block is hashed first.
  EXPECT_EQ(Hex(HmacSha256(std::vector<uint8_t>(131, 0xaa),
                           Bytes("Test Using Larger Than Block-Size Key - Hash Key First"))),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Pbkdf2HmacSha256, KnownVectors) {
  // Two output blocks (RFC 7914).
  std::vector<uint8_t> out(64);
  // SHA-256 gives 32 bytes at a time, so 64 bytes also check that the block counter moves on to 2.
  Pbkdf2HmacSha256(Bytes("passwd"), Bytes("salt"), 1, out);
  EXPECT_EQ(Hex(out),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  // Many rounds.
  out.resize(32);
  // The output length comes from `out`: one block of 32 bytes this time, so the 4096 rounds are
  // what is tested.
  Pbkdf2HmacSha256(Bytes("password"), Bytes("salt"), 4096, out);
  EXPECT_EQ(Hex(out), "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

TEST(AccessPasswordEntry, MadeEntryMatchesOnlyItsPassword) {
  const std::vector<uint8_t> salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::string entry = MakeAccessPasswordEntry("Servis7", salt, 1000);
  // Pins the stored format: scheme, rounds in decimal and salt in hex, with `$` between them and
  // the key last. Entries already in ini files depend on it.
  EXPECT_EQ(entry.rfind("pbkdf2-sha256$1000$0102030405060708090a0b0c0d0e0f10$", 0), 0u);
  EXPECT_EQ(entry.find("Servis7"), std::string::npos);
  EXPECT_TRUE(MatchesAccessPasswordEntry(entry, "Servis7"));
  // Wrong case, one character short, one too many, nothing, and a leading blank: the password is
  // compared whole and is not trimmed.
  for (const char* wrong : {"servis7", "Servis", "Servis77", "", " Servis7"}) {
    EXPECT_FALSE(MatchesAccessPasswordEntry(entry, wrong)) << wrong;
  }
  // Another salt gives another entry for the same password.
  std::vector<uint8_t> otherSalt = salt;
  otherSalt[0] = 99;
  EXPECT_NE(MakeAccessPasswordEntry("Servis7", otherSalt, 1000), entry);
}

TEST(AccessPasswordEntry, MalformedEntriesMatchNothing) {
  const std::string good = MakeAccessPasswordEntry("abc", Bytes("12345678"), 10);
  // If the good entry did not match, the refusals below would prove nothing.
  ASSERT_TRUE(MatchesAccessPasswordEntry(good, "abc"));
  // The real key is reused so that, for example, the entry with the wrong scheme name has the
  // right rounds, salt and key, and can fail for its name alone. The key cut to 8 digits would
  // pass if only the stored length were compared.
  const std::string key = good.substr(good.rfind('$') + 1);
  for (const std::string& entry :
       {std::string("abc"), std::string(""), "sha256$10$" + Hex(Bytes("12345678")) + "$" + key,
        "pbkdf2-sha256$0$" + Hex(Bytes("12345678")) + "$" + key,
        "pbkdf2-sha256$99999999$" + Hex(Bytes("12345678")) + "$" + key,
        "pbkdf2-sha256$10$xyz$" + key, "pbkdf2-sha256$10$" + Hex(Bytes("12345678")) + "$",
        "pbkdf2-sha256$10$" + Hex(Bytes("12345678")) + "$" + key.substr(0, 8),
        "pbkdf2-sha256$-10$" + Hex(Bytes("12345678")) + "$" + key, good + "$extra"}) {
    EXPECT_FALSE(MatchesAccessPasswordEntry(entry, "abc")) << entry;
  }
}

TEST(AccessPasswordEntry, DefaultPasswordIsCorvane) {
  // The one check at the full number of rounds.
  EXPECT_TRUE(MatchesAccessPasswordEntry(DefaultAccessPasswordEntry(), "corvane"));
}

TEST(AccessPasswordEntry, AcceptablePasswords) {
  // The limit is ten characters, not bytes: the last password has 10 characters but takes 17 bytes
  // in UTF-8.
  for (const char* good : {"a", "0123456789", "Servis7", "пароль", "ПарольЁ123"}) {
    EXPECT_TRUE(IsAcceptableAccessPassword(good)) << good;
  }
  // Both long ones have 11 characters, one past the limit. The last is a lone byte that is not
  // valid UTF-8.
  for (const char* bad : {"", "01234567890", "with space", "a-b", "пароль12345", "\xff"}) {
    EXPECT_FALSE(IsAcceptableAccessPassword(bad)) << bad;
  }
}

// The lock of the port dialogs, with the password taken from the ini file.
class AccessLockTest : public ::testing::Test {
 protected:
  // AccessGranted is a global that outlives a test, so a grant left by an earlier one would make
  // CheckAccess succeed without asking.
  void SetUp() override { AccessGranted = false; }
  void TearDown() override {
    AccessGranted = false;
    SetAccessPasswordCheck(nullptr);
  }
  IniFile IniWith(const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before IniFile opens it. Binary mode keeps the \r\n as written.
    std::ofstream(dir.path() / "corvane.ini", std::ios::binary) << content;
    return IniFile(dir.path() / "corvane.ini");
  }
  TempDir dir;
  ScriptedHost host;
};

TEST_F(AccessLockTest, IniEntryReplacesTheDefault) {
  const std::string entry = MakeAccessPasswordEntry("Zamok42", Bytes("saltsalt"), 50);
  InstallAccessPassword(IniWith("[Access]\r\nPassword=" + entry + "\r\n"));

  // The default password must stop working once the ini file has an entry of its own.
  host.passwordAnswer = "corvane";
  EXPECT_FALSE(CheckAccess(host));
  EXPECT_FALSE(AccessGranted);
  EXPECT_EQ(host.errors, std::vector<std::string>{std::string(text::kWrongPassword)});

  host.passwordAnswer = "Zamok42";
  EXPECT_TRUE(CheckAccess(host));
  EXPECT_TRUE(AccessGranted);
  // One prompt for the refused attempt and one for the accepted: CheckAccess asks once per call
  // and leaves trying again to the caller.
  EXPECT_EQ(host.passwordPrompts.size(), 2u);
  EXPECT_EQ(host.passwordPrompts[0], text::kPasswordPrompt);

  // Granted once, never asked again.
  EXPECT_TRUE(CheckAccess(host));
  EXPECT_EQ(host.passwordPrompts.size(), 2u);
}

TEST_F(AccessLockTest, WithoutAnIniEntryTheDefaultApplies) {
  // No section at all, and a key with an empty value, both count as no entry.
  EXPECT_EQ(AccessPasswordEntryFrom(IniWith(" \r\n")), DefaultAccessPasswordEntry());
  EXPECT_EQ(AccessPasswordEntryFrom(IniWith("[Access]\r\nPassword=\r\n")),
            DefaultAccessPasswordEntry());
}

TEST_F(AccessLockTest, CancelAndEmptyNeverGrant) {
  // Even an entry whose password were empty could not be opened by an empty text or Cancel.
  InstallAccessPassword(IniWith(
      "[Access]\r\nPassword=" + MakeAccessPasswordEntry("", Bytes("saltsalt"), 5) + "\r\n"));
  // nullopt stands for Cancel, as opposed to an empty text.
  host.passwordAnswer = std::nullopt;
  EXPECT_FALSE(CheckAccess(host));
  host.passwordAnswer = "";
  EXPECT_FALSE(CheckAccess(host));
  EXPECT_FALSE(AccessGranted);
  // Cancel reports an error just as the empty text does.
  EXPECT_EQ(host.errors.size(), 2u);
}

TEST_F(AccessLockTest, MalformedIniEntryLocksInsteadOfFallingBackToTheDefault) {
  // The value is a plain password where an entry is expected. It is also the default one, and so
  // is the answer below, so a fallback to the default would grant access and fail the test.
  InstallAccessPassword(IniWith("[Access]\r\nPassword=corvane\r\n"));
  host.passwordAnswer = "corvane";
  EXPECT_FALSE(CheckAccess(host));
  EXPECT_FALSE(AccessGranted);
}

}  // namespace
}  // namespace corvane::testing
