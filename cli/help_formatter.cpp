/*
 * Builds CLI11's help pages with translated headings and labels. CLI11 calls these overrides while
 * it assembles a page: make_group passes its options to make_option, make_subcommands passes its
 * commands to make_subcommand, and both paths end in HelpLine, which sets the name and description
 * in two columns. Group names are compared as they were defined and translated only at the moment
 * they are printed. The formatter adds no state of its own; the column width and the labels come
 * from the base class.
 */
#include "cli/help_formatter.h"

#include <algorithm>
#include <sstream>

#include "platform/translation.h"

namespace corvane::cli {
namespace {

// The columns `text` takes on a terminal: one per character, whatever its length in UTF-8.
size_t Columns(const std::string& text) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte Cyrillic
  // letter adds one. Wide and combining characters also count as one each.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Translated(const std::string& english) {
  return Tr(english.c_str());
}

// get_label gives the replacement the program set for `key`, or `key` itself when there is none;
// that result is what the catalogue is asked for.
std::string Label(const CLI::Formatter& formatter, const std::string& key) {
  return Translated(formatter.get_label(key));
}

// Ignores case, so commands filed under "Tools" and "tools" share one heading.
bool SameGroup(const std::string& a, const std::string& b) {
  return CLI::detail::to_lower(a) == CLI::detail::to_lower(b);
}

}  // namespace

std::string HelpLine(const std::string& name, const std::string& description, size_t width) {
  std::string out = "  " + name;
  const size_t used = Columns(out);
  const std::string indent(width, ' ');
  if (!description.empty()) {
    // With width 30, "  --port" uses 8 columns and gets 22 spaces. A name that uses exactly 30
    // moves the description to the next line too, as no space would be left between them.
    if (used >= width) {
      out += '\n' + indent;
    } else {
      out.append(width - used, ' ');
    }
    for (const char c : description) {
      out.push_back(c);
      if (c == '\n') out += indent;
    }
  } else if (used < width) {
    out.append(width - used, ' ');
  }
  out += '\n';
  return out;
}

std::string HelpFormatter::make_group(std::string group, bool is_positional,
                                      std::vector<const CLI::Option*> opts) const {
  std::string out = "\n" + Translated(group) + ":\n";
  for (const CLI::Option* opt : opts) out += make_option(opt, is_positional);
  return out;
}

std::string HelpFormatter::make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const {
  std::string out;
  // The groups in the order their first command was defined.
  std::vector<std::string> groups;
  // The empty filter asks for every defined command; the overload without arguments would return
  // only those parsed from the command line.
  for (const CLI::App* command : app->get_subcommands({})) {
    // A nameless subcommand is a CLI11 option group: it is printed expanded, ahead of the command
    // groups, and an empty group name hides it.
    if (command->get_name().empty()) {
      if (!command->get_group().empty()) out += make_expanded(command);
      continue;
    }
    const std::string& group = command->get_group();
    if (!group.empty() && std::none_of(groups.begin(), groups.end(), [&](const std::string& seen) {
          return SameGroup(seen, group);
        })) {
      // The spelling met first becomes the heading.
      groups.push_back(group);
    }
  }
  for (const std::string& group : groups) {
    out += "\n" + Translated(group) + ":\n";
    for (const CLI::App* command : app->get_subcommands(
             [&group](const CLI::App* sub) { return SameGroup(sub->get_group(), group); })) {
      // Already handled in the first loop; without this check an option group would be printed
      // twice.
      if (command->get_name().empty()) continue;
      if (mode != CLI::AppFormatMode::All) {
        out += make_subcommand(command);
      } else {
        // In All mode each command's whole help takes the place of its one-line entry.
        out += command->help(command->get_name(), CLI::AppFormatMode::Sub) + "\n";
      }
    }
  }
  return out;
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
  return HelpLine(sub->get_display_name(true), sub->get_description(), column_width_);
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
  std::ostringstream out;
  out << Label(*this, "Usage") << ":" << (name.empty() ? "" : " ") << name;
  if (!app->get_options([](const CLI::Option* opt) { return opt->nonpositional(); }).empty()) {
    out << " [" << Label(*this, "OPTIONS") << "]";
  }
  for (const CLI::Option* opt :
       app->get_options([](const CLI::Option* opt) { return opt->get_positional(); })) {
    out << " " << make_option_usage(opt);
  }
  // Disabled commands and option groups do not count as something the person can type.
  const bool hasCommands = !app->get_subcommands([](const CLI::App* sub) {
                                 return !sub->get_disabled() && !sub->get_name().empty();
                               })
                                .empty();
  if (hasCommands) {
    const bool optional = app->get_require_subcommand_min() == 0;
    // The plural appears just when the maximum is at least 2 and the minimum at most 1: 0 to 3
    // gives "[SUBCOMMANDS]", exactly 1 gives "SUBCOMMAND".
    const bool one = app->get_require_subcommand_max() < 2 || app->get_require_subcommand_min() > 1;
    out << " " << (optional ? "[" : "") << Label(*this, one ? "SUBCOMMAND" : "SUBCOMMANDS")
        << (optional ? "]" : "");
  }
  out << '\n';
  return out.str();
}

