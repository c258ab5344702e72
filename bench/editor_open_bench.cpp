// The cost of opening a PDF in the editor: from the start of `ornel-desktop file.pdf` to the
// editor double holding the file's bytes (50 MiB), and the resident memory of the program (with
// its web processes) at that moment; against a bare WebKitGTK program that loads the same page and
// fetches the same bytes into the same file input. Run under a display:
//   xvfb-run -a editor_open_bench [runs]
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The size of the generated document in bytes (52,428,800); main asks pdf_like for 9 bytes fewer,
// and the printed label calls the result 50 MiB.
constexpr std::size_t kFileSize = 50u * 1024u * 1024u;

// ---- the bare program ----

GBytes* g_file = nullptr;

// Serves the whole of g_file for every request on the bare scheme, whatever its path, so run_bare
// must fill g_file before the page loads.
void on_bare_scheme(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(g_file);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(g_file)));
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  // The allow-origin header lets the editor page, which is loaded from the double's origin, read
  // this cross-origin response from its fetch.
  webkit_uri_scheme_response_set_http_headers(response, [] {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    return headers;
  }());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The page fetches the bytes and hands them to the editor's file input, as the shell script
// does.
constexpr const char* kBareScript = R"JS((function () {
  fetch("bare://localhost/file").then(function (r) { return r.arrayBuffer(); }).then(function (b) {
    var file = new File([new Uint8Array(b)], "bench.pdf", { type: "application/pdf" });
    (function attempt() {
      var input = document.querySelector('input[type="file"]');
      if (!input) { setTimeout(attempt, 250); return; }
      var dt = new DataTransfer();
      dt.items.add(file);
      input.files = dt.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
    })();
  });
})();)JS";

int run_bare(const char* url, const char* file) {
  gtk_init(nullptr, nullptr);
  // The whole file is read into memory and copied into g_file, so every fetch serves the same
  // bytes without reading the disk again.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  g_file = g_bytes_new(bytes.data(), bytes.size());
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  webkit_web_context_register_uri_scheme(context, "bare", on_bare_scheme, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The script runs in the top frame once the document has loaded, then polls every 250 ms for the
  // file input, because the editor may add it later.
  WebKitUserScript* script =
      webkit_user_script_new(kBareScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_main();
  return 0;
}

// ---- measuring ----

// Resident memory of the process and all its descendants, in KiB.
std::uint64_t tree_rss_kib(pid_t root) {
  // Finds descendants by rescanning /proc until a pass adds nothing: a pass adds any process whose
  // parent is already in the tree, so a grandchild listed before its parent is picked up on the
  // next pass.
  std::vector<pid_t> tree{root};
  bool grown = true;
  while (grown) {
    grown = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      // Only the numeric entries of /proc are processes.
      if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
      const pid_t pid = std::atoi(name.c_str());
      if (std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // The stat line reads "pid (comm) state ppid ...", and the command name may hold spaces or
      // parentheses, so parsing starts after the last ')'; +2 skips ") " to reach the state
      // letter.
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (std::find(tree.begin(), tree.end(), ppid) != tree.end()) {
        tree.push_back(pid);
        grown = true;
      }
    }
  }
  // Adds up the VmRSS values, which /proc gives in kB; a process that ended after the scan has no
  // status file and adds nothing.
  std::uint64_t total = 0;
  for (pid_t pid : tree) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      // rfind with position 0 only tests for the prefix; strtoull skips the spaces after "VmRSS:"
      // and stops at " kB".
      if (line.rfind("VmRSS:", 0) == 0) total += std::strtoull(line.c_str() + 6, nullptr, 10);
    }
  }
  return total;
}

// One measured start: ms runs from just before fork to the matching report, rss_kib is the process
// tree a second later, and ok is false when no report came within the limit.
struct Run {
  double ms = 0;
  std::uint64_t rss_kib = 0;
  bool ok = false;
};

// The parent returns at once with the child's pid. The child points every XDG folder into `home`,
// so each run starts with empty settings, cache and data, and it selects the dev editor at the
// double's origin.
pid_t spawn(const std::vector<std::string>& args, const fs::path& home, const std::string& origin) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("ORNEL_EDITOR", "dev", 1);
  ::setenv("ORNEL_DEV_EDITOR_ORIGIN", origin.c_str(), 1);
  // execv takes argv[0] as a path and searches no PATH. If it fails, the child leaves with 127
  // through _exit, which skips the parent's exit handlers.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The editor double must exist before the child starts, because its origin goes into the
