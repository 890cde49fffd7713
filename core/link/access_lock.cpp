/*
 * Keeps the access flag and the installed password check for the whole program. CheckAccess asks
 * only while the flag is unset, and one accepted password sets it.
 */
#include "link/access_lock.h"

#include "base/host.h"
#include "base/texts.h"

namespace corvane {

bool AccessGranted = false;

namespace {
PasswordCheck& InstalledCheck() {
  // Created on first use, and empty until a check is installed.
  static PasswordCheck check;
  return check;
}
}  // namespace

void SetAccessPasswordCheck(PasswordCheck check) {
  InstalledCheck() = std::move(check);
}

bool AskPassword(Host& host, const std::string& prompt, const PasswordCheck& check) {
  const auto typed = host.AskPassword(prompt);
  // Cancel never grants access, and an empty password is never one.
  if (!typed || typed->empty() || !check) return false;
  return check(*typed);
}

bool CheckAccess(Host& host) {
  if (AccessGranted) return true;
  if (AskPassword(host, std::string(text::kPasswordPrompt), InstalledCheck())) {
    AccessGranted = true;
    return true;
  }
  // Also reached after a cancelled dialog.
  host.ShowError(std::string(text::kWrongPassword));
  return false;
}

}  // namespace corvane