// The name and its value notes are joined before padding, so both count towards the first column.
std::string HelpFormatter::make_option(const CLI::Option* opt, bool is_positional) const {
  return HelpLine(make_option_name(opt, is_positional) + make_option_opts(opt),
                  make_option_desc(opt), column_width_);
}

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
  // A text set on the option replaces everything below, including the environment variable, needs
  // and excludes.
  if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
  std::string out;
  // A flag has type size 0 and takes no value, so this whole block, REQUIRED included, is left out
  // for it.
  if (opt->get_type_size() != 0) {
    // The value's name (FILE, PORT) is a placeholder the descriptions refer to: kept as it is.
    if (!opt->get_type_name().empty()) out += " " + get_label(opt->get_type_name());
    if (!opt->get_default_str().empty()) out += "=" + opt->get_default_str();
    // This maximum is CLI11's mark for an unlimited number of values; a fixed minimum of 2 prints
    // " x 2" instead.
    if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) {
      out += " ...";
    } else if (opt->get_expected_min() > 1) {
      out += " x " + std::to_string(opt->get_expected());
    }
    if (opt->get_required()) out += " " + Label(*this, "REQUIRED");
  }
  if (!opt->get_envname().empty()) {
    out += " (" + Label(*this, "Env") + ":" + opt->get_envname() + ")";
  }
  if (!opt->get_needs().empty()) {
    out += " " + Label(*this, "Needs") + ":";
    for (const CLI::Option* other : opt->get_needs()) out += " " + other->get_name();
  }
  if (!opt->get_excludes().empty()) {
    out += " " + Label(*this, "Excludes") + ":";
    for (const CLI::Option* other : opt->get_excludes()) out += " " + other->get_name();
  }
  return out;
}

std::shared_ptr<HelpFormatter> MakeHelpFormatter() {
  return std::make_shared<HelpFormatter>();
}

// The headings and labels of the help, for the catalogue: CLI11's own and those the programs
// give it, which the formatter translates as it prints them.
[[maybe_unused]] constexpr const char* kHelpWords[] = {
    TrNoop("Usage"),     TrNoop("OPTIONS"),     TrNoop("SUBCOMMAND"), TrNoop("SUBCOMMANDS"),
    TrNoop("REQUIRED"),  TrNoop("Env"),         TrNoop("Needs"),      TrNoop("Excludes"),
    TrNoop("Options"),   TrNoop("Positionals"), TrNoop("COMMAND"),    TrNoop("COMMANDS"),
    TrNoop("Arguments"), TrNoop("Commands"),
};

}  // namespace corvane::cli
