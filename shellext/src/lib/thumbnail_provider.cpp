#include "lib/thumbnail_provider.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "com/error_info.h"
#include "com/text.h"
#include "lib/page_render.h"

namespace ornel::shellext {
namespace {

using namespace ornel::com;

std::atomic<std::int64_t> g_time_limit_ms{kRenderTimeLimit.count()};

using RenderResult = std::expected<PageImage, RenderError>;

// One-shot channel from a render thread to the caller, who may have stopped waiting.
struct RenderChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<RenderResult> result;
  bool closed = false;
};

struct RenderJob {
  ThumbnailSource source;
  std::uint32_t cx = 0;
  std::shared_ptr<RenderChannel> channel;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStack = 4 * kRenderThreadStack;  // instrumented frames are larger
#else
constexpr std::size_t kStack = kRenderThreadStack;
#endif

void render_thread_main(RenderJob& job) {
  std::optional<RenderResult> result;
  try {
    result = render_first_page(std::move(job.source), job.cx);
  } catch (...) {
  }
  std::lock_guard lock(job.channel->mutex);
  if (result) job.channel->result = std::move(*result);
  job.channel->closed = true;
  job.channel->ready.notify_all();
}

void* render_thread_entry(void* arg) {
  pthread_setname_np(pthread_self(), kRenderThreadName);
  {
    std::unique_ptr<RenderJob> job(static_cast<RenderJob*>(arg));
    render_thread_main(*job);
  }
  render_thread_ended();
  return nullptr;
}

bool start_render_thread(std::unique_ptr<RenderJob> job) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, kStack) == 0 &&
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
  if (ok) {
    render_thread_started();
    pthread_t thread;
    ok = pthread_create(&thread, &attr, render_thread_entry, job.get()) == 0;
    if (ok) {
      job.release();  // the thread owns it now
    } else {
      render_thread_ended();
    }
  }
  pthread_attr_destroy(&attr);
  return ok;
}

// A failure of GetThumbnail: its code with, when it has one, the error information.
struct Failure {
  HRESULT code;
  ComPtr<IErrorInfo> info;
  std::optional<std::string> description;
};

Failure fail(HRESULT code) { return Failure{code, nullptr, std::nullopt}; }

Failure fail(const RenderError& e) {
  Failure f{e.code, nullptr, e.description};
  if (e.description) f.info = make_error_info(*e.description);
  return f;
}

