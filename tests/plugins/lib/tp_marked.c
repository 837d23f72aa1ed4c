/* tp_marked.c - a plug-in that stays loaded (Autoload) and whose
 * constructor leaves the file "code_ran" in the working directory, so a
 * test sees whether any of its code ran. Also built with a SysV hash table
 * only, as tp_marked_sysv. */
#include <stdio.h>

#include "zot_plugin.h"

__attribute__((constructor)) static void mark(void) {
  FILE* f = fopen("code_ran", "w");
  if (f) fclose(f);
}

void zotmain(zot_import_fn import, zot_export_fn export_) {
  (void)import;
  export_(ZOT_AUTOLOAD, (void*)1);
}

void zotlibrary(zot_register_fn register_) { (void)register_; }
