/*
 * Turns the measured phases into a text report and a JSON report. Reduce condenses the repeated
 * runs of one procedure to medians; the reports call it anew wherever they need a figure, so no
 * state is kept between calls. Judge and JudgeLikeForLike hold the limits: the first goes by the
 * nominal reply delay and the floor's median exchange, the second by what the floor took under the
 * same conditions. Both reports take their verdicts from these two, so a limit changed there
 * changes in both.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace corvane::bench {
namespace {

// Sorts its own copy, so the caller's order is kept. An even count gives the mean of the middle
// two: 1, 2, 4, 10 gives 3. An empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `format` must hold exactly one conversion, and one for a double, since that is all snprintf is
// handed. Text beyond 63 characters is cut off.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The first phase with a reply delay, or the first without one; nullptr when there is none, which
// callers have to test. Any delay above 0 counts as delayed. The pointer leads into `phases` and
// lives no longer than it.
const PhaseResult* Phase(const std::vector<PhaseResult>& phases, bool delayed) {
  for (const auto& p : phases) {
    if ((p.replyDelayUs > 0) == delayed) return &p;
  }
  return nullptr;
}

// Fills up with spaces on the left, or on the right when `right` is false. Text that is already
// wide enough is returned whole, so a large number pushes its column out of line but loses no
// digits.
std::string Pad(const std::string& text, size_t width, bool right = true) {
  if (text.size() >= width) return text;
  return right ? std::string(width - text.size(), ' ') + text
               : text + std::string(width - text.size(), ' ');
}

// Writes one member of a phase's object. JSON allows no comma after the last member, so the caller
// has to say with `last` which one that is.
void JsonSummary(std::ostringstream& out, const char* name, const Summary& s, bool last) {
  out << "      \"" << name << "\": {\"exchanges\": " << s.exchanges
      << ", \"median_us\": " << Format("%.2f", s.medianUs)
      << ", \"p90_us\": " << Format("%.2f", s.p90Us)
      << ", \"mean_us\": " << Format("%.2f", s.meanUs)
      << ", \"cpu_us_per_exchange\": " << Format("%.2f", s.cpuUsPerExchange)
      << ", \"cpu_share\": " << Format("%.4f", s.cpuShare) << "}" << (last ? "\n" : ",\n");
}

// Writes the reduced figures and, beside them, the wall time of each run, so that the spread
// behind the medians stays visible. An empty list still gives an object: `runs` is 0 and
// `all_completed` is true, because all_of holds for an empty range.
void JsonProcedure(std::ostringstream& out, const char* name, const std::vector<ProcedureRun>& runs,
                   double floorMedianUs, bool last) {
  const ProcedureFigures f = Reduce(runs, floorMedianUs);
  out << "      \"" << name << "\": {\"runs\": " << f.runs << ", \"exchanges\": " << f.exchanges
      << ", \"wall_s\": " << Format("%.4f", f.wallS) << ", \"cpu_s\": " << Format("%.4f", f.cpuS)
      << ", \"cpu_share\": " << Format("%.4f", f.cpuShare)
      << ", \"us_per_exchange\": " << Format("%.2f", f.usPerExchange)
      << ", \"wall_to_floor\": " << Format("%.3f", f.floorRatio)
      << ", \"exchange_median_us\": " << Format("%.2f", f.exchange.medianUs)
      << ", \"exchange_p90_us\": " << Format("%.2f", f.exchange.p90Us) << ", \"runs_wall_s\": [";
  for (size_t i = 0; i < runs.size(); ++i) {
    out << (i ? ", " : "") << Format("%.4f", static_cast<double>(runs[i].wallNs) / 1e9);
  }
  out << "], \"all_completed\": "
      << (std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r.completed; })
              ? "true"
              : "false")
      << "}" << (last ? "\n" : ",\n");
}

// Quotes and backslashes get a backslash in front: a"b becomes a\"b between the quotes. Control
// characters, which JSON does not allow bare in a string, are dropped, so a line break in the text
// disappears.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Works out each figure per run and then takes its median over the runs. The medians are
// independent and may come from different runs, so `cpuShare` need not equal `cpuS` divided by
// `wallS`. Without runs only the count is set.
ProcedureFigures Reduce(const std::vector<ProcedureRun>& runs, double floorMedianUs) {
  ProcedureFigures f;
  f.runs = runs.size();
  if (runs.empty()) return f;
  std::vector<double> wall, cpu, share, perExchange, ratio;
  Samples exchanges;
  for (const auto& r : runs) {
    // The single exchanges of all runs go into one pool, so their median and p90 are taken over
    // every exchange and not over per-run medians. Only wall times are pooled; the reports read
    // just those two figures from the summary.
    exchanges.wallNs.insert(exchanges.wallNs.end(), r.exchangeNs.wallNs.begin(),
                            r.exchangeNs.wallNs.end());
    const double w = static_cast<double>(r.wallNs) / 1e9;
    const double c = static_cast<double>(r.cpuNs) / 1e9;
    wall.push_back(w);
    cpu.push_back(c);
    share.push_back(w > 0 ? c / w : 0);
    // A run of 2 s with 10000 exchanges comes to 200 us each; with a floor median of 160 us the
    // ratio below is 1.25. A run without exchanges gives 0 instead of a division by zero.
    const double perUs = r.exchanges ? w * 1e6 / static_cast<double>(r.exchanges) : 0;
    perExchange.push_back(perUs);
    ratio.push_back(floorMedianUs > 0 ? perUs / floorMedianUs : 0);
    // The runs can differ in their counts because retries are included, so the largest is
    // reported.
    f.exchanges = std::max(f.exchanges, r.exchanges);
  }
  f.wallS = Median(wall);
  f.cpuS = Median(cpu);
  f.cpuShare = Median(share);
  f.usPerExchange = Median(perExchange);
  f.floorRatio = Median(ratio);
  f.exchange = Summarize(exchanges);
  return f;
}

// Each verdict carries its value, its limit and whether it holds. A phase that is absent or has no
// updates adds no verdict, so the list can be shorter or empty.
std::vector<Verdict> Judge(const std::vector<PhaseResult>& phases) {
  std::vector<Verdict> verdicts;
  if (const PhaseResult* p = Phase(phases, false)) {
    const double ratio = p->floor.medianUs > 0 ? p->corvane.medianUs / p->floor.medianUs : 0;
    verdicts.push_back({"Corvane/floor per exchange, median", ratio, 1.3, ratio <= 1.3});
    if (!p->updates.empty()) {
      const ProcedureFigures u = Reduce(p->updates, p->floor.medianUs);
      verdicts.push_back({"512 KB update wall / (exchanges x floor median)", u.floorRatio, 1.5,
                          u.floorRatio <= 1.5});
    }
  }
  if (const PhaseResult* p = Phase(phases, true)) {
    if (!p->updates.empty()) {
      const ProcedureFigures u = Reduce(p->updates, p->floor.medianUs);
      verdicts.push_back({"client CPU / wall time while waiting, 512 KB update, 1 ms reply delay",
                          u.cpuShare, 0.20, u.cpuShare <= 0.20});
    }
    // What is left after the nominal delay: a median of 1080 us with a delay of 1000 us is an
    // overhead of 80. A timer that fires late counts against Corvane here; JudgeLikeForLike takes
    // that part out.
    const double overhead = p->corvane.medianUs - p->replyDelayUs;
    verdicts.push_back({"Corvane overhead per exchange with 1 ms reply delay, median us", overhead,
                        100, overhead < 100});
  }
  return verdicts;
}

// Compares with the floor's measured times instead of nominal ones, so that what the machine and
// the emulator add to both sides cancels out. With a 1000 us delay, a floor median of 1070 and a
// Corvane median of 1150, Judge sees 150 us of overhead and this sees 80.
std::vector<Verdict> JudgeLikeForLike(const std::vector<PhaseResult>& phases) {
  std::vector<Verdict> verdicts;
  if (const PhaseResult* p = Phase(phases, false)) {
    if (!p->updates.empty() && !p->updateReplays.empty()) {
      // Only `wallS` is used, and the floor median passed to Reduce has no influence on it.
      const double ratio = Reduce(p->updates, p->floor.medianUs).wallS /
                           Reduce(p->updateReplays, p->floor.medianUs).wallS;
      verdicts.push_back(
          {"512 KB update wall / its own requests on the floor", ratio, 1.5, ratio <= 1.5});
    }
  }
  if (const PhaseResult* p = Phase(phases, true)) {
    const double overhead = p->corvane.medianUs - p->floor.medianUs;
    verdicts.push_back({"Corvane median - floor median per exchange, 1 ms reply delay, us",
                        overhead, 100, overhead < 100});
  }
  return verdicts;
}

// Writes the exchange table, the ratios per phase, the procedure table, the procedures against
// their replays and last the verdicts. Sections that need runs skip the phases that have none.
std::string TextReport(const RunInfo& info, const std::vector<PhaseResult>& phases) {
  std::ostringstream out;
  out << "Corvane exchange benchmark, " << info.date << "\n"
      << "machine: " << info.machine << ", load average at start "
      << Format("%.2f", info.loadAverage) << "\n\n";
  out << "Per exchange: cmdLoadChunk (39-byte request, 6-byte reply), emulator on a pty\n";
  out << "| reply delay | variant     | exchanges | median us | p90 us | mean us | CPU us/exch "
         "| CPU/wall |\n"
      << "|------------:|-------------|----------:|----------:|-------:|--------:|------------:"
         "|---------:|\n";
  for (const auto& p : phases) {
    const std::pair<const char*, const Summary*> rows[] = {
        {"floor", &p.floor}, {"blind-sleep", &p.blindSleep}, {"corvane", &p.corvane}};
    for (const auto& [name, s] : rows) {
      out << "| " << Pad(std::to_string(p.replyDelayUs) + " us", 11) << " | "
          << Pad(name, 11, false) << " | " << Pad(std::to_string(s->exchanges), 9) << " | "
          << Pad(Format("%.1f", s->medianUs), 9) << " | " << Pad(Format("%.1f", s->p90Us), 6)
          << " | " << Pad(Format("%.1f", s->meanUs), 7) << " | "
          << Pad(Format("%.1f", s->cpuUsPerExchange), 11) << " | "
          << Pad(Format("%.1f %%", s->cpuShare * 100), 8) << " |\n";
    }
  }
  out << "\n";
  for (const auto& p : phases) {
    // The two ratios point opposite ways: above 1, corvane/floor means that Corvane is slower than
    // the floor, and blind-sleep/corvane that it is faster than the blind sleep. A zero divisor
    // prints as 0.
    const double cf = p.floor.medianUs > 0 ? p.corvane.medianUs / p.floor.medianUs : 0;
    const double bc = p.corvane.medianUs > 0 ? p.blindSleep.medianUs / p.corvane.medianUs : 0;
    out << "reply delay " << p.replyDelayUs << " us: corvane/floor " << Format("%.3f", cf)
        << ", blind-sleep/corvane " << Format("%.2f", bc);
    // The floor's own excess over the delay stands beside Corvane's, to show how much of it no
    // client on this line avoided.
    if (p.replyDelayUs > 0) {
      out << ", corvane median - delay " << Format("%.1f", p.corvane.medianUs - p.replyDelayUs)
          << " us (floor median - delay " << Format("%.1f", p.floor.medianUs - p.replyDelayUs)
          << " us)";
    }
    out << "\n";
  }
  out << "\nEnd to end through the step procedures (medians of the runs)\n";
  out << "| reply delay | procedure             | runs | exchanges | wall s | CPU s | CPU/wall "
         "| us/exch | wall/(exch x floor) | exch median us | exch p90 us |\n"
      << "|------------:|-----------------------|-----:|----------:|-------:|------:|---------:"
         "|--------:|--------------------:|---------------:|------------:|\n";
  for (const auto& p : phases) {
    // The rows point into the phase, so no list of runs is copied. The size in the label is a
    // whole-number division: 524295 bytes reads as 512 KB.
    const std::pair<std::string, const std::vector<ProcedureRun>*> rows[] = {
        {"update " + std::to_string(info.imageBytes / 1024) + " KB", &p.updates},
        {"  its requests, floor", &p.updateReplays},
        {"settings backup", &p.backups},
        {"  its requests, floor", &p.backupReplays}};
    for (const auto& [name, runs] : rows) {
      if (runs->empty()) continue;
      // The floor median is the one of the same phase, so a reply delay is in both sides of the
      // ratio.
      const ProcedureFigures f = Reduce(*runs, p.floor.medianUs);
      out << "| " << Pad(std::to_string(p.replyDelayUs) + " us", 11) << " | "
          << Pad(name, 21, false) << " | " << Pad(std::to_string(f.runs), 4) << " | "
          << Pad(std::to_string(f.exchanges), 9) << " | " << Pad(Format("%.3f", f.wallS), 6)
          << " | " << Pad(Format("%.3f", f.cpuS), 5) << " | "
          << Pad(Format("%.1f %%", f.cpuShare * 100), 8) << " | "
          << Pad(Format("%.1f", f.usPerExchange), 7) << " | "
          << Pad(Format("%.3f", f.floorRatio), 19) << " | "
          << Pad(Format("%.1f", f.exchange.medianUs), 14) << " | "
          << Pad(Format("%.1f", f.exchange.p90Us), 11) << " |\n";
      // Runs that did not complete are in the medians above as well, so each is named under its
      // row with its problem.
      for (const auto& r : *runs) {
        if (!r.completed) out << "  a run did not complete: " << r.problem << "\n";
      }
    }
  }
  out << "\n";
  for (const auto& p : phases) {
    const std::pair<const char*,
                    std::pair<const std::vector<ProcedureRun>*, const std::vector<ProcedureRun>*>>
        pairs[] = {{"update", {&p.updates, &p.updateReplays}},
                   {"backup", {&p.backups, &p.backupReplays}}};
    for (const auto& [name, runs] : pairs) {
      // The ratio needs both sides: a procedure without a replay, or a replay alone, gets no line.
      if (runs.first->empty() || runs.second->empty()) continue;
      const double corvane = Reduce(*runs.first, p.floor.medianUs).wallS;
      const double floor = Reduce(*runs.second, p.floor.medianUs).wallS;
      out << "reply delay " << p.replyDelayUs << " us: " << name
          << " wall / the same requests on the floor " << Format("%.3f", corvane / floor) << "\n";
    }
  }
  const auto print = [&out](const std::vector<Verdict>& verdicts) {
    for (const auto& v : verdicts) {
      out << (v.holds ? "  [holds]  " : "  [MISSED] ") << v.target << ": "
          << Format("%.3f", v.value) << " (limit " << Format("%g", v.limit) << ")\n";
    }
  };
  out << "\nTargets\n";
  print(Judge(phases));
  out << "The same limits against the floor under the same conditions\n";
  print(JudgeLikeForLike(phases));
  if (const PhaseResult* p = Phase(phases, false); p && !p->updates.empty()) {
    // Without a reply delay there is next to no waiting: the share is the system calls' own.
    out << "Client CPU / wall time of the 512 KB update without reply delay: "
        << Format("%.3f", Reduce(p->updates, p->floor.medianUs).cpuShare);
    if (!p->updateReplays.empty()) {
      out << " (its requests on the floor: "
          << Format("%.3f", Reduce(p->updateReplays, p->floor.medianUs).cpuShare) << ")";
    }
    out << "\n";
  }
  return out.str();
}

// Builds the JSON by hand, with the same figures as the text but unrounded by its narrower
// columns. The free text goes through JsonString; the names are literals that need no escaping.
std::string JsonReport(const RunInfo& info, const std::vector<PhaseResult>& phases) {
  std::ostringstream out;
  out << "{\n  \"date\": " << JsonString(info.date)
      << ",\n  \"machine\": " << JsonString(info.machine)
      << ",\n  \"load_average\": " << Format("%.2f", info.loadAverage)
      << ",\n  \"image_bytes\": " << info.imageBytes << ",\n  \"phases\": [\n";
  // Counts by index because the comma depends on whether another phase follows.
  for (size_t i = 0; i < phases.size(); ++i) {
    const PhaseResult& p = phases[i];
    out << "    {\n      \"reply_delay_us\": " << p.replyDelayUs << ",\n";
    JsonSummary(out, "floor", p.floor, false);
    JsonSummary(out, "blind_sleep", p.blindSleep, false);
    JsonSummary(out, "corvane", p.corvane, false);
    JsonProcedure(out, "firmware_update", p.updates, p.floor.medianUs, false);
    JsonProcedure(out, "firmware_update_requests_on_floor", p.updateReplays, p.floor.medianUs,
                  false);
    JsonProcedure(out, "settings_backup", p.backups, p.floor.medianUs, false);
    // The only member marked as last. One added after it has to take over the flag, or the comma
    // between the two would be absent.
    JsonProcedure(out, "settings_backup_requests_on_floor", p.backupReplays, p.floor.medianUs,
                  true);
    out << "    }" << (i + 1 < phases.size() ? ",\n" : "\n");
  }
  // Writes one array of verdicts as a member of the outer object; an empty list gives a valid
  // empty array.
  const auto list = [&out](const char* name, const std::vector<Verdict>& verdicts, bool last) {
    out << "  \"" << name << "\": [\n";
    for (size_t i = 0; i < verdicts.size(); ++i) {
      const Verdict& v = verdicts[i];
      out << "    {\"target\": " << JsonString(v.target)
          << ", \"value\": " << Format("%.4f", v.value) << ", \"limit\": " << Format("%g", v.limit)
          << ", \"holds\": " << (v.holds ? "true" : "false") << "}"
          << (i + 1 < verdicts.size() ? ",\n" : "\n");
    }
    out << "  ]" << (last ? "\n" : ",\n");
  };
  // Closes the array of phases. The comma can be fixed because the two target lists always follow.
  out << "  ],\n";
  list("targets", Judge(phases), false);
  list("targets_like_for_like", JudgeLikeForLike(phases), true);
  out << "}\n";
  return out.str();
}

}  // namespace corvane::bench
