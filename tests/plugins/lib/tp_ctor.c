/* tp_ctor.c - a shared library that is no plug-in but runs code as soon as
 * it is loaded: its constructor leaves the file "code_ran" in the working
 * directory. */
#include <stdio.h>

__attribute__((constructor)) static void mark(void) {
  FILE* f = fopen("code_ran", "w");
  if (f) fclose(f);
}
