#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

namespace corvane::cli {

// CLI11's help layout in the user's language: its headings and labels ("Options", "COMMAND",
// "REQUIRED"...) go through the catalogue, and the columns are lined up by the characters a
// terminal shows rather than by bytes (a Cyrillic letter is two bytes of UTF-8, one column).
// Set it on the program before its commands are added: they take their parent's.
class HelpFormatter final : public CLI::Formatter {
 public:
  std::string make_group(std::string group, bool is_positional,
                         std::vector<const CLI::Option*> opts) const override;
  std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override;
  std::string make_subcommand(const CLI::App* sub) const override;
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_option(const CLI::Option* opt, bool is_positional) const override;
  std::string make_option_opts(const CLI::Option* opt) const override;
};

std::shared_ptr<HelpFormatter> MakeHelpFormatter();

// `name` in a column `width` characters wide (a line of its own when it does not fit), then
// `description`, its later lines indented to the column; ends with a line break.
std::string HelpLine(const std::string& name, const std::string& description, size_t width);

}  // namespace corvane::cli
