#pragma once

// The line the command line adds right under a product message that does not name the values
// behind it (a file for another device, a damaged file, a folder that cannot take a file), and
// the same values for --json. The message itself stays as designed.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

#include "boot/refusal_values.h"
#include "cli/cli_session.h"
#include "platform/files.h"

namespace corvane::cli {

struct ValueLine {
  std::string text;       // for the person, in the user's language
  nlohmann::json values;  // for --json: "kind" and the values, with "text" the line above
};

enum class FileKind { Firmware, Backup };

// "0x0100", as versions are written everywhere in the product.
std::string HexWord(uint32_t value, int digits = 4);

ValueLine RefusalLine(const RefusalValues& refusal);
ValueLine DamageLine(const FileDamage& damage, FileKind kind);
// `given`: the folder as the person wrote it.
ValueLine FolderLine(const std::string& given, FolderProblem problem, const std::string& reason,
                     uint64_t fileSize);

// Prints the line under the message just shown (standard error, as the message).
void ShowValueLine(Session& session, const ValueLine& line);

// Input refused before any port is touched: its text is the message, then the value line.
class ValuedUsageError : public UsageError {
 public:
  ValuedUsageError(const std::string& message, ValueLine line)
      : UsageError(message + "\n" + line.text),
        message_(message),
        values_(std::move(line.values)) {}
  // The message alone, as designed (what() adds the value line under it).
  const std::string& Message() const { return message_; }
  const nlohmann::json& Values() const { return values_; }

 private:
  std::string message_;
  nlohmann::json values_;
};

}  // namespace corvane::cli
