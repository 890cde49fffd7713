/*
 * Registers number options on a CLI11 app, with callbacks that run while the command line is
 * parsed. A callback throws UsageError on a bad number before it assigns, so a refused text leaves
 * `value` untouched.
 */
#include "cli/number_option.h"

#include <CLI/CLI.hpp>

#include "base/number_text.h"
#include "cli/cli_session.h"
#include "cli/usage_error_text.h"
#include "platform/translation.h"

namespace corvane::cli {

CLI::Option* AddWholeNumberOption(CLI::App& app, const std::string& name, uint64_t& value,
                                  uint64_t min, uint64_t max, const std::string& description) {
  // `value` is captured by reference and must outlive the parsing; the name and the limits are
  // copied.
  return app.add_option(
      name,
      [&value, name, min, max](const CLI::results_t& texts) {
        const auto number = ParseWholeNumber(texts.back(), min, max);
        if (!number) {
          throw UsageError(BadNumberUsage(name, texts.back(), WholeNumberWanted(min, max)));
        }
        value = *number;
        // CLI11 takes false for a failed conversion and would raise its own error.
        return true;
      },
      description);
}

CLI::Option* AddAmountOption(CLI::App& app, const std::string& name, double& value,
                             const AmountRule& rule, const std::string& description) {
  // The rule is copied, but its `wanted` is only a pointer, so that text must still exist when the
  // callback runs.
  return app.add_option(
      name,
      [&value, name, rule](const CLI::results_t& texts) {
        const auto number = ParseDecimalNumber(texts.back(), rule.min, rule.max, rule.minExcluded);
        if (!number) throw UsageError(BadNumberUsage(name, texts.back(), Tr(rule.wanted)));
        value = *number;
        return true;
      },
      description);
}

}  // namespace corvane::cli
