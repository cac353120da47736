#pragma once
// drelk/drelk.h: everything a mod of the drelk family includes. The builder
// it registers with and what it registers (include/drelk/mod.h: actions and
// hotkeys, the menu, commands for other mods and their values, unload hooks,
// settings), what its callbacks receive (context.h: the tick's time, timers,
// calls of other mods' commands), the log (log.h), the game (game.h), and the
// framework's building blocks: errors and TRY, Optional, String and
// StringView, Vec, Function, the formatter, Rc and BorrowCell. The bus's
// layout, for hosts and other callers, is the C header drelk/bus.h.
#include "drelk-rt/base/rc.h"
#include "include/drelk/game.h"
#include "include/drelk/log.h"
#include "include/drelk/mod.h"
