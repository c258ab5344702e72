#include "lib/page_render.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

namespace ornel::shellext {
namespace {

using namespace ornel::com;

bool positive(double v) { return std::isfinite(v) && v > 0; }

std::uint32_t saturate_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// The texts the renderer's failures are described with.
constexpr const char* kEncrypted = "Document is encrypted";
constexpr const char* kDamaged = "PDF document is damaged";
constexpr const char* kBadCatalog = "Failed to read the document catalog";
// How the renderer reports, among its messages, a document whose catalog it could not read.
constexpr std::string_view kBadCatalogMessage = "Couldn't read page catalog";

// A file that cannot be opened, by its errno: the system's text as the description.
RenderError from_errno(int error) {
  char buffer[256];
  RenderError out{E_FAIL, std::string(::strerror_r(error, buffer, sizeof buffer))};
  switch (error) {
    case ENOENT:
      out.code = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
      out.code = E_ACCESSDENIED;
      break;
    default:
      break;
  }
  return out;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// The renderer's message hook is one for the whole process. Set once, it hands the messages
// to the thread that is loading a document, if it listens, and drops them otherwise: a
// library in someone else's process keeps quiet on its standard error.
struct LoadMessages {
  bool bad_catalog = false;
};
thread_local LoadMessages* t_listener = nullptr;

void take_message(const std::string& message, void*) {
  if (t_listener != nullptr && message.ends_with(kBadCatalogMessage))
    t_listener->bad_catalog = true;
}

// The renderer's libraries never leave the process once loaded, and the hook is not taken
// back: this library, which the hook points into, stays loaded with them.
void pin_this_library() {
  static const char anchor = 0;
  Dl_info info{};
  if (::dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr)
    ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

class MessageListener {
 public:
  MessageListener() {
    static std::once_flag installed;
    std::call_once(installed, [] {
      poppler::set_debug_error_function(take_message, nullptr);
      pin_this_library();
    });
    t_listener = &m_heard;
  }
  ~MessageListener() { t_listener = nullptr; }
  MessageListener(const MessageListener&) = delete;
  MessageListener& operator=(const MessageListener&) = delete;
  const LoadMessages& heard() const { return m_heard; }

 private:
  LoadMessages m_heard;
};

RenderError not_loaded(const MessageListener& messages) {
  return RenderError{HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
                     std::string(messages.heard().bad_catalog ? kBadCatalog : kDamaged)};
}

// The document of a source; a source of bytes must outlive it.
std::expected<std::unique_ptr<poppler::document>, RenderError> load(const ThumbnailSource& source) {
  const MessageListener messages;
  std::unique_ptr<poppler::document> doc;
  if (const auto* path = std::get_if<std::string>(&source)) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(*path, ec);
    if (ec) return std::unexpected(RenderError{E_FAIL, std::nullopt});
    // Opened here first, so that a file that cannot be opened is told apart from a damaged
    // one. Something else than a file (a folder, a pipe) has no length to read a PDF by.
    const Descriptor fd(::open(absolute.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(from_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(from_errno(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_loaded(messages));
    // The renderer reads only the parts of the file it needs.
    doc.reset(poppler::document::load_from_file(absolute.string()));
  } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&source)) {
    if (bytes->size() > static_cast<std::size_t>(INT_MAX))
      return std::unexpected(RenderError{E_FAIL, std::nullopt});
    doc.reset(poppler::document::load_from_raw_data(reinterpret_cast<const char*>(bytes->data()),
                                                    static_cast<int>(bytes->size())));
  } else {
    return std::unexpected(RenderError{E_FAIL, std::nullopt});
  }
  if (!doc) return std::unexpected(not_loaded(messages));
  // Without the password the document opens locked: it cannot be drawn.
  if (doc->is_locked()) {
    return std::unexpected(
        RenderError{HRESULT_FROM_WIN32(ERROR_WRONG_PASSWORD), std::string(kEncrypted)});
  }
  return doc;
}

std::uint8_t unpremultiply(std::uint32_t c, std::uint32_t a) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
}

// The page's crop box as it is shown: with a quarter turn its sides swap.
std::pair<double, double> shown_size(const poppler::page& page) {
  const poppler::rectf box = page.page_rect(poppler::crop_box);
  const auto turn = page.orientation();
  if (turn == poppler::page::landscape || turn == poppler::page::seascape)
    return {box.height(), box.width()};
  return {box.width(), box.height()};
}

}  // namespace

std::uint32_t box_side(std::uint32_t cx) { return std::clamp(cx, kBoxMin, kBoxMax); }

std::pair<std::uint32_t, std::uint32_t> fit_to_box(double w, double h, double bw, double bh) {
  if (!positive(bw) || !positive(bh)) return {1, 1};
  if (!positive(w) || !positive(h))
    return {saturate_u32(std::round(bw)), saturate_u32(std::round(bh))};
  const double q1 = bw / w;
  const double q2 = bh / h;
  const double s = std::isnan(q1) ? q2 : std::min(q1, q2);
  const double width = std::clamp(std::round(w * s), 1.0, std::max(bw, 1.0));
  const double height = std::clamp(std::round(h * s), 1.0, std::max(bh, 1.0));
  return {saturate_u32(width), saturate_u32(height)};
}

std::expected<PageImage, RenderError> render_first_page(ThumbnailSource source, std::uint32_t cx) {
  auto doc = load(source);
  if (!doc) return std::unexpected(doc.error());
  if ((*doc)->pages() <= 0) return std::unexpected(RenderError{E_FAIL, std::nullopt});
  const std::unique_ptr<poppler::page> page((*doc)->create_page(0));
  if (!page) return std::unexpected(RenderError{E_FAIL, std::nullopt});

  const auto [page_w, page_h] = shown_size(*page);
  const double box = box_side(cx);
  const auto [width, height] = fit_to_box(page_w, page_h, box, box);

  PageImage out;
  out.width = width;
  out.height = height;
  // A page without a size is left blank on the white background.
  out.bgra.assign(std::size_t{width} * height * 4, 0xFF);
  if (!positive(page_w) || !positive(page_h)) return out;

  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing |
                            poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_paper_color(0xFFFFFFFF);
  // Each side scaled on its own, so that the page fills the fitted size exactly.
  const poppler::image drawn =
      renderer.render_page(page.get(), 72.0 * width / page_w, 72.0 * height / page_h);
  if (!drawn.is_valid() || drawn.format() != poppler::image::format_argb32)
    return std::unexpected(RenderError{E_FAIL, std::nullopt});

  // The renderer may round a side to one pixel more or less: what it drew is laid on the
  // white picture from the top left corner.
  const auto rows = std::min<std::size_t>(height, static_cast<std::size_t>(drawn.height()));
  const auto columns = std::min<std::size_t>(width, static_cast<std::size_t>(drawn.width()));
  const auto stride = static_cast<std::size_t>(drawn.bytes_per_row());
  const char* data = drawn.const_data();
  for (std::size_t y = 0; y < rows; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    std::uint8_t* px = out.bgra.data() + y * std::size_t{width} * 4;
    for (std::size_t x = 0; x < columns; ++x) {
      const std::uint32_t p = row[x];  // premultiplied ARGB in a native word
      const std::uint32_t a = p >> 24;
      std::uint32_t r = (p >> 16) & 0xFF;
      std::uint32_t g = (p >> 8) & 0xFF;
      std::uint32_t b = p & 0xFF;
      if (a != 0 && a != 255) {
        r = unpremultiply(r, a);
        g = unpremultiply(g, a);
        b = unpremultiply(b, a);
      }
      *px++ = static_cast<std::uint8_t>(b);
      *px++ = static_cast<std::uint8_t>(g);
      *px++ = static_cast<std::uint8_t>(r);
      *px++ = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

}  // namespace ornel::shellext
