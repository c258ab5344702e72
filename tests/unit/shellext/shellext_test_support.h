// Helpers of the shell-extension tests: a private log and switch for the whole test process,
// small PDFs made on the spot, test streams and shell items, the library loaded from a copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/shell.h"
#include "support/temp_dir.h"

namespace ornel::shellext::testing {

namespace fs = std::filesystem;

// The test process runs with logging switched on (a key store written by the program's own
// writer) and its own temporary folder, where the library's log goes.
fs::path log_file();
// The messages logged since the last clear, without the "[<seconds> pid=<pid>] " prefix.
std::vector<std::string> log_messages();
std::string raw_log();
void clear_log();

// Checks that every test leaves no object of the library behind.
class ShellextTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// --- PDFs ---

struct PageSpec {
  double width = 595;
  double height = 842;
  bool red_top = false;  // the top quarter of the page is filled red
};
// A PDF written by cairo's PDF surface.
std::string cairo_pdf(const std::vector<PageSpec>& pages);

// A PDF assembled from numbered objects ("<< ... >>" bodies, object 1 first) with a correct
// cross-reference table; `trailer` adds entries to the trailer dictionary.
struct HandPdf {
  std::string bytes;
  std::size_t xref_offset = 0;
};
HandPdf hand_pdf(const std::vector<std::string>& objects, const std::string& trailer = "");

// One portrait page with a red strip along its top edge and the given /Rotate.
HandPdf rotated_pdf(int rotate);
// A catalog whose page tree holds no page.
std::string pageless_pdf();
// A document protected by a user password.
std::string password_pdf();

// --- COM test doubles ---

// A stream over bytes (or over a generated content of any size), recording its use.
class TestStream final : public com::ComObject<TestStream, com::IStream> {
 public:
  // Content = prefix, then `filler` spaces, then suffix.
  TestStream(std::string prefix, std::uint64_t filler = 0, std::string suffix = "");

  std::uint64_t size() const { return m_size; }
  std::uint64_t position() const { return m_pos; }
  void set_position(std::uint64_t p) { m_pos = p; }
  // The n-th Read (from 0) fails with `code`; -1: never.
  void fail_read_at(int n, com::HRESULT code) {
    m_fail_at = n;
    m_fail_code = code;
  }
  void throw_on_read() { m_throw = true; }
  void refuse_seek() { m_refuse_seek = true; }
  int reads() const { return m_reads; }

  com::HRESULT Read(void* buffer, com::ULONG size, com::ULONG* read) override;
  com::HRESULT Write(const void*, com::ULONG, com::ULONG*) override { return com::E_NOTIMPL; }
  com::HRESULT Seek(std::int64_t move, com::DWORD origin, std::uint64_t* position) override;
  com::HRESULT SetSize(std::uint64_t) override { return com::E_NOTIMPL; }
  com::HRESULT CopyTo(com::IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Commit(com::DWORD) override { return com::S_OK; }
  com::HRESULT Revert() override { return com::E_NOTIMPL; }
  com::HRESULT LockRegion(std::uint64_t, std::uint64_t, com::DWORD) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT UnlockRegion(std::uint64_t, std::uint64_t, com::DWORD) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Stat(com::STATSTG*, com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT Clone(com::IStream** copy) override {
    *copy = nullptr;
    return com::E_NOTIMPL;
  }

 private:
  std::string m_prefix;
  std::uint64_t m_filler;
  std::string m_suffix;
  std::uint64_t m_size;
  std::uint64_t m_pos = 0;
  int m_reads = 0;
  int m_fail_at = -1;
  com::HRESULT m_fail_code = com::S_OK;
  bool m_throw = false;
  bool m_refuse_seek = false;
};

// A selection as the shell hands it over: items with a path, items without one (virtual
// folders), and optionally a failing or throwing GetCount.
struct SelectionItem {
  std::optional<std::string> path;  // none: no file-system path
};
class TestSelection final : public com::ComObject<TestSelection, com::IShellItemArray> {
 public:
  explicit TestSelection(std::vector<SelectionItem> items) : m_items(std::move(items)) {}
  void throw_on_count() { m_throw = true; }

  com::HRESULT BindToHandler(com::IBindCtx*, const com::GUID*, const com::IID*, void**) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT GetPropertyStore(std::int32_t, const com::IID*, void**) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT GetPropertyDescriptionList(const void*, const com::IID*, void**) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT GetAttributes(std::int32_t, com::SFGAOF, com::SFGAOF*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT GetCount(com::DWORD* count) override;
  com::HRESULT GetItemAt(com::DWORD index, com::IShellItem** item) override;
  com::HRESULT EnumItems(void**) override { return com::E_NOTIMPL; }

 private:
  std::vector<SelectionItem> m_items;
  bool m_throw = false;
};

// --- the built library and front-ends ---

// A copy of the built library at `folder`/<its file name>, for loading it as a separate module.
fs::path copy_library(const fs::path& folder);

// A stand-in for the desktop program at `path`: each start appends its arguments to
// `path` + ".launches", one line per start, arguments separated by U+001F.
void write_stub_program(const fs::path& path);
// The recorded starts once `count` have arrived (waiting up to 10 s), then after a short
// pause in which no further start may arrive.
std::vector<std::vector<std::string>> wait_for_launches(const fs::path& stub, std::size_t count);

// Runs a program with arguments and waits: its exit status (-1 when it could not run).
int run_program(const std::vector<std::string>& argv);

// Sets an environment variable for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// Waits until `done` holds (up to `limit`).
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace ornel::shellext::testing
