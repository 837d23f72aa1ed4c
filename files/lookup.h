// lookup.h - finding a game's resource file on disk under the variants of
// its name, and the few DOS-era path and directory routines the run-time
// still needs (path splitting, case conversion, a wildcard directory scan,
// a bounded itoa).
//
// Depends on: files/archive.h (the packed archive is the last place looked).
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string_view>

// Every path the lookup builds lives in a buffer of this size: 144
// characters and the terminating zero.
constexpr int FULL_LEN = 145;

// The disk path under which the last lookup opened its file; when it came
// from the archive, the last disk path tried; empty when nothing was found.
extern char full[FULL_LEN];
// The name the last lookup was asked for (after the backslash conversion),
// cut to fit: the file an error report names.
extern char lookup_name[FULL_LEN];

// Where the packed archive lies inside the run-time executable (0: it is not
// appended) and the executable's path, set by the start-up.
extern int datastartpos;
extern char exebin[255];

// Turns every "\" of a game-supplied name into "/", in place.
void to_slashes(char* s);

// The game's text at `offset` from itxt as a file name, "\" turned into "/"
// in the image itself; the changed cells are reported to the write watch.
char* game_name(int32_t offset);

// The pieces of a path as _splitpath gives them, as views into the path.
struct PathParts {
  std::string_view dir, fname, ext;
};
PathParts split_path(std::string_view path);

// Whether `e` (an extension without its dot) may name the directory a file
// of that type is looked for or saved in: "hero..." has the extension "..",
// which would lead out of the working directory.
bool ext_dir_allowed(std::string_view e);

// Joins the pieces into out (FULL_LEN bytes). A result that does not fit
// leaves out empty and gives false.
bool join_path(char* out, std::span<const std::string_view> pieces);

// Opens a regular file for reading ("rb"); anything else (a directory, a
// FIFO, a device) gives null as a missing file does, and nothing waits.
FILE* open_regular(const char* path);

// Opens a resource for reading ("rb"): the name itself, seven variants of it
// on disk, then the packed archive. The variants in the extension's
// directory are not tried when the extension is "." or "..". The name is converted in place ("\" to
// "/"). Prints "failed %s\n" and returns null when every attempt fails. A
// variant longer than 144 characters cannot be tried and counts as failed.
FILE* open_file(char* name);

// Splits a path into dir (up to and including the last "/"), fname (the
// rest, up to its first ".") and ext (from that "." on). drive is never
// written and may be null. dir, fname and ext each need FULL_LEN bytes; a
// piece that would not fit comes back empty and the result is false.
bool _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);

// Copies src into dest (size bytes, cut to fit) and returns dest.
char* _fullpath(char* dest, const char* src, size_t size);

// In-place case conversion, byte by byte up to the terminating zero.
char* strupr(char* s);
char* strlwr(char* s);

// Result record of the directory scan.
struct find_t {
  char name[256];
};

// Scans the working directory in alphabetical order for entries whose
// lower-cased name matches the (lower-cased) shell wildcard mask; attribute
// 0 asks for everything but directories. Both return 0 when an entry was
// placed in result->name, 1 when there is none (left). Hidden names are
// never returned; masks longer than 254 characters find nothing.
unsigned _dos_findfirst(const char* mask, unsigned attributes, find_t* result);
unsigned _dos_findnext(find_t* result);

// Writes value in decimal with at most `width` digits (the leading ones)
// after the minus sign of a negative value; buffer needs width + 2 bytes.
// Returns buffer.
char* itoa(long value, char* buffer, int width);
