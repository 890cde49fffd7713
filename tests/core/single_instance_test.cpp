// The single-instance claim: one holder per program name, given back when released.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <optional>

namespace corvane::testing {
namespace {

// The environment calls differ between the C libraries of POSIX systems and Windows.
void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnvironment(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

std::string UniqueName(const char* stem) {
  std::random_device random;
  return std::string(stem) + "-" + std::to_string(random()) + ".exe";
}

// Keeps the lock files of these tests (POSIX) in a folder of their own.
class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    SetEnvironment("XDG_RUNTIME_DIR", runtime.path().string());
  }
  void TearDown() override {
    if (saved_) {
      SetEnvironment("XDG_RUNTIME_DIR", *saved_);
    } else {
      UnsetEnvironment("XDG_RUNTIME_DIR");
    }
  }
  TempDir runtime;

 private:
  std::optional<std::string> saved_;
};

TEST_F(SingleInstance, SecondClaimOfTheSameNameFailsUntilTheFirstIsReleased) {
  const std::string name = UniqueName("corvane-test");
  auto first = ClaimSingleInstance(name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ClaimSingleInstance(name), nullptr);
  first.reset();
  EXPECT_NE(ClaimSingleInstance(name), nullptr);
#ifndef _WIN32
  // The claim lives in the user's runtime folder (Windows keeps it in a named mutex).
  EXPECT_FALSE(std::filesystem::is_empty(runtime.path()));
#endif
}

TEST_F(SingleInstance, OtherNamesAreNotStopped) {
  const std::string name = UniqueName("corvane-test");
  auto first = ClaimSingleInstance(name);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(ClaimSingleInstance("copy-of-" + name), nullptr);
}

TEST_F(SingleInstance, NamesThatLookLikePathsStayOneName) {
  // A name is never a path: these claim their own names and nothing else.
  for (const std::string& name :
       {std::string("../") + UniqueName("up"), std::string(".."), UniqueName("a/b")}) {
    auto claim = ClaimSingleInstance(name);
    ASSERT_NE(claim, nullptr) << name;
    EXPECT_EQ(ClaimSingleInstance(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace corvane::testing
