// The stage table of one `check --format json` run (run by hand: build/tarvex-cli/stage_table_bench
// PROJECT [--allow-partial] [--parse-only]). It runs the check as the command does, with the
// same heap, and prints to standard error, per stage, the wall time, the CPU time of every thread
// (user + system), the resident high-water mark within the stage and the resident size at its
// end, and the heap's bytes in use and held free at its end (the table's own readings take a
// few milliseconds, counted in the next stage). `taskset -c 0` gives the one-core table. The report
// is written to /dev/null.
//
// The model tables of classification are made by idle pool threads beside the evaluation
// fixpoint: their CPU time falls in the rows of the stages they ran beside
// (mostly the fixpoint's), and "findings: model tables" is the wait for what was not done by then
// (on one core, the whole of their making).
//
// With --parse-only it reads and parses every module on the loading workers, keeping every tree,
// and prints that stage alone with the bytes of the sources and the trees: the loading stage of
// the full run reads, parses, inventories and analyses flow in one pass per module, so this is
// what tells the parse from the rest.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex_cli/huge_page_heap.h"
#include "tarvex_cli/json/json_writer.h"
#include "tarvex_cli/json/report_json.h"
#include "tarvex_cli/pipelines.h"
#include "tarvex_core/run_memory.h"
#include "tarvex_core/worker_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A field of /proc/self/status in MiB ("VmHWM", "VmRSS").
double status_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}

// The bytes the heap has handed out and not got back, and the bytes it holds free, in MiB (the
// trees' arenas are mappings of their own, outside both).
std::pair<double, double> heap_mib() {
  struct mallinfo2 info = mallinfo2();
  return {double(info.uordblks + info.hblkhd) / 1048576.0, double(info.fordblks) / 1048576.0};
}

// Sets the high-water mark back to the resident size, so that the next reading is the peak of
// the stage that starts now.
void reset_high_water_mark() { std::ofstream("/proc/self/clear_refs") << "5"; }

class StageTable final : public tarvex::StageObserver {
public:
  StageTable() { start(); }

  void stage_done(std::string_view stage) override {
    Clock::time_point now = Clock::now();
    double cpu = cpu_seconds();
    auto [heap_used, heap_free] = heap_mib();
    rows_.push_back({std::string(stage), std::chrono::duration<double>(now - wall_).count(),
                     cpu - cpu_, status_mib("VmHWM"), status_mib("VmRSS"), heap_used, heap_free});
    start();
  }

  void print() const {
    std::fprintf(stderr, "%-30s %8s %8s %9s %8s %9s %9s\n", "stage", "wall ms", "cpu ms",
                 "peak MiB", "end MiB", "heap used", "heap free");
    Row total{"total", 0, 0, 0, 0, 0, 0};
    for (const Row &row : rows_) {
      print_row(row);
      total.wall += row.wall;
      total.cpu += row.cpu;
      total.peak = std::max(total.peak, row.peak);
      total.end = row.end;
      total.heap_used = row.heap_used;
      total.heap_free = row.heap_free;
    }
    print_row(total);
  }

private:
  struct Row {
    std::string stage;
    double wall, cpu, peak, end, heap_used, heap_free;
  };

  static void print_row(const Row &row) {
    std::fprintf(stderr, "%-30s %8.1f %8.1f %9.1f %8.1f %9.1f %9.1f\n", row.stage.c_str(),
                 row.wall * 1e3, row.cpu * 1e3, row.peak, row.end, row.heap_used, row.heap_free);
  }

  void start() {
    reset_high_water_mark();
    wall_ = Clock::now();
    cpu_ = cpu_seconds();
  }

  std::vector<Row> rows_;
  Clock::time_point wall_;
  double cpu_ = 0;
};

int run_check_stages(const tarvex::CommandOptions &options, StageTable &table) {
  // As the command does, what the run built goes with the process.
  tarvex::RunMemory memory(tarvex::RunMemory::AtEnd::LeaveToProcessExit);
  auto report = run_check(options, memory, &table);
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().message.c_str());
    return 2;
  }
  std::FILE *out = std::fopen("/dev/null", "w");
  const tarvex::JsonSink sink = [out](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
  };
  tarvex::JsonWriter w(sink);
  write_check_report(w, *report, tarvex::report_writing_workers());
  w.finish();
  std::fclose(out);
  table.stage_done("report writing");
  table.print();
  std::fprintf(stderr, "%zu findings\n", report->findings.size());
  memory.keep(std::move(report).value());
  return 0;
}

int run_parse_stage(const tarvex::CommandOptions &options, StageTable &table) {
  auto project = tarvex::load_project_or_error(tarvex::project_request(options));
  if (!project) {
    std::fprintf(stderr, "%s\n", project.error().message.c_str());
    return 2;
  }
  table.stage_done("discovery");
  const std::vector<tarvex::DiscoveredModule> &modules = project->modules;
  std::vector<tarvex::ParsedFile> files;
  files.reserve(modules.size());
  tarvex::for_each_in_module_order<tarvex::Result<tarvex::ParsedFile, tarvex::ModuleFailure>>(
      modules.size(), tarvex::run_workers(modules).loading,
      [&](size_t index) { return read_and_parse_module(modules[index], project->target_python); },
      [&](size_t, tarvex::Result<tarvex::ParsedFile, tarvex::ModuleFailure> parsed) {
        if (parsed)
          files.push_back(std::move(parsed).value());
      },
      tarvex::kModulesInFlightPerWorker);
  table.stage_done("read and parse, trees kept");
  table.print();
  size_t source = 0, used = 0, reserved = 0, names = 0;
  for (const tarvex::ParsedFile &file : files) {
    source += file.source.text().size();
    used += file.parsed.tree().arena.bytes_used();
    reserved += file.parsed.tree().arena.bytes_reserved();
    names += file.parsed.tree().names.memory_bytes();
  }
  std::fprintf(stderr,
               "%zu modules: source %.1f MiB, tree arenas %.1f MiB used of %.1f MiB reserved, "
               "name tables %.1f MiB\n",
               files.size(), source / 1048576.0, used / 1048576.0, reserved / 1048576.0,
               names / 1048576.0);
  tarvex::RunMemory memory(tarvex::RunMemory::AtEnd::LeaveToProcessExit);
  memory.keep(std::move(files));
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  tarvex::restart_with_huge_page_heap(argv);
  tarvex::CommandOptions options;
  bool parse_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--allow-partial")
      options.allow_partial = true;
    else if (arg == "--parse-only")
      parse_only = true;
    else
      options.path = arg;
  }
  if (options.path.empty()) {
    std::fprintf(stderr, "usage: stage_table_bench PROJECT [--allow-partial] [--parse-only]\n");
    return 2;
  }
  StageTable table;
  return parse_only ? run_parse_stage(options, table) : run_check_stages(options, table);
}
