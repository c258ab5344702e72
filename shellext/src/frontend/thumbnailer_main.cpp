// ornel-pdf-thumbnailer [-s SIZE] INPUT OUTPUT: the freedesktop thumbnailer. It loads the
// shell extension and asks its thumbnail provider for the picture as the shell would, then
// writes the bitmap as a PNG file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "com/shell.h"
#include "com/text.h"
#include "frontend/file_stream.h"
#include "frontend/module_loader.h"
#include "frontend/thumbnail_png.h"

using namespace ornel::com;
using namespace ornel::frontend;

namespace {

// The class id asked of the library's class-object export; it must match the one the extension
// registers for its thumbnail provider.
constexpr CLSID kThumbnailProviderClsid = {
    0xC4E8F2A1, 0x7B3D, 0x4E56, {0x9F, 0x01, 0x2A, 0x8B, 0x6C, 0x4D, 0x5E, 0x6F}};

int fail(const std::string& text) {
  std::fprintf(stderr, "ornel-pdf-thumbnailer: %s\n", text.c_str());
  return 1;
}

int usage() {
  std::fprintf(stderr, "usage: ornel-pdf-thumbnailer [-s SIZE] INPUT OUTPUT\n");
  return 2;
}

// Hands the file to the provider: by path when it can be written in UTF-16, else as a stream.
HRESULT initialize(const ComPtr<IUnknown>& provider, const std::string& input) {
  // The path goes by name only when it survives the UTF-8 to UTF-16 round trip; otherwise the file
  // goes as an open stream.
  const std::u16string wide = utf8_to_utf16(input);
  if (utf16_to_utf8(wide) == input) {
    HRESULT h = S_OK;
    // On failure as sets h to the error of the interface query, which is then returned as is.
    auto with_file = provider.as<IInitializeWithFile>(&h);
    if (!with_file) return h;
    return with_file->Initialize(wide.c_str(), 0);
  }
  HRESULT h = S_OK;
  auto with_stream = provider.as<IInitializeWithStream>(&h);
  if (!with_stream) return h;
  auto stream = FileStream::open(input);
  // A file that cannot be opened is reported as E_FAIL, since open gives no error code.
  if (!stream) return E_FAIL;
  return with_stream->Initialize(stream.get(), 0);
}

int run(UINT size, const std::string& input, const std::string& output) {
  auto module = ShellExtensionModule::load_for(current_executable());
  if (!module) return fail(module.error());
  // The bitmap is declared outside the block so it outlives the factory and provider, which are
  // released at the block's end before the PNG is written and before the module is destroyed.
  HBITMAP bitmap = nullptr;
  {
    auto factory = module->factory(kThumbnailProviderClsid);
    if (!factory) return fail("no thumbnail provider (" + hresult_hex(factory.error()) + ")");
    ComPtr<IUnknown> provider;
    // The provider is created as IUnknown and later queried for each interface it is used through.
    HRESULT h = (*factory)->CreateInstance(nullptr, &IUnknown::iid, provider.put_void());
    if (FAILED(h)) return fail("no thumbnail provider (" + hresult_hex(h) + ")");
    h = initialize(provider, input);
    if (FAILED(h)) return fail(input + ": " + hresult_hex(h));
    auto thumbnails = provider.as<IThumbnailProvider>(&h);
    if (!thumbnails) return fail("no thumbnail provider (" + hresult_hex(h) + ")");
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    // On success the caller owns the bitmap and must delete it; the alpha kind is not used.
    h = thumbnails->GetThumbnail(size, &bitmap, &alpha);
    if (FAILED(h)) return fail(input + ": no thumbnail (" + hresult_hex(h) + ")");
  }
  auto written = write_bitmap_png(bitmap, output);
  // The bitmap is deleted whether or not the PNG was written.
  DeleteObject(bitmap);
  if (!written) return fail(output + ": " + written.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without -s the thumbnail is 256 pixels.
  UINT size = 256;
  int i = 1;
  if (i < argc && std::string_view(argv[i]) == "-s") {
    if (i + 1 >= argc) return usage();
    char* end = nullptr;
    const unsigned long v = std::strtoul(argv[i + 1], &end, 10);
    // The whole argument must be a decimal number from 1 up to the largest UINT: "12px", "" and
    // "0" all print the usage.
    if (end == argv[i + 1] || *end != '\0' || v == 0 || v > 0xFFFFFFFFul) return usage();
    size = static_cast<UINT>(v);
    i += 2;
  }
  // Exactly two arguments must remain after the option, the input and the output.
  if (argc - i != 2) return usage();
  return run(size, argv[i], argv[i + 1]);
}
