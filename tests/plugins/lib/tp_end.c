/* tp_end.c - a test plug-in that stays loaded (Autoload) and says on
 * standard output when it is unloaded, so a test sees that the run ended
 * through the normal shut-down. */
#include <stdio.h>

#include "zot_plugin.h"

void zotmain(zot_import_fn import, zot_export_fn export_) {
  (void)import;
  export_(ZOT_AUTOLOAD, (void*)1);
}

void zotlibrary(zot_register_fn register_) { (void)register_; }

void zotend(zot_import_fn import, zot_remove_fn remove) {
  (void)import;
  (void)remove;
  printf("tp_end: unloaded\n");
}
