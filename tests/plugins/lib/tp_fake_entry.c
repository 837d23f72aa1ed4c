/* tp_fake_entry.c - a shared library whose "zotmain" is data, not code,
 * and that only refers to a "_zotmain" defined elsewhere: no entry point
 * to call. */
int zotmain = 1;
extern void _zotmain(void);
void tp_fake_call(void) { _zotmain(); }
