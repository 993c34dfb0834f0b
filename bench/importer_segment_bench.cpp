// Segmentation throughput on a generated 20 MB diary and a 20 MB mailbox, in MB/s, against a
// baseline pass that only cuts the same text into trimmed lines.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "importer/segment.hpp"
#include "importer/text.hpp"

namespace imp = veyra::importer;

namespace {

// 20u << 20 is 20,971,520 bytes. The generators compare against it before adding an entry, so each
// text ends on a whole entry slightly beyond this size.
constexpr std::size_t kTarget = 20u << 20;
constexpr double kGoalMBps = 50.0;

const std::vector<std::string> kWords = {
    "the",  "sea",    "was",     "quiet", "this", "morning",  "I",       "walked", "along",
    "with", "coffee", "and",     "rain",  "came", "later",    "letters", "from",   "home",
    "café", "naïve",  "thought", "about", "work", "tomorrow", "maybe",   "—",      "again"};

// Joins random words with single spaces and closes with a full stop. The word list includes
// non-ASCII entries, so the text holds multi-byte characters and its byte count exceeds its
// character count.
std::string sentence(std::mt19937& rng, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += kWords[rng() % kWords.size()];
  }
  return s + ".";
}

std::string diary() {
  std::mt19937 rng(7);
  static const char* months[] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};
  std::string out;
  for (int n = 0; out.size() < kTarget; ++n) {
    // Each month has 28 days and each year 336 entries, which keeps every date valid. n = 0 is
    // 1990-01-01, n = 28 is 1990-02-01, n = 336 is 1991-01-01, and n = 20160 starts again at
    // 1990-01-01.
    int y = 1990 + (n / 336) % 60, m = (n / 28) % 12 + 1, d = n % 28 + 1;
    char head[64];
    // Headings rotate through three styles so one run covers them all: 1990-01-01, then January 2,
    // 1990, then 3 January 1990.
    switch (n % 3) {
      case 0: std::snprintf(head, sizeof head, "%04d-%02d-%02d", y, m, d); break;
      case 1: std::snprintf(head, sizeof head, "%s %d, %04d", months[m - 1], d, y); break;
      default: std::snprintf(head, sizeof head, "%d %s %04d", d, months[m - 1], y); break;
    }
    out += head;
    out += "\n";
    int paragraphs = 1 + static_cast<int>(rng() % 3);
    for (int p = 0; p < paragraphs; ++p) {
      for (int l = 0; l < 4; ++l) out += sentence(rng, 12) + "\n";
      out += "\n";
    }
  }
  return out;
}

std::string mailbox() {
  std::mt19937 rng(11);
  std::string out;
  for (int n = 0; out.size() < kTarget; ++n) {
    int d = n % 28 + 1;
    // The envelope line is the same for every message. What varies is the subject number, the day
    // in the Date header and the random sentences.
    out += "From me@example.org Mon Jan  1 10:00:00 2024\n";
    out += "From: Me <me@example.org>\nTo: Me <me@example.org>\nSubject: Re: day " +
           std::to_string(n) + "\nDate: Thu, " + std::to_string(d) + " Feb 2024 08:15:00 +0100\n\n";
    for (int l = 0; l < 12; ++l) out += sentence(rng, 11) + "\n";
    out += "\n\n\n\n";
    // Each message ends with an attribution line and four quoted lines after a run of blank lines,
    // so the input mixes the writer's own text with quoted replies.
    out += "On Wed, Jan 31, 2024 at 9:00 AM, Me <me@example.org> wrote:\n";
    for (int l = 0; l < 4; ++l) out += "> " + sentence(rng, 10) + "\n";
  }
  return out;
}

// Seconds of CPU used by the calling thread. Sleeping does not count, and neither does work done
// on another thread, so a timed function that handed work to other threads would look faster than
// it is.
double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time of this thread, best of a few runs: the machine is shared, and wall time mostly
// measures the neighbours.
template <class F>
double best_seconds(F&& f, int runs = 3) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    double t0 = cpu_now();
    f();
    best = std::min(best, cpu_now() - t0);
  }
  return best;
}

// Times segmentation and the line scan over the same text. Only the absolute rate decides the
// result: 20 MB in 0.4 s is exactly 50 MB/s and passes, whatever the ratio to the baseline.
bool report(const char* name, const std::string& text) {
  std::size_t entries = 0, sink = 0;
  double seg = best_seconds([&] {
    // The callback returns a constant, so this call brings no clock reading into the timed work.
    entries = imp::segment_text(text, [] { return std::string("2030-01-01"); }).entries.size();
  });
  double base = best_seconds([&] {
    // The trimmed lengths are summed and checked in the return statement, which gives the loop a
    // visible result and keeps the optimiser from dropping it.
    for (auto line : imp::split_lines(text)) sink += imp::trim(line).size();
  });
  double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  double rate = mb / seg;
  std::printf(
      "%-8s %6.1f MB  %7zu entries  segment %6.1f MB/s  line-scan baseline %7.1f MB/s  "
      "ratio %.2fx  target >= %.0f MB/s: %s\n",
      name, mb, entries, rate, mb / base, seg / base, kGoalMBps,
      rate >= kGoalMBps ? "met" : "MISSED");
  return sink > 0 && rate >= kGoalMBps;
}

}  // namespace

int main() {
  bool ok = report("diary", diary());
  // report stands to the left of && so the mailbox is still measured when the diary has missed its
  // target.
  ok = report("mailbox", mailbox()) && ok;
  return ok ? 0 : 1;
}
