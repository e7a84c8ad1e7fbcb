#include "padlume/term_linux.h"
