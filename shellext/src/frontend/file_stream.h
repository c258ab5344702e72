// A read-only stream over an open file, for handing a file to the thumbnail provider as the
// shell does when it has no path to give.
#pragma once

#include <filesystem>

#include "com/com_object.h"
#include "com/com_ptr.h"

namespace ornel::frontend {

class FileStream final : public com::ComObject<FileStream, com::IStream> {
 public:
  // Opens `path` for reading; empty on failure.
  static com::ComPtr<com::IStream> open(const std::filesystem::path& path);
  ~FileStream();

  com::HRESULT Read(void* buffer, com::ULONG size, com::ULONG* read) override;
  com::HRESULT Write(const void*, com::ULONG, com::ULONG*) override;
  com::HRESULT Seek(std::int64_t move, com::DWORD origin, std::uint64_t* position) override;
  com::HRESULT SetSize(std::uint64_t) override;
  com::HRESULT CopyTo(com::IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) override;
  com::HRESULT Commit(com::DWORD) override;
  com::HRESULT Revert() override;
  com::HRESULT LockRegion(std::uint64_t, std::uint64_t, com::DWORD) override;
  com::HRESULT UnlockRegion(std::uint64_t, std::uint64_t, com::DWORD) override;
  com::HRESULT Stat(com::STATSTG*, com::DWORD) override;
  com::HRESULT Clone(com::IStream** copy) override;

 private:
  explicit FileStream(int fd) : m_fd(fd) {}
  int m_fd;
};

}  // namespace ornel::frontend
