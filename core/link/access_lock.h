#pragma once

#include <functional>
#include <string>

namespace corvane {

class Host;

// Guards the port dialogs. Once the password has been accepted (or the program grants access
// itself) the dialogs open without asking for the rest of the run.
extern bool AccessGranted;

// Decides whether a typed password is the access password. The program installs it; without
// one no password is accepted.
using PasswordCheck = std::function<bool(const std::string& typed)>;
void SetAccessPasswordCheck(PasswordCheck check);

// True when the caller may proceed; asks for the password while access is not granted and
// shows "Неверный пароль!" when it is wrong.
bool CheckAccess(Host& host);

// Shows the password dialog with `prompt`. True only when it was closed with OK and the typed
// text is a non-empty password that `check` accepts.
bool AskPassword(Host& host, const std::string& prompt, const PasswordCheck& check);

}  // namespace corvane
