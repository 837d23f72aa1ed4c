// save_load.cpp - the save and load built-ins and the choice of where a
// save file is created.
//
// Depends on: files/lookup.h, core/memory_image.h, core/errors.h,
// core/messages.h.
//
// A save is the player's progress: a full disk, a missing directory or a
// write that stops half-way must leave the previous save as it was. So the
// cells are written beside it under a temporary name and only renamed over
// it once every byte is on disk. Otherwise a save does what writing the
// file in place would: a file the player may not write is refused, a link
// is written through (its target replaced), the file keeps its mode. The
// temporary name is made fresh by mkstemp, so a link planted there is
// never followed.
#include "files/save_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/bytes.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/memory_image.h"
#include "core/messages.h"

char save_target[SAVE_PATH_LEN];
char save_tmp[SAVE_PATH_LEN];

namespace {

using File = std::unique_ptr<FILE, FileCloser>;

// The bytes of the largest block a game can save or load.
unsigned char bloque[size_t(MEM_CELLS) * 4];

// Link levels followed before giving up, as the kernel's own limit.
constexpr int MAX_LINKS = 40;

// Length of the directory part of `path`, its last "/" included.
size_t dir_len(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? size_t(slash - path) + 1 : 0;
}

// Follows `save_target` while it is a symbolic link; a relative link is
// read from the link's own directory. False when a link cannot be read or
// its target's path does not fit.
bool follow_links() {
  for (int level = 0; level < MAX_LINKS; level++) {
    struct stat st;
    if (lstat(save_target, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char link[SAVE_PATH_LEN];
    ssize_t n = readlink(save_target, link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = 0;
    size_t keep = link[0] == '/' ? 0 : dir_len(save_target);
    if (keep + size_t(n) >= sizeof save_target) return false;
    std::memmove(save_target + keep, link, size_t(n) + 1);
  }
  return false;
}

// The mode and owner the saved file gets: those of the file it replaces
// (set-id bits aside: the file may change hands), or what creating the
// file would give.
void give_mode(int fd, const struct stat* old) {
  if (old == nullptr) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return;
  }
  // Root saving a player's file leaves it the player's; anyone else keeps
  // at least the group where the system lets them.
  if ((old->st_uid != geteuid() || old->st_gid != getegid()) && fchown(fd, old->st_uid, old->st_gid) != 0)
    (void)fchown(fd, uid_t(-1), old->st_gid);
  fchmod(fd, old->st_mode & 0777);
}

// Whether the save may replace `save_target`: a plain file the player may
// write, or nothing yet. `old` receives the file's state when there is one.
bool may_write(struct stat* old, bool* exists) {
  *exists = stat(save_target, old) == 0;
  if (!*exists) return errno == ENOENT;
  return S_ISREG(old->st_mode) && faccessat(AT_FDCWD, save_target, W_OK, AT_EACCESS) == 0;
}

// Tries one candidate: the final path in `full`, its temporary beside
// where it leads.
FILE* try_candidate(std::span<const std::string_view> pieces, bool allowed) {
  if (!join_path(full, pieces)) return nullptr;
  trace("Looking for save file: %s\n", full);
  if (full[0] == 0 || !allowed) return nullptr;
  std::memcpy(save_target, full, sizeof full);
  struct stat old;
  bool exists = false;
  if (!follow_links() || !may_write(&old, &exists)) return nullptr;
  size_t dir = dir_len(save_target);
  int len = std::snprintf(save_tmp, sizeof save_tmp, "%.*s.%s.XXXXXX", int(dir), save_target, save_target + dir);
  if (len < 0 || size_t(len) >= sizeof save_tmp) return nullptr;
  int fd = mkostemp(save_tmp, O_CLOEXEC);
  if (fd < 0) return nullptr;
  give_mode(fd, exists ? &old : nullptr);
  FILE* f = fdopen(fd, "wb");
  if (f) return f;
  close(fd);
  unlink(save_tmp);
  return nullptr;
}

// Makes the rename itself survive a crash.
bool sync_dir_of(const char* path) {
  char dir[SAVE_PATH_LEN];
  size_t n = dir_len(path);
  if (n == 0)
    std::strcpy(dir, ".");
  else
    std::snprintf(dir, sizeof dir, "%.*s", int(n), path);
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

// Bytes in the stream, or -1 when it cannot tell; the stream is left at
// its start.
long stream_length(FILE* f) {
  long len = file_length(f);
  if (len < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return len;
}

}  // namespace

FILE* open_save_file(char* name) {
  to_slashes(name);
  PathParts p = split_path(name);
  std::string_view e = p.ext.empty() ? p.ext : p.ext.substr(1);
  std::string_view sep = e.empty() ? "" : "/";
  if (FILE* f = try_candidate(std::array{e, sep, p.fname, p.ext}, ext_dir_allowed(e))) return f;
  if (FILE* f = try_candidate(std::array{p.fname, p.ext}, true)) return f;
  full[0] = 0;
  return nullptr;
}

bool close_save_file(FILE* f, bool written) {
  bool ok = written && std::fflush(f) == 0 && !std::ferror(f);
  // Without this the rename may reach the disk before the data does, and a
  // crash would leave an empty file where the old save was.
  if (ok && fsync(fileno(f)) != 0 && errno != EINVAL) ok = false;
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(save_tmp, save_target) == 0;
  if (!ok) std::remove(save_tmp);
  // Once renamed the new cells are in place whatever the directory's sync
  // says; only the success is not reported.
  ok = ok && sync_dir_of(save_target);
  if (!ok) full[0] = 0;
  return ok;
}

void save() {
  sp -= 2;
  int32_t name_arg = pila[sp];
  int64_t first = pila[sp + 1], count = pila[sp + 2];
  pila[sp] = 0;
  if (first < HEADER_CELLS || count < 0 || first + count > MEM_CELLS) {
    e(msg::save_outside);
    return;
  }
  FILE* f = open_save_file(game_name(name_arg));
  if (f == nullptr) return;
  size_t bytes = size_t(count) * 4;
  for (int64_t i = 0; i < count; i++) put_le32(bloque + 4 * i, uint32_t(mem[first + i]));
  bool written = std::fwrite(bloque, 1, bytes, f) == bytes;
  if (close_save_file(f, written)) pila[sp] = name_arg;
}

void load() {
  sp -= 1;
  int32_t name_arg = pila[sp];
  int64_t first = pila[sp + 1];
  pila[sp] = 0;
  if (first < HEADER_CELLS) {
    e(msg::load_outside);
    return;
  }
  File f{open_file(game_name(name_arg))};
  if (!f) {
    e(msg::load_no_open);
    return;
  }
  long len = stream_length(f.get());
  if (len < 0) {
    e(msg::load_no_read);
    return;
  }
  int64_t n = len / 4;
  if (first + n > MEM_CELLS) {
    e(msg::load_outside);
    return;
  }
  size_t got = std::fread(bloque, 1, size_t(n) * 4, f.get()) / 4;
  for (size_t i = 0; i < got; i++) mem[first + int64_t(i)] = int32_t(get_le32(bloque + 4 * i));
  mem_written(int(first), int(got));
  if (int64_t(got) < n) {
    e(msg::load_no_read);
    return;
  }
  pila[sp] = name_arg;
}
