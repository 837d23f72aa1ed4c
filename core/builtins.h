// builtins.h - the dispatcher of the numbered built-in functions.
//
// Depends on: every subsystem that carries out built-ins.
#pragma once

#include "core/builtin_names.h"

// Reads the built-in number at ip, steps past it, records it in v_function
// and runs its handler. Numbers without a handler do nothing.
void function();

// How many cells built-in n takes off the stack (-1 for a number that is
// no built-in); the reference and the tools check themselves against it.
int builtin_arg_count(int n);
