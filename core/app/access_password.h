#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corvane {

class IniFile;

// The access password of the port dialogs is a setting. The ini file holds only a salted,
// slow hash of it, in section "Access", key "Password":
//   pbkdf2-sha256$<iterations>$<salt, hex>$<derived key, hex>
// Without that entry the program's default password applies (its hash is built in; the text
// itself is nowhere in the program).
inline constexpr char kAccessSection[] = "Access";
inline constexpr char kAccessPasswordKey[] = "Password";
inline constexpr uint32_t kAccessPasswordIterations = 100000;

// The hash entry of the default password.
const std::string& DefaultAccessPasswordEntry();

// A password the dialog can take: 1 to 10 letters or digits (UTF-8 text).
bool IsAcceptableAccessPassword(const std::string& password);

// Makes the hash entry of `password` with the given salt (at least 8 random bytes).
std::string MakeAccessPasswordEntry(const std::string& password, std::span<const uint8_t> salt,
                                    uint32_t iterations = kAccessPasswordIterations);

// Whether `typed` is the password of `entry`. An empty text, or an entry that cannot be
// parsed, never matches.
bool MatchesAccessPasswordEntry(const std::string& entry, const std::string& typed);

// The entry the program uses: the ini file's, or the default one when the ini has none.
std::string AccessPasswordEntryFrom(const IniFile& ini);

// Installs the check of the link library's access lock with the ini file's password entry.
void InstallAccessPassword(const IniFile& ini);
// Installs the check with the default password (no ini file could be read).
void InstallDefaultAccessPassword();

}  // namespace corvane
