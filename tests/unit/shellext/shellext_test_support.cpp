/*
 * Runs the shell-extension tests in a private, logged process and builds the inputs they feed the
 * library. A global test environment makes a fresh temporary root before any test runs. It points
 * TMPDIR and XDG_CONFIG_HOME into that root and writes the logging switch there, so the log
 * helpers find the library's log under it, and ShellextTest clears that log before each test. PDFs
 * come from cairo's PDF surface or are assembled by hand with a computed cross-reference table.
 * TestStream serves prefix, spaces and suffix on demand with failures that can be set,
 * TestSelection hands out shell items, and the remaining helpers copy the library, record starts
 * of a stub program, run programs, swap environment variables and poll for a condition.
 */
#include "shellext_test_support.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "com/text.h"
#include "lib/module.h"
#include "platform/key_store.h"

// Passed to posix_spawn, so programs started by run_program inherit this process's environment,
// including the TMPDIR and XDG_CONFIG_HOME set in SetUp and any EnvGuard in force.
extern char** environ;

namespace ornel::shellext::testing {
namespace {

using namespace ornel::com;

fs::path g_root;

class ProcessEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp replaces the trailing six X characters in place, so it needs the writable buffer
    // that std::string::data() gives.
    std::string pattern = (fs::temp_directory_path() / "ornel-shellext-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    g_root = pattern;
    fs::create_directories(g_root / "tmp");
    fs::create_directories(g_root / "config");
    ::setenv("TMPDIR", (g_root / "tmp").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    // The switch as the desktop program writes it.
    platform::FileKeyStore store(g_root / "config" / "it.ornel.pdf.desktop" / "registro.json");
    // The store lies under the config folder that XDG_CONFIG_HOME now names, so the library's
    // switch reader finds logging turned on.
    ASSERT_TRUE(store.set_dword("Software\\Ornel\\PDF", "ThumbnailLogging", 1));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
};

// Registering during static initialization makes gtest run SetUp before the first test and
// TearDown after the last; gtest owns the object, and the pointer itself goes unused.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ProcessEnvironment);

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

fs::path log_file() { return g_root / "tmp" / "ornel-thumb.log"; }

std::string raw_log() {
  std::ifstream in(log_file(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the text after the first "] " of each line, e.g. "[1700000000 pid=4242] GetThumbnail OK"
// gives "GetThumbnail OK"; a line without "] " is kept whole.
std::vector<std::string> log_messages() {
  std::vector<std::string> out;
  std::istringstream in(raw_log());
  std::string line;
  while (std::getline(in, line)) {
    const auto end = line.find("] ");
    out.push_back(end == std::string::npos ? line : line.substr(end + 2));
  }
  return out;
}

void clear_log() {
  std::error_code ec;
  fs::remove(log_file(), ec);
}

// Clearing first means log_messages sees only this test's lines; a nonzero object count here means
// an earlier test leaked, and this one stops.
void ShellextTest::SetUp() {
  clear_log();
  ASSERT_EQ(object_count(), 0u) << "objects left by an earlier test";
}

void ShellextTest::TearDown() { EXPECT_EQ(object_count(), 0u) << "objects of the library leaked"; }

// The surface starts with the first page's size, or the PageSpec defaults for an empty list, which
// shows no page. Each page is resized before anything is drawn on it, so pages of different sizes
// share one document.
std::string cairo_pdf(const std::vector<PageSpec>& pages) {
  std::string out;
  const PageSpec first = pages.empty() ? PageSpec{} : pages.front();
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(append_to_string, &out, first.width, first.height);
  cairo_t* cr = cairo_create(surface);
  for (const PageSpec& p : pages) {
    cairo_pdf_surface_set_size(surface, p.width, p.height);
    if (p.red_top) {
      cairo_set_source_rgb(cr, 1, 0, 0);
      // Cairo's user space starts at the top-left, so this fills the top quarter, e.g. y 0 to
      // 210.5 of a 595 by 842 page.
      cairo_rectangle(cr, 0, 0, p.width, p.height / 4);
      cairo_fill(cr);
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing flushes the remaining document bytes through append_to_string into out before it is
  // returned.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

// Object i of the list becomes object i + 1, and the trailer always names object 1 as /Root; /Size
// counts the free entry 0 plus one per object.
HandPdf hand_pdf(const std::vector<std::string>& objects, const std::string& trailer) {
  HandPdf pdf;
  std::string& s = pdf.bytes;
  s = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(s.size());
    s += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  pdf.xref_offset = s.size();
  // Each cross-reference entry is 20 bytes: a ten-digit offset, space, five-digit generation,
  // space, type letter, space and newline; two objects give the header "0 3".
  s += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (const std::size_t o : offsets) s += fmt::format("{:010} 00000 n \n", o);
  // The trailer text goes directly before ">>", so it should end with a space, as password_pdf's
  // does.
  s += fmt::format("trailer\n<< /Size {} /Root 1 0 R {}>>\nstartxref\n{}\n%%EOF\n",
                   objects.size() + 1, trailer, pdf.xref_offset);
  return pdf;
}

HandPdf rotated_pdf(int rotate) {
  // PDF space starts at the bottom-left, so this fills y 742 to 842, the top 100 units of the 595
  // by 842 media box, in red; /Length counts these bytes including the closing newline.
  const std::string content = "1 0 0 rg 0 742 595 100 re f\n";
  return hand_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format(
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate {} /Contents 4 0 R >>",
          rotate),
      fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content),
  });
}

std::string pageless_pdf() {
  return hand_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"})
      .bytes;
}

// Object 4 is the encryption dictionary, reached through /Encrypt in the trailer, which also gets
// an /ID array.
std::string password_pdf() {
  // The standard security handler with an owner and a user password; without the password
  // the renderer cannot open the document.
  const std::string o(64, 'A');
  const std::string u(64, '5');
  return hand_pdf(
             {
                 "<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
                 fmt::format("<< /Filter /Standard /V 1 /R 2 /O <{}> /U <{}> /P -4 >>", o, u),
             },
             "/Encrypt 4 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> "
             "<0123456789ABCDEF0123456789ABCDEF>] ")
      .bytes;
}

// --- TestStream ---

TestStream::TestStream(std::string prefix, std::uint64_t filler, std::string suffix)
    : m_prefix(std::move(prefix)), m_filler(filler), m_suffix(std::move(suffix)) {
  m_size = m_prefix.size() + m_filler + m_suffix.size();
}

// The call is counted before any check, so throwing and failing reads count too, and
// fail_read_at's index is 0-based; a failing read leaves the position and *read untouched.
HRESULT TestStream::Read(void* buffer, ULONG size, ULONG* read) {
  const int n = m_reads++;
  if (m_throw) throw std::runtime_error("stream broke");
  if (n == m_fail_at) return m_fail_code;
  auto* out = static_cast<char*>(buffer);
  std::uint64_t done = 0;
  // Each pass copies up to the end of the segment that holds m_pos; e.g. with prefix "ab", filler
  // 3 and suffix "c", a 4-byte read at position 1 takes "b" and then three spaces.
  while (done < size && m_pos < m_size) {
    const std::uint64_t p = m_pos;
    std::uint64_t take = 0;
    if (p < m_prefix.size()) {
      take = std::min<std::uint64_t>(size - done, m_prefix.size() - p);
      std::memcpy(out + done, m_prefix.data() + p, take);
    } else if (p < m_prefix.size() + m_filler) {
      take = std::min<std::uint64_t>(size - done, m_prefix.size() + m_filler - p);
      std::memset(out + done, ' ', take);
    } else {
      const std::uint64_t q = p - m_prefix.size() - m_filler;
      take = std::min<std::uint64_t>(size - done, m_suffix.size() - q);
      std::memcpy(out + done, m_suffix.data() + q, take);
    }
    done += take;
    m_pos += take;
  }
  if (read != nullptr) *read = static_cast<ULONG>(done);
  // A short read at the end answers S_FALSE with the count in *read; reading at or past the end
  // gives zero bytes.
  return done == size ? S_OK : S_FALSE;
}

HRESULT TestStream::Seek(std::int64_t move, DWORD origin, std::uint64_t* position) {
  if (m_refuse_seek) return E_NOTIMPL;
  std::int64_t base = 0;
  if (origin == STREAM_SEEK_CUR) base = static_cast<std::int64_t>(m_pos);
  if (origin == STREAM_SEEK_END) base = static_cast<std::int64_t>(m_size);
  // A target before the start is refused and the position stays; a target past the end is
  // accepted, and later reads return nothing. Any origin other than current or end counts from the
  // start.
  if (base + move < 0) return E_INVALIDARG;
  m_pos = static_cast<std::uint64_t>(base + move);
  if (position != nullptr) *position = m_pos;
  return S_OK;
}

// --- TestSelection ---

namespace {
class TestItem final : public ComObject<TestItem, IShellItem> {
 public:
  explicit TestItem(std::optional<std::string> path) : m_path(std::move(path)) {}
  HRESULT BindToHandler(IBindCtx*, const GUID*, const IID*, void**) override { return E_NOTIMPL; }
  HRESULT GetParent(IShellItem**) override { return E_NOTIMPL; }
  HRESULT GetDisplayName(SIGDN form, LPWSTR* name) override {
    *name = nullptr;
    if (form != SIGDN_FILESYSPATH || !m_path) return E_INVALIDARG;
    return co_task_string(*m_path, name);
  }
  HRESULT GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT Compare(IShellItem*, DWORD, int*) override { return E_NOTIMPL; }

 private:
  std::optional<std::string> m_path;
};
}  // namespace

HRESULT TestSelection::GetCount(DWORD* count) {
  if (m_throw) throw std::runtime_error("selection broke");
  *count = static_cast<DWORD>(m_items.size());
  return S_OK;
}

HRESULT TestSelection::GetItemAt(DWORD index, IShellItem** item) {
  *item = nullptr;
  if (index >= m_items.size()) return E_INVALIDARG;
  *item = new TestItem(m_items[index].path);
  return S_OK;
}

// --- the built library and front-ends ---

fs::path copy_library(const fs::path& folder) {
  const fs::path built(ORNEL_SHELLEXT_MODULE);
  fs::create_directories(folder);
  const fs::path copy = folder / built.filename();
  fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
  return copy;
}

void write_stub_program(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::trunc);
  // Each line starts with the marker "start", so a start without arguments still records a line.
  // Each argument follows a \037 byte, and the line is appended to $0 plus ".launches", the
  // script's own path with that suffix.
  out << "#!/bin/sh\n"
         "line=start\n"
         "for a in \"$@\"; do line=\"$line$(printf '\\037')$a\"; done\n"
         "printf '%s\\n' \"$line\" >> \"$0.launches\"\n";
  out.close();
  // owner_all lets the owner execute the script; the stream is closed first, so the text is
  // complete before it can run.
  fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::vector<std::string>> wait_for_launches(const fs::path& stub, std::size_t count) {
  fs::path file = stub;
  file += ".launches";
  auto read = [&] {
    std::vector<std::vector<std::string>> launches;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> args;
      std::size_t start = 0;
      for (;;) {
        const auto sep = line.find('\x1F', start);
        args.push_back(line.substr(start, sep - start));
        if (sep == std::string::npos) break;
        start = sep + 1;
      }
      // E.g. "start\x1Fa\x1Fb" gives {"a", "b"}; a start without arguments gives an empty list.
      args.erase(args.begin());  // the "start" marker
      launches.push_back(std::move(args));
    }
    return launches;
  };
  // The wait's outcome is not checked: after the default 10 s the caller gets whatever was
  // recorded, and the pause that follows lets an unwanted extra start show up in the count.
  eventually([&] { return read().size() >= count; });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return read();
}

int run_program(const std::vector<std::string>& argv) {
  std::vector<std::string> storage = argv;
  std::vector<char*> args;
  for (std::string& a : storage) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  // args[0] must be a path, since posix_spawn does not search PATH; a program killed by a signal,
  // like a failed spawn or wait, answers -1.
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only the pointer of name is kept, so the string must outlive the guard; the old value is saved
// before the change.
EnvGuard::EnvGuard(const char* name, std::optional<std::string> value) : m_name(name) {
  if (const char* v = std::getenv(name)) m_old = v;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

// A variable that was unset before is unset again; one that was set, even to an empty string, gets
// its old value back.
EnvGuard::~EnvGuard() {
  if (m_old) {
    ::setenv(m_name, m_old->c_str(), 1);
  } else {
    ::unsetenv(m_name);
  }
}

// done is checked before the deadline, so a condition that already holds returns at once;
// otherwise it is polled every 20 ms, and the first check past the deadline answers false.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace ornel::shellext::testing
