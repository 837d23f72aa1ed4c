// create.cpp - creating the run-time's own files without following a link
// at their names.
//
// An open with O_NOFOLLOW refuses a symbolic link as the last piece of the
// name; a hard link to someone else's file is caught by its link count
// before anything is emptied, so the checks come first and the truncation
// after them.
#include "files/create.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FILE* create_own(const char* path, bool read_too) {
  int fd = open(path, (read_too ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  bool own = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  if (!own || fcntl(fd, F_SETFL, 0) != 0 || ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, read_too ? "w+" : "wb");
  if (!f) close(fd);
  return f;
}

FILE* create_new(const char* path) {
  // O_EXCL never follows a link: a dangling one counts as taken.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

bool name_free(const char* path) {
  struct stat st;
  return lstat(path, &st) != 0 && errno == ENOENT;
}