std::expected<std::vector<std::uint8_t>, Failure> read_stream(IStream* stream) {
  stream->Seek(0, STREAM_SEEK_SET, nullptr);  // a stream that cannot seek is read from where it is
  std::vector<std::uint8_t> buffer;
  std::vector<std::uint8_t> chunk(kStreamChunk);
  for (;;) {
    ULONG got = 0;
    const HRESULT h = stream->Read(chunk.data(), static_cast<ULONG>(kStreamChunk), &got);
    if (FAILED(h)) return std::unexpected(fail(h));
    const std::size_t n = std::min<std::size_t>(got, kStreamChunk);
    if (n == 0) break;
    // Refused before it is held: a huge stream never takes more than the limit.
    if (buffer.size() + n > kStreamLimit) return std::unexpected(fail(E_FAIL));
    buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (buffer.empty()) return std::unexpected(fail(E_FAIL));
  return buffer;
}

std::expected<RenderResult, Failure> render_on_thread(ThumbnailSource source, std::uint32_t cx) {
  auto channel = std::make_shared<RenderChannel>();
  auto job = std::make_unique<RenderJob>(RenderJob{std::move(source), cx, channel});
  if (!start_render_thread(std::move(job))) return std::unexpected(fail(E_FAIL));
  std::unique_lock lock(channel->mutex);
  const std::chrono::milliseconds limit{g_time_limit_ms.load(std::memory_order_relaxed)};
  // A renderer stuck on a file (a pipe, a stalled network mount) must not hold the shell's
  // thread for ever: past the limit the thread is left to finish on its own.
  if (!channel->ready.wait_for(lock, limit, [&] { return channel->closed; })) {
    return std::unexpected(fail(HRESULT_FROM_WIN32(ERROR_TIMEOUT)));
  }
  if (!channel->result) return std::unexpected(fail(E_FAIL));
  return std::move(*channel->result);
}

// The file systems on a local disk or in memory, by name and by magic number.
constexpr std::array<std::string_view, 15> kLocalTypes = {
    "ext2",    "ext3",     "ext4",    "xfs", "btrfs", "f2fs",  "tmpfs", "ramfs",
    "overlay", "squashfs", "iso9660", "udf", "vfat",  "msdos", "exfat"};
constexpr std::array<std::uint32_t, 12> kLocalMagics = {EXT4_SUPER_MAGIC /* also ext2 and ext3 */,
                                                        XFS_SUPER_MAGIC,
                                                        BTRFS_SUPER_MAGIC,
                                                        F2FS_SUPER_MAGIC,
                                                        TMPFS_MAGIC,
                                                        RAMFS_MAGIC,
                                                        OVERLAYFS_SUPER_MAGIC,
                                                        SQUASHFS_MAGIC,
                                                        ISOFS_SUPER_MAGIC,
                                                        UDF_SUPER_MAGIC,
                                                        MSDOS_SUPER_MAGIC,
                                                        EXFAT_SUPER_MAGIC};

// A mount point of the mount table, its octal escapes ("\040" for a space) decoded.
std::string unescape_mount_point(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto octal = [&](std::size_t at) { return text[at] >= '0' && text[at] <= '7'; };
    if (text[i] == '\\' && i + 3 < text.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                               (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The whole of a small file of the kernel's, read with plain system calls.
std::string read_proc_file(const char* path) {
  std::string out;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// The next field of a line separated by spaces, taken off its front.
std::string_view next_field(std::string_view& line) {
  const auto start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const auto end = std::min(line.find(' '), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

// The type of the file system mounted where `absolute` lies, by the longest mount point that
// holds it in the process's mount table (a later mount over the same point wins).
std::optional<std::string> mount_type(const std::string& absolute) {
  const std::string table = read_proc_file("/proc/self/mountinfo");
  std::optional<std::string> type;
  std::size_t best = 0;
  std::string_view rest = table;
  while (!rest.empty()) {
    const auto eol = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(std::min(eol + 1, rest.size()));
    // "id parent major:minor root mount-point options [fields...] - type source options"
    for (int i = 0; i < 4; ++i) next_field(line);
    const std::string mount = unescape_mount_point(next_field(line));
    if (mount.empty()) continue;
    const bool holds = mount == "/" || absolute == mount ||
                       (absolute.starts_with(mount) && absolute[mount.size()] == '/');
    if (!holds || mount.size() < best) continue;
    const auto dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    line.remove_prefix(dash + 3);
    const std::string_view name = next_field(line);
    if (name.empty()) continue;
    best = mount.size();
    type = std::string(name);
  }
  return type;
}

// A source whose reads cannot stall (bytes already held, a local regular file) is drawn on
// the caller's thread; anything else on a render thread with the time limit.
std::expected<RenderResult, Failure> render(ThumbnailSource source, std::uint32_t cx) {
  const auto* path = std::get_if<std::string>(&source);
  if (path != nullptr && !reads_cannot_stall(*path)) return render_on_thread(std::move(source), cx);
  try {
    return render_first_page(std::move(source), cx);
  } catch (...) {
    return std::unexpected(fail(E_FAIL));
  }
}

std::expected<HBITMAP, Failure> make_bitmap(const PageImage& image) {
  if (image.width == 0 || image.height == 0) return std::unexpected(fail(E_FAIL));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(image.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(image.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return std::unexpected(fail(E_OUTOFMEMORY));
  if (bits == nullptr) {
    DeleteObject(bitmap);
    return std::unexpected(fail(E_FAIL));
  }
  std::memcpy(bits, image.bgra.data(), std::size_t{image.width} * 4 * image.height);
  return bitmap;
}

}  // namespace

void set_render_time_limit(std::chrono::milliseconds limit) {
  g_time_limit_ms.store(limit.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds render_time_limit() {
  return std::chrono::milliseconds{g_time_limit_ms.load(std::memory_order_relaxed)};
}

bool reads_cannot_stall(const std::string& path) {
  // First by name alone, since even a look at a file on a stalled mount can hang; then the
  // file itself, which a link may have taken elsewhere.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return false;
  const std::optional<std::string> type = mount_type(absolute.string());
  if (!type || std::ranges::find(kLocalTypes, *type) == kLocalTypes.end()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  return std::ranges::find(kLocalMagics, static_cast<std::uint32_t>(fs.f_type)) !=
         kLocalMagics.end();
}

HRESULT PdfThumbnailProvider::Initialize(LPCWSTR path, DWORD) {
  if (path == nullptr) return E_INVALIDARG;
  return guarded("InitializeWithFile PANIC", E_UNEXPECTED, [&] {
    {
      Slot<ComPtr<IStream>>::Use stream(m_stream);
      stream->reset();
    }
    auto text = utf16_to_utf8(path);
    if (!text) return text.error();
    thumb_log("InitializeWithFile path=" + *text);
    Slot<std::optional<std::string>>::Use slot(m_path);
    *slot = std::move(*text);
    return S_OK;
  });
}

HRESULT PdfThumbnailProvider::Initialize(IStream* stream, DWORD) {
  return guarded("InitializeWithStream PANIC", E_UNEXPECTED, [&] {
    thumb_log("InitializeWithStream");
    {
      Slot<std::optional<std::string>>::Use path(m_path);
      path->reset();
    }
    auto held = ComPtr<IStream>::share(stream);
    Slot<ComPtr<IStream>>::Use slot(m_stream);
    *slot = std::move(held);
    return S_OK;
  });
}

HRESULT PdfThumbnailProvider::GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
  thumb_log("GetThumbnail cx=" + std::to_string(cx));
  if (bitmap == nullptr || alpha == nullptr) {
    thumb_log("GetThumbnail puntatori nulli");
    return E_POINTER;
  }
  return guarded("GetThumbnail PANIC", E_UNEXPECTED, [&]() -> HRESULT {
    auto outcome = [&]() -> std::expected<HBITMAP, Failure> {
      ThumbnailSource source;
      {
        Slot<std::optional<std::string>>::Use path(m_path);
        Slot<ComPtr<IStream>>::Use stream(m_stream);
        if (*path) {
          source = **path;
        } else if (*stream) {
          auto bytes = read_stream(stream->get());
          if (!bytes) return std::unexpected(std::move(bytes.error()));
          source = std::move(*bytes);
        } else {
          return std::unexpected(fail(E_FAIL));
        }
      }
      auto rendered = render(std::move(source), cx);
      if (!rendered) return std::unexpected(std::move(rendered.error()));
      if (!*rendered) return std::unexpected(fail(rendered->error()));
      return make_bitmap(**rendered);
    }();
    if (!outcome) {
      Failure& f = outcome.error();
      const std::optional<std::string_view> description =
          f.description ? std::optional<std::string_view>(*f.description) : system_message(f.code);
      thumb_log("GetThumbnail ERR " + error_text(f.code, description));
      if (f.info) SetErrorInfo(0, f.info.get());
      return f.code;
    }
    *bitmap = *outcome;
    *alpha = WTSAT_ARGB;
    thumb_log("GetThumbnail OK");
    return S_OK;
  });
}

}  // namespace ornel::shellext
