/*
 * Wraps a POSIX file descriptor as a read-only IStream. open creates the object, the destructor
 * closes the descriptor, and Read and Seek map onto read and lseek. Every writing or locking
 * method refuses.
 */
#include "frontend/file_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ornel::frontend {

using namespace ornel::com;

ComPtr<IStream> FileStream::open(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor out of any program this process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // adopt takes over the object's first reference, so the returned pointer is its only owner.
  return ComPtr<IStream>::adopt(new FileStream(fd));
}

// The stream owns the descriptor for its whole life; open never hands out an object without one.
FileStream::~FileStream() { ::close(m_fd); }

HRESULT FileStream::Read(void* buffer, ULONG size, ULONG* read) {
  if (buffer == nullptr) return E_POINTER;
  ssize_t n;
  do {
    n = ::read(m_fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return E_FAIL;
  if (read != nullptr) *read = static_cast<ULONG>(n);
  // A short read is S_FALSE, not an error. Example: asking 4096 bytes with 1000 left yields 1000
  // and S_FALSE; at end of file, 0 and S_FALSE.
  return static_cast<ULONG>(n) == size ? S_OK : S_FALSE;
}

HRESULT FileStream::Seek(std::int64_t move, DWORD origin, std::uint64_t* position) {
  int whence = SEEK_SET;
  if (origin == STREAM_SEEK_CUR) whence = SEEK_CUR;
  // Any origin other than current or end is treated as from the start.
  if (origin == STREAM_SEEK_END) whence = SEEK_END;
  const off_t at = ::lseek(m_fd, static_cast<off_t>(move), whence);
  if (at < 0) return E_FAIL;
  if (position != nullptr) *position = static_cast<std::uint64_t>(at);
  return S_OK;
}

// Writing is refused as access denied, matching the read-only open.
HRESULT FileStream::Write(const void*, ULONG, ULONG*) { return E_ACCESSDENIED; }
HRESULT FileStream::SetSize(std::uint64_t) { return E_NOTIMPL; }
HRESULT FileStream::CopyTo(IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) {
  return E_NOTIMPL;
}
// Nothing is ever written, so there is nothing to commit and this succeeds.
HRESULT FileStream::Commit(DWORD) { return S_OK; }
HRESULT FileStream::Revert() { return E_NOTIMPL; }
HRESULT FileStream::LockRegion(std::uint64_t, std::uint64_t, DWORD) { return E_NOTIMPL; }
HRESULT FileStream::UnlockRegion(std::uint64_t, std::uint64_t, DWORD) { return E_NOTIMPL; }
HRESULT FileStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }

HRESULT FileStream::Clone(IStream** copy) {
  // The out-pointer is cleared so a caller that ignores the error holds no stale value.
  if (copy != nullptr) *copy = nullptr;
  return E_NOTIMPL;
}

}  // namespace ornel::frontend
