// The laws are header-only; this unit keeps the header compiling on its own.
#include "mix_laws.h"