// environment and into any argument holding @ORIGIN@.
Run measure(const std::vector<std::string>& args, const fs::path& home, const std::string& hash) {
  ornel::testing::EditorDouble editor;
  // home is wiped and rebuilt on each run so nothing carries over from a previous start; runtime
  // gets mode 0700 (owner_all).
  fs::remove_all(home);
  for (const char* sub : {"config", "runtime", "cache", "data"}) fs::create_directories(home / sub);
  fs::permissions(home / "runtime", fs::perms::owner_all);
  std::vector<std::string> argv = args;
  for (auto& a : argv) {
    const auto at = a.find("@ORIGIN@");
    // Replaces the first @ORIGIN@ (8 characters) in each argument, so "@ORIGIN@/editor?shell=..."
    // becomes the double's origin followed by "/editor?shell=...".
    if (at != std::string::npos) a.replace(at, 8, editor.origin());
  }
  Run run;
  // The clock starts before fork, so the time covers process start, page load and the transfer of
  // the bytes.
  const auto start = Clock::now();
  const pid_t pid = spawn(argv, home, editor.origin());
  const auto got = editor.wait_report(
      [&](const ornel::Json& r) {
        // Only a "file" report whose sha256 matches the written bytes ends the wait; a partial or
        // different transfer keeps waiting until the 120 s limit.
        return r.value("event", "") == "file" && r.value("sha256", "") == hash;
      },
      120s);
  // The time is recorded even after a timeout, and ok tells the caller whether to use it.
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.ok = got.has_value();
  std::this_thread::sleep_for(1s);  // the page settles
  run.rss_kib = tree_rss_kib(pid);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return run;
}

// Sorts a copy and takes the upper middle: for {10, 20, 30, 40} it returns 30, and an empty vector
// gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--bare") == 0) return run_bare(argv[2], argv[3]);
  // Runs default to 5, and a count that is not a number or is below 1 becomes 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  // The working folder is named after this process's id, so two benchmarks running at once don't
  // share files.
  const fs::path work =
      fs::temp_directory_path() / ("ornel-editor-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path pdf = work / "bench.pdf";
  const std::string bytes = ornel::testing::pdf_like(kFileSize - 9, 7);
  std::ofstream(pdf, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The hash comes from the same bytes written to disk, so a matching report shows that the page
  // received the whole file.
  const std::string hash = ornel::testing::sha256_hex(bytes);

  std::vector<double> program_ms, bare_ms, program_rss, bare_rss;
  for (int i = 0; i < runs; ++i) {
    // Each iteration measures the bare program and then the real one, each with its own home under
    // work; the bare one reruns this executable with the editor URL at the double's origin.
    const Run bare =
        measure({argv[0], "--bare", "@ORIGIN@/editor?shell=ornel-desktop&v=110", pdf.string()},
                work / "bare", hash);
    const Run program = measure({ORNEL_DESKTOP_BINARY, pdf.string()}, work / "program", hash);
    // One failed run ends the benchmark: the working folder is removed and the exit status is 1,
    // with no table printed.
    if (!bare.ok || !program.ok) {
      std::fprintf(stderr, "run %d failed (bare %d, program %d)\n", i, bare.ok, program.ok);
      fs::remove_all(work);
      return 1;
    }
    bare_ms.push_back(bare.ms);
    program_ms.push_back(program.ms);
    // Memory is converted from KiB to MiB for the table.
    bare_rss.push_back(static_cast<double>(bare.rss_kib) / 1024.0);
    program_rss.push_back(static_cast<double>(program.rss_kib) / 1024.0);
  }
  fs::remove_all(work);
  const double bt = median(bare_ms), pt = median(program_ms);
  const double bm = median(bare_rss), pm = median(program_rss);
  // Each ratio is program over bare, so 1300 ms against 1000 ms prints 1.30. The targets are only
  // printed beside the ratios, and the exit status is 0 whatever they are.
  std::printf("%-40s %12s %12s %8s %8s\n", "measure (median of runs)", "bare", "program", "ratio",
              "target");
  std::printf("%-40s %12.0f %12.0f %8.2f %8s\n", "start to 50 MiB in the page (ms)", bt, pt,
              pt / bt, "1.30");
  std::printf("%-40s %12.0f %12.0f %8.2f %8s\n", "resident memory, one window (MiB)", bm, pm,
              pm / bm, "1.20");
  return 0;
}
