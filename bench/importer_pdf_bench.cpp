// PDF import time against pdftotext on the same generated 300-page document; target ratio <= 1.3.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "importer/readers.hpp"
#include "importer/segment.hpp"
#include "importer_fixtures.hpp"

namespace fs = std::filesystem;

namespace {

// The page count sets both the generated document and the printed line. At 300 it stays under the
// 336 dates that the heading formula in make_document can produce before repeating, so each page
// opens with its own date.
constexpr int kPages = 300;
constexpr double kGoalRatio = 1.3;

// The generator's seed is fixed, so every run builds the same pages and figures from separate runs
// can be compared.
std::string make_document() {
  std::mt19937 rng(3);
  const char* words[] = {"the", "garden",     "was",   "wet",     "after", "rain",
                         "and", "I",          "wrote", "letters", "to",    "nobody",
                         "in",  "particular", "today", "again"};
  std::vector<std::string> pages;
  for (int p = 0; p < kPages; ++p) {
    char head[32];
    // Days stop at 28 so that each date exists in every month. Page 0 gives 2023-01-01, page 28
    // gives 2023-02-01 and the last page, 299, gives 2023-11-20.
    std::snprintf(head, sizeof head, "2023-%02d-%02d\n", p / 28 % 12 + 1, p % 28 + 1);
    std::string page = head;
    for (int l = 0; l < 44; ++l) {
      for (int w = 0; w < 13; ++w) page += std::string(w ? " " : "") + words[rng() % 16];
      page += "\n";
    }
    pages.push_back(page);
  }
  return veyra::importer::fixtures::make_pdf(pages);
}

// Wall time in seconds for one whole child process, from fork to exit, so program start-up counts
// towards the baseline. A negative result marks failure, which no steady_clock interval can
// produce.
double run_pdftotext(const std::string& in, const std::string& out) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execlp("pdftotext", "pdftotext", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the stdio flush and exit handlers inherited from
    // the parent, and 127 becomes -1 in the status check below.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return dt.count();
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("veyra-bench-pdf-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string pdf = (dir / "diary.pdf").string();
  { std::ofstream(pdf, std::ios::binary) << make_document(); }
  // Both start far above any real timing in seconds, so the first round always replaces them.
  double base = 1e9, ours = 1e9;
  std::size_t entries = 0;
  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    double t = run_pdftotext(pdf, (dir / "out.txt").string());
    if (t < 0) {
      std::printf("pdftotext failed (is poppler-utils installed?)\n");
      ok = false;
      break;
    }
    base = std::min(base, t);
    auto t0 = std::chrono::steady_clock::now();
    auto text = veyra::importer::read_pdf_text(pdf);
    std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    if (!text) {
      std::printf("import failed: %s\n", text.error().text().c_str());
      ok = false;
      break;
    }
    // The clock stopped before this point, so segmentation is left out of the ratio. It runs only
    // to supply the entry count for the report.
    ours = std::min(ours, dt.count());
    entries = veyra::importer::segment_text(*text).entries.size();
  }
  // Failures in the loop break instead of returning, so the directory is removed on those paths
  // too.
  fs::remove_all(dir);
  if (!ok) return 1;
  double ratio = ours / base;
  std::printf(
      "pdf      %d pages  %zu entries  import %.1f ms  pdftotext %.1f ms  ratio %.2f  "
      "target <= %.1f: %s\n",
      kPages, entries, ours * 1e3, base * 1e3, ratio, kGoalRatio,
      ratio <= kGoalRatio ? "met" : "MISSED");
  return ratio <= kGoalRatio ? 0 : 1;
}
