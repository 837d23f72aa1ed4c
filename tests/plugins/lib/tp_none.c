/* tp_none.c - a shared library that is no plug-in: no entry points. */
int tp_none_value(void) { return 42; }
