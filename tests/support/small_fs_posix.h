// A small file system of its own for a test, made and removed by it: an
// ext4 image with 1 KiB blocks (the block size mkfs picks below 512 MiB)
// on a loop device, or a tmpfs of a given size. Root only; where mounting
// is not allowed, Mounted() is false and Why() says so. Linux only: header
// only, for the suites that need a disk that fills up for real.
#pragma once

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace svtest {

class SmallFs {
 public:
  enum class Kind { kExt4OneKiBlocks, kTmpfs };

  // `sizeKiB`: the image's size, or the tmpfs's. `scratch` is a folder of
  // the test's own that holds the image and the mount point.
  SmallFs(Kind kind, std::uint64_t sizeKiB, const std::string& scratch)
      : m_image(scratch + "/fs.img"), m_dir(scratch + "/mnt") {
    if (::geteuid() != 0) {
      m_why = "mounting needs root";
      return;
    }
    std::string made = "mkdir -p '" + m_dir + "'";
    if (kind == Kind::kExt4OneKiBlocks) {
      // No blocks kept back for root, who runs the agent: free is free.
      made += " && rm -f '" + m_image + "' && truncate -s " + std::to_string(sizeKiB) + "K '" + m_image +
              "' && mkfs.ext4 -q -F -b 1024 -m 0 '" + m_image + "' >/dev/null 2>&1 && mount -o loop '" + m_image +
              "' '" + m_dir + "' 2>/dev/null";
    } else {
      made += " && mount -t tmpfs -o size=" + std::to_string(sizeKiB) + "k tmpfs '" + m_dir + "' 2>/dev/null";
    }
    if (std::system(made.c_str()) != 0) {
      m_why = "cannot make and mount the file system (no loop devices, or mounting is not allowed here)";
      return;
    }
    m_mounted = true;
  }
  ~SmallFs() {
    if (m_mounted) {
      const std::string gone = "umount '" + m_dir + "' 2>/dev/null || umount -l '" + m_dir + "' 2>/dev/null";
      if (std::system(gone.c_str()) != 0) return;
    }
    ::unlink(m_image.c_str());
    ::rmdir(m_dir.c_str());
  }
  SmallFs(const SmallFs&) = delete;
  SmallFs& operator=(const SmallFs&) = delete;

  bool Mounted() const { return m_mounted; }
  const std::string& Why() const { return m_why; }
  const std::string& Dir() const { return m_dir; }

  // What a file may still take; ext4 keeps some blocks back from everyone,
  // root included, which counting the free blocks would take for space.
  std::uint64_t FreeKiB() const {
    struct statvfs st;
    if (::statvfs(m_dir.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize / 1024;
  }

  // Takes space with a file of blocks until `kib` KiB are left (or all of
  // it when fewer are); the file system's own overhead may leave a block
  // or two more. False when the space could not be taken.
  bool LeaveFree(std::uint64_t kib) {
    const std::uint64_t free = FreeKiB();
    if (free <= kib) return true;
    const int fd = ::open((m_dir + "/filler-" + std::to_string(m_fillers++)).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The filler's own metadata blocks come out of what is asked: a step
    // down at a time until it fits, what a failed try kept given back.
    std::uint64_t want = free - kib;
    int rc = -1;
    while (want > 0 && (rc = ::posix_fallocate(fd, 0, static_cast<off_t>(want * 1024))) != 0) {
      if (::ftruncate(fd, 0) != 0) break;
      --want;
    }
    ::close(fd);
    ::sync();
    return rc == 0 || want == 0;
  }

 private:
  std::string m_image, m_dir, m_why;
  bool m_mounted = false;
  int m_fillers = 0;
};

}  // namespace svtest
